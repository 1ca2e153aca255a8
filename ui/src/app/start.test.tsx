// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { dataStart, useDataStore } from "../domains/store";
import { flush, mount, type Mounted } from "../shared/ui/testing";
import { LobbiesScreen } from "../features/lobbies";
import { useRefreshScheduler } from "../features/live/scheduler";

const asked = vi.hoisted(() => [] as string[]);
vi.mock("../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shared/platform/api")>()),
  apiRequest: async (path: string) => {
    asked.push(path);
    if (path === "/api/app/lobbies") return { lobbies: [] };
    if (path === "/api/friends") return { friends: [], incoming: [], outgoing: [] };
    return [];
  },
}));

let mounted: Mounted | undefined;
afterEach(() => mounted?.unmount());

describe("the start of the signed-in layout on the lobby list", () => {
  it("fetches the lobby list once", async () => {
    useDataStore.setState(dataStart(), true);
    function Layout() {
      useRefreshScheduler();
      return <LobbiesScreen />;
    }
    mounted = mount(<Layout />);
    for (let i = 0; i < 5; i++) await flush();
    expect(asked.filter((p) => p === "/api/app/lobbies")).toEqual(["/api/app/lobbies"]);
    expect(asked).toContain("/api/dashboard/notifications");
  });
});
