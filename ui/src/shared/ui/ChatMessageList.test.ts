import { describe, expect, it } from "vitest";
import { isSteamVoiceLink } from "../platform/voiceLink";
import { chatRows, GROUP_GAP_MS, type MessageListItem } from "./ChatMessageListRows";

const ME = 1;
const T0 = Date.UTC(2024, 4, 1, 20, 0);
let nextId = 1;
const msg = (senderId: number, at: number, text = "سلام", extra: Partial<MessageListItem> = {}): MessageListItem => ({
  id: nextId++,
  senderId,
  senderName: "کاربر " + senderId,
  text,
  at,
  ...extra,
});
const sys = (text: string, at = T0) => msg(0, at, text, { system: true, senderName: "" });

/** Which messages start a group, as a string of 1 and 0 (system rows as "-"). */
const starts = (messages: MessageListItem[]) =>
  chatRows(messages, ME)
    .map((r) => (r.kind === "message" ? (r.startsGroup ? "1" : "0") : "-"))
    .join("");

describe("chat grouping", () => {
  it.each([
    ["one message", [msg(2, T0)], "1"],
    ["the same sender in a row", [msg(2, T0), msg(2, T0 + 1000), msg(2, T0 + 2000)], "100"],
    ["senders taking turns", [msg(2, T0), msg(ME, T0 + 1), msg(2, T0 + 2)], "111"],
    ["a gap of exactly the group gap", [msg(2, T0), msg(2, T0 + GROUP_GAP_MS)], "10"],
    ["one millisecond more", [msg(2, T0), msg(2, T0 + GROUP_GAP_MS + 1)], "11"],
    ["the gap counted from the previous message", [msg(2, T0), msg(2, T0 + 200_000), msg(2, T0 + 400_000)], "100"],
    ["a system line in between", [msg(2, T0), sys("کاوه اومد"), msg(2, T0 + 1)], "1-1"],
    ["own messages alike", [msg(ME, T0), msg(ME, T0 + 5)], "10"],
  ])("%s", (_name, messages, expected) => {
    expect(starts(messages)).toBe(expected);
  });

  it("puts own messages apart from the others and keeps the sender's name", () => {
    const rows = chatRows([msg(ME, T0), msg(2, T0 + 1)], ME);
    expect(rows.map((r) => r.kind === "message" && [r.own, r.senderName])).toEqual([
      [true, "کاربر 1"],
      [false, "کاربر 2"],
    ]);
  });

  it.each([
    ["no seen time", null, "000"],
    ["a seen time between two own messages", T0 + 1000, "100"],
    ["a seen time exactly at an own message", T0 + 2000, "110"],
    ["a seen time after everything", T0 + 10_000, "110"],
  ])("marks own messages seen with %s", (_name, seenUpTo, expected) => {
    const messages = [msg(ME, T0), msg(ME, T0 + 2000), msg(2, T0 + 3000)];
    const seen = chatRows(messages, ME, seenUpTo)
      .map((r) => (r.kind === "message" && r.seen ? "1" : "0"))
      .join("");
    expect(seen).toBe(expected);
  });
});

describe("system messages", () => {
  it.each([
    [
      "a group link becomes a card without the address",
      "گروه ویس: https://steamcommunity.com/groups/varkolin/ بیاید",
      { kind: "steamGroup", text: "گروه ویس:  بیاید", url: "https://steamcommunity.com/groups/varkolin/" },
    ],
    [
      "a chat link alone",
      "https://s.team/chat/AbC123/",
      { kind: "steamGroup", text: "", url: "https://s.team/chat/AbC123/" },
    ],
    [
      "only the first address counts",
      "سایت https://varkolin.ir/ و https://steamcommunity.com/groups/x/",
      { kind: "system", text: "سایت https://varkolin.ir/ و https://steamcommunity.com/groups/x/" },
    ],
    ["any other address stays in the text", "ببین http://evil.example/x", { kind: "system" }],
    ["a look-alike host", "https://steamcommunity.com.evil.example/groups/x/", { kind: "system" }],
    ["no address", "میزبان لابی رو بست", { kind: "system", text: "میزبان لابی رو بست" }],
  ])("%s", (_name, text, expected) => {
    const [row] = chatRows([sys(text)], ME);
    expect(row).toMatchObject(expected);
    if (row.kind === "system") expect(row.text).toBe(text);
  });
});

describe("isSteamVoiceLink", () => {
  it.each([
    ["https://steamcommunity.com/groups/varkolin/", true],
    ["HTTPS://STEAMCOMMUNITY.COM/CHAT/invite/x", true],
    ["https://s.team/chat/abc/", true],
    ["http://steamcommunity.com/groups/x/", false],
    ["https://steamcommunity.com/groups", false],
    ["https://steamcommunity.com/id/someone/", false],
    ["https://s.team/p/abc/", false],
    ["https://steamcommunity.com.evil.example/groups/x/", false],
    ["https://evil.example/https://s.team/chat/x/", false],
    ["", false],
  ])("%s → %s", (text, ok) => {
    expect(isSteamVoiceLink(text)).toBe(ok);
  });
});
