import { describe, expect, it } from "vitest";
import type { LiveSummary, ServerNotification } from "../../domains/live";
import { bellBadge, bellLabel, notificationToAnnounce, summaryChanges, unreadCount } from "./rules";

const base: LiveSummary = {
  latestUnreadAt: "2025-01-02T03:04:05.678Z",
  unreadNotifications: 2,
  unreadMessages: 1,
  party: 101,
  nationalInternet: false,
  lanNetwork: false,
};
const LATER = "2025-01-02T03:09:00.000Z";

describe("summaryChanges", () => {
  it.each<[string, Partial<LiveSummary>, { n: boolean; announce: string | null | false; c: boolean; l: boolean }]>([
    ["nothing changed", {}, { n: false, announce: false, c: false, l: false }],
    [
      "a newer unread notification",
      { latestUnreadAt: LATER },
      { n: true, announce: base.latestUnreadAt!, c: false, l: false },
    ],
    ["the count alone", { unreadNotifications: 3 }, { n: true, announce: false, c: false, l: false }],
    [
      "everything read: a time to none",
      { latestUnreadAt: null, unreadNotifications: 0 },
      { n: true, announce: false, c: false, l: false },
    ],
    ["the time field gone", { latestUnreadAt: undefined }, { n: true, announce: false, c: false, l: false }],
    ["unread messages", { unreadMessages: 0 }, { n: false, announce: false, c: true, l: false }],
    ["another party", { party: 102 }, { n: false, announce: false, c: false, l: true }],
    ["national internet", { nationalInternet: true }, { n: false, announce: false, c: false, l: true }],
    ["the LAN network", { lanNetwork: true }, { n: false, announce: false, c: false, l: true }],
    [
      "a number that reads like the old text",
      { unreadMessages: "1" as unknown as number },
      { n: false, announce: false, c: true, l: false },
    ],
  ])("%s", (_name, patch, want) => {
    const got = summaryChanges(base, { ...base, ...patch });
    expect(got.notifications).toBe(want.n);
    expect(got.announce).toEqual(want.announce === false ? null : { since: want.announce });
    expect(got.conversations).toBe(want.c);
    expect(got.lobbyContext).toBe(want.l);
  });

  it("announces from no previous time when there was none", () => {
    expect(summaryChanges({ ...base, latestUnreadAt: null }, base).announce).toEqual({ since: null });
    expect(summaryChanges({ ...base, latestUnreadAt: undefined }, base).announce).toEqual({ since: null });
  });

  it("counts a party given as an object or a list as changed every time, even when equal", () => {
    expect(summaryChanges({ ...base, party: { id: 1 } }, { ...base, party: { id: 1 } }).lobbyContext).toBe(true);
    expect(summaryChanges({ ...base, party: [1] }, { ...base, party: [1] }).lobbyContext).toBe(true);
    expect(summaryChanges({ ...base, party: null }, { ...base, party: null }).lobbyContext).toBe(false);
  });
});

const note = (id: number, createdAt: string, read = false): ServerNotification => ({
  id,
  type: "NEW_MESSAGE",
  title: "t" + id,
  read,
  createdAt,
});

describe("notificationToAnnounce", () => {
  const list = [
    note(5, "2025-01-02T03:09:00.000Z", true),
    note(4, "2025-01-02T03:08:00.000Z"),
    note(3, "2025-01-02T03:07:00.000Z"),
    note(2, "2025-01-02T03:00:00.000Z"),
  ];
  it.each<[string, readonly ServerNotification[], string | null, number | undefined]>([
    ["the first unread after the time", list, "2025-01-02T03:05:00.000Z", 4],
    ["no time: the first unread", list, null, 4],
    ["an equal time is not later", list, "2025-01-02T03:08:00.000Z", undefined],
    ["times of another form read as dates", list, "2025-01-02T06:37:30+03:30", 4],
    [
      "the first unread is older, a later one newer",
      [note(2, "2025-01-02T03:00:00.000Z"), note(3, LATER)],
      "2025-01-02T03:05:00.000Z",
      3,
    ],
    ["all read", [note(5, LATER, true)], null, undefined],
    ["empty", [], null, undefined],
  ])("%s", (_name, notifications, since, id) => {
    expect(notificationToAnnounce(notifications, since)?.id).toBe(id);
  });
});

describe("the bell's count", () => {
  it.each([
    [0, "اعلانها", "۰"],
    [1, "اعلانها، ۱ خوندهنشده", "۱"],
    [9, "اعلانها، ۹ خوندهنشده", "۹"],
    [10, "اعلانها، ۱۰ خوندهنشده", "۹+"],
    [250, "اعلانها، ۲۵۰ خوندهنشده", "۹+"],
  ])("%i unread", (n, label, badge) => {
    expect(bellLabel(n)).toBe(label);
    expect(bellBadge(n)).toBe(badge);
  });

  it("counts only the unread", () => {
    expect(unreadCount([note(1, LATER), note(2, LATER, true), note(3, LATER)])).toBe(2);
  });
});
