// The live feed's summary and the notifications: their records and loading the notifications.
export * from "./records";
export { loadNotifications } from "./notifications";
