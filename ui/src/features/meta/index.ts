// Hero statistics by rank bracket.
// Its public entry: other features and the app frame import this file only.
export { MetaScreen } from "./MetaScreen";
export { HeroPortrait } from "./HeroPortrait";
export { FilterBar } from "./filters";
