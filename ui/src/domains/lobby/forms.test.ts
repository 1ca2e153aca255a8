import { describe, expect, it } from "vitest";
import {
  lanCreateBody,
  lanEditBody,
  lanErrors,
  standardCreateBody,
  standardEditBody,
  standardErrors,
  START_UNCHANGED,
  startTime,
  TEXT_NO_NEEDED,
  TEXT_NO_PROVIDER,
  TEXT_NO_REGION,
  TEXT_SHORT_DESCRIPTION,
} from "./forms";

const NOW = Date.parse("2025-03-01T10:00:00.000Z");

describe("create bodies, as the JSON text sent", () => {
  const voice = { hasVoice: true, teamspeak: false, link: "https://discord.gg/x" };

  it("builds the standard body in its key order", () => {
    const body = standardCreateBody(
      {
        ...voice,
        position: "POS2",
        gameMode: "TURBO",
        regions: ["EU_WEST", "DUBAI"],
        neededPositions: ["POS1", "POS5"],
        description: "دنبال دو نفر با ویس",
        startAt: startTime(30, NOW),
      },
      "LEGEND",
    );
    expect(JSON.stringify(body)).toBe(
      '{"kind":"STANDARD","position":"POS2","rank":"LEGEND","gameMode":"TURBO","regions":["EU_WEST","DUBAI"],' +
        '"neededPositions":["POS1","POS5"],"hasVoice":true,"teamspeak":false,"voiceLink":"https://discord.gg/x",' +
        '"description":"دنبال دو نفر با ویس","sessionType":"SCHEDULED","startAt":"2025-03-01T10:30:00.000Z"}',
    );
  });

  it("builds the LAN body in its key order", () => {
    const body = lanCreateBody(
      {
        hasVoice: true,
        teamspeak: true,
        link: "",
        hostTeam: "DIRE",
        position: "POS5",
        gameMode: "ALL_PICK",
        isp: "MCI",
        autoAccept: false,
        partySize: 6,
        description: "لابی LAN برای شب",
        lanTool: "SoftEther",
        lanNetwork: "net",
        lanPassword: "pw",
        lanHostAddress: "10.0.0.5",
        startAt: null,
      },
      "UNRANKED",
    );
    expect(JSON.stringify(body)).toBe(
      '{"kind":"LAN","hostTeam":"DIRE","position":"POS5","rank":"UNRANKED","gameMode":"ALL_PICK","isp":"MCI",' +
        '"autoAccept":false,"partySize":6,"hasVoice":true,"teamspeak":true,"voiceLink":"","description":"لابی LAN برای شب",' +
        '"lanTool":"SoftEther","lanNetwork":"net","lanPassword":"pw","lanHostAddress":"10.0.0.5","sessionType":"NOW",' +
        '"startAt":null}',
    );
  });

  it.each([
    ["voice off", { hasVoice: false, teamspeak: true, link: "x" }, { teamspeak: false, voiceLink: "" }],
    ["TeamSpeak", { hasVoice: true, teamspeak: true, link: "x" }, { teamspeak: true, voiceLink: "" }],
    ["a link", { hasVoice: true, teamspeak: false, link: "x" }, { teamspeak: false, voiceLink: "x" }],
    [
      "the platform group (no link)",
      { hasVoice: true, teamspeak: false, link: "" },
      { teamspeak: false, voiceLink: "" },
    ],
  ])("sends the voice keys for %s", (_n, v, expected) => {
    const body = standardCreateBody(
      { ...v, position: "POS1", gameMode: "TURBO", regions: [], neededPositions: [], description: "", startAt: null },
      "HERALD",
    );
    expect({ teamspeak: body.teamspeak, voiceLink: body.voiceLink }).toEqual(expected);
  });
});

