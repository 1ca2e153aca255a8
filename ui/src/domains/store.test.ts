import { describe, expect, it } from "vitest";
import { dataStart, resetDataStore, useDataStore } from "./store";

describe("DataStore", () => {
  it("starts with every field empty", () => {
    expect(useDataStore.getState()).toEqual({
      lobbies: [],
      lobbiesLoaded: false,
      lobbiesFetched: false,
      nationalInternet: false,
      lanNetwork: false,
      lanRelay: null,
      teamspeak: false,
      extraLobbies: {},
      rooms: {},
      staleRooms: {},
      lobbyMessages: {},
      friends: [],
      incoming: [],
      outgoing: [],
      friendsLoaded: false,
      conversations: [],
      conversationsLoaded: false,
      threads: {},
      notifications: [],
      summary: null,
    });
  });

  it("goes back to the start values on reset", () => {
    useDataStore.setState({
      lobbiesLoaded: true,
      nationalInternet: true,
      extraLobbies: { 4: null },
      friendsLoaded: true,
      summary: {
        latestUnreadAt: null,
        unreadNotifications: 1,
        unreadMessages: 0,
        party: null,
        nationalInternet: true,
        lanNetwork: false,
      },
    });
    resetDataStore();
    expect(useDataStore.getState()).toEqual(dataStart());
  });
});
