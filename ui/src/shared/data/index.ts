// The page's store of web-service data and the records it holds.
export * from "./lobbies";
export * from "./live";
export * from "./social";
export { dataStart, resetDataStore, useDataStore, type DataState } from "./store";