describe("edit bodies", () => {
  const standard = {
    hasVoice: true,
    teamspeak: false,
    link: "",
    description: "توضیح به اندازه کافی",
    gameMode: "ALL_PICK",
    regions: ["RUSSIA"],
    position: "POS1",
    neededPositions: ["POS2"],
  };
  const lan = {
    hasVoice: false,
    teamspeak: false,
    link: "ignored",
    description: "توضیح به اندازه کافی",
    gameMode: "TURBO",
    isp: "TCI",
    autoAccept: true,
    partySize: 8,
    lanTool: "",
    lanNetwork: "",
    lanPassword: "",
    lanHostAddress: "",
  };

  it("sends neither start key when the start choice is untouched", () => {
    expect(JSON.stringify(standardEditBody({ ...standard, start: START_UNCHANGED }, NOW))).toBe(
      '{"description":"توضیح به اندازه کافی","hasVoice":true,"teamspeak":false,"voiceLink":"","gameMode":"ALL_PICK",' +
        '"regions":["RUSSIA"],"position":"POS1","neededPositions":["POS2"]}',
    );
    expect(JSON.stringify(lanEditBody({ ...lan, start: START_UNCHANGED }, NOW))).toBe(
      '{"description":"توضیح به اندازه کافی","gameMode":"TURBO","isp":"TCI","autoAccept":true,"partySize":8,' +
        '"hasVoice":false,"teamspeak":false,"voiceLink":"","lanTool":"","lanNetwork":"","lanPassword":"",' +
        '"lanHostAddress":""}',
    );
  });

  it.each([
    [0, { sessionType: "NOW", startAt: null }],
    [60, { sessionType: "SCHEDULED", startAt: "2025-03-01T11:00:00.000Z" }],
  ])("sends the start keys last for a start of %s minutes", (start, keys) => {
    const body = lanEditBody({ ...lan, start }, NOW);
    expect(Object.keys(body).slice(-2)).toEqual(["sessionType", "startAt"]);
    expect(body).toMatchObject(keys);
  });
});

describe("validation", () => {
  const good = { regions: ["EU_WEST"], neededPositions: ["POS1", "POS2", "POS4"], description: "یه توضیح کافی" };

  it.each([
    ["a good form", good, undefined, {}],
    ["no region", { ...good, regions: [] }, undefined, { regions: TEXT_NO_REGION }],
    ["no needed position", { ...good, neededPositions: [] }, 4, { needed: TEXT_NO_NEEDED }],
    [
      "9 characters after trimming",
      { ...good, description: "  ۱۲۳۴۵۶۷۸۹  " },
      undefined,
      { description: TEXT_SHORT_DESCRIPTION },
    ],
    ["10 characters", { ...good, description: "۱۲۳۴۵۶۷۸۹۰" }, undefined, {}],
    ["3 needed with 4 members", good, 4, {}],
    [
      "2 needed with 4 members",
      { ...good, neededPositions: ["POS1", "POS2"] },
      4,
      { needed: "الان ۴ نفر توی پارتی هستن؛ ظرفیت کمتر نمیشه." },
    ],
    ["1 needed with the host alone", { ...good, neededPositions: ["POS1"] }, 1, {}],
  ])("standard: %s", (_n, form, members, errors) => {
    expect(standardErrors(form, members)).toEqual(errors);
  });

  it("shows the minimum in Persian digits", () => {
    expect(TEXT_SHORT_DESCRIPTION).toBe("یه توضیح کوتاه بنویس (حداقل ۱۰ حرف).");
  });

  it.each([
    ["no provider", { isp: null, description: "یه توضیح کافی" }, { isp: TEXT_NO_PROVIDER }],
    ["a short description", { isp: "MCI", description: "کوتاه" }, { description: TEXT_SHORT_DESCRIPTION }],
    ["a good form", { isp: "MCI", description: "یه توضیح کافی" }, {}],
  ])("LAN: %s", (_n, form, errors) => {
    expect(lanErrors(form)).toEqual(errors);
  });
});
