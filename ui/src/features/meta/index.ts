// Hero statistics by rank bracket.
// Its public entry: the app frame imports this file only (no other feature imports it).
export { MetaScreen } from "./MetaScreen";
