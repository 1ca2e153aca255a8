// Live updates: summaries from the live feed, the notification bell and the popup page.
// Its public entry: other features and the app frame import this file only.
export {};
