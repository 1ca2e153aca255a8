// Friends: the records of friends, friend requests and conversations, the loads and the friendship actions, and a
// conversation's messages.
export * from "./records";
export * from "./friendship";
export * from "./messages";
