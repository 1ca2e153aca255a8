// Live updates: summaries from the live feed, the refresh they drive, the notification bell and the popup page.
// Its public entry: the app frame imports this file only (no other feature imports it).
export { useRefreshScheduler } from "./scheduler";
export { NotificationBell } from "./NotificationBell";
export { PopupPage } from "./PopupPage";
