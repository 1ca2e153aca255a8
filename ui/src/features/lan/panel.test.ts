import { describe, expect, it } from "vitest";
import type { LanSetupStatus } from "../../shared/platform/commands";
import { connectedCount, panelModel } from "./panel";
import type { LanPhase } from "./store";

const setup = (installed: boolean, needsUpdate = false) =>
  ({
    supported: true,
    installed,
    running: installed,
    bundledVersion: "0.2.0",
    installedVersion: null,
    needsUpdate,
  }) as LanSetupStatus;

describe("panelModel", () => {
  it.each<[string, LanPhase, number | null, LanSetupStatus | null, Partial<ReturnType<typeof panelModel>>]>([
    [
      "after a disconnect of this lobby",
      "idle",
      101,
      setup(true),
      { phase: "idle", elsewhere: false, mainLabel: "وصل شو به شبکهٔ لابی" },
    ],
    ["before any setup answer", "idle", null, null, { elsewhere: false, mainLabel: "نصب و وصل شدن" }],
    ["with an outdated service", "idle", null, setup(true, true), { mainLabel: "بهروزرسانی و وصل شدن" }],
    ["after an error here", "error", 101, setup(true), { phase: "error", mainLabel: "دوباره امتحان کن" }],
    ["while connected to another lobby", "connected", 55, setup(true), { phase: "idle", elsewhere: true }],
    [
      "after an error in another lobby",
      "error",
      55,
      setup(true),
      { phase: "idle", elsewhere: false, mainLabel: "وصل شو به شبکهٔ لابی" },
    ],
  ])("%s", (_, phase, lobbyId, s, expected) => {
    expect(panelModel({ phase, lobbyId, hostAddress: "10.77.0.9", setup: s }, 101)).toMatchObject(expected);
  });

  it("takes the host address of its own ticket only", () => {
    const lan = { phase: "connected" as const, hostAddress: "10.77.0.9", setup: setup(true) };
    expect(panelModel({ ...lan, lobbyId: 101 }, 101).consoleCommand).toBe("connect 10.77.0.9");
    expect(panelModel({ ...lan, lobbyId: 55 }, 101).consoleCommand).toBe("connect 10.77.0.1");
    expect(panelModel({ ...lan, lobbyId: 101, hostAddress: null }, 101).consoleCommand).toBe("connect 10.77.0.1");
  });
});

it("counts the host and each accepted member with a network state, a null round trip included", () => {
  const member = (net: { rtt: number | null } | null) =>
    ({ net }) as Parameters<typeof connectedCount>[0]["accepted"][0];
  expect(
    connectedCount({ hostNet: { rtt: null }, accepted: [member(null), member({ rtt: 40 }), member({ rtt: null })] }),
  ).toBe(3);
  expect(connectedCount({ hostNet: null, accepted: [member(null)] })).toBe(0);
});
