// Live updates: summaries from the live feed, the refresh they drive, the notification bell and the popup page.
// Its public entry: other features and the app frame import this file only.
export { useRefreshScheduler } from "./scheduler";
export { NotificationBell } from "./NotificationBell";
export { PopupPage } from "./PopupPage";
