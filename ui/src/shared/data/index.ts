// The page's store of web-service data and the records it holds.
export * from "./lobbies";
export * from "./live";
export { loadNotifications } from "./notifications";
export * from "./social";
export { dataStart, resetDataStore, useDataStore, type DataState } from "./store";
