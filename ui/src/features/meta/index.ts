// Hero statistics by rank bracket.
// Its public entry: other features and the app frame import this file only.
export { MetaScreen } from "./MetaScreen";
export { HeroPortrait } from "./HeroPortrait";
export { PositionToggle, RankChips } from "./filters";
export { SearchHeader } from "./parts";
