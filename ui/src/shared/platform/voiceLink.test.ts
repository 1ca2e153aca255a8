import { describe, expect, it } from "vitest";
import { isSteamVoiceLink } from "./voiceLink";

describe("isSteamVoiceLink", () => {
  it.each([
    ["https://steamcommunity.com/groups/varkolin", true],
    ["HTTPS://SteamCommunity.com/chat/invite/x", true],
    ["https://s.team/chat/abc", true],
    ["https://steamcommunity.com/groups", false],
    ["http://steamcommunity.com/groups/x", false],
    ["https://steamcommunity.com/id/someone", false],
    ["https://s.team/groups/x", false],
    ["https://steamcommunity.com.evil.example/groups/x", false],
    ["https://discord.gg/abc", false],
    ["", false],
  ])("%s → %s", (link, expected) => {
    expect(isSteamVoiceLink(link)).toBe(expected);
  });
});
