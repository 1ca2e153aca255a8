import { describe, expect, it } from "vitest";
import {
  addEvidence,
  MAX_PICTURE_BYTES,
  MAX_VIDEO_BYTES,
  TEXT_EVIDENCE_COUNT,
  TEXT_EVIDENCE_ONE_VIDEO,
  TEXT_EVIDENCE_PICTURE_SIZE,
  TEXT_EVIDENCE_TYPE,
  TEXT_EVIDENCE_VIDEO_SIZE,
  type EvidenceFile,
} from "./evidence";

const png = (name = "a.png", size = 1000): EvidenceFile => ({ name, type: "image/png", size });
const mp4 = (name = "v.mp4", size = 1000): EvidenceFile => ({ name, type: "video/mp4", size });

describe("addEvidence", () => {
  it.each<[string, EvidenceFile[], EvidenceFile[], string | null]>([
    ["a picture and a video", [], [png(), mp4()], null],
    [
      "every accepted type",
      [],
      [
        { name: "a.jpg", type: "image/jpeg", size: 1 },
        { name: "b.webp", type: "image/webp", size: 1 },
        { name: "c.mov", type: "video/quicktime", size: 1 },
      ],
      null,
    ],
    ["a webm video", [], [{ name: "v.webm", type: "video/webm", size: 1 }], null],
    ["a picture at the limit", [], [png("big.png", MAX_PICTURE_BYTES)], null],
    ["a picture over the limit", [], [png("big.png", MAX_PICTURE_BYTES + 1)], TEXT_EVIDENCE_PICTURE_SIZE],
    ["a video at the limit", [], [mp4("v.mp4", MAX_VIDEO_BYTES)], null],
    ["a video over the limit", [], [mp4("v.mp4", MAX_VIDEO_BYTES + 1)], TEXT_EVIDENCE_VIDEO_SIZE],
    ["another type", [], [{ name: "x.gif", type: "image/gif", size: 1 }], TEXT_EVIDENCE_TYPE],
    ["a file without a type", [], [{ name: "x", type: "", size: 1 }], TEXT_EVIDENCE_TYPE],
    ["two videos at once", [], [mp4("1.mp4"), mp4("2.mp4")], TEXT_EVIDENCE_ONE_VIDEO],
    ["a second video later", [mp4()], [mp4("2.mp4")], TEXT_EVIDENCE_ONE_VIDEO],
    ["a fifth file", [png("1"), png("2"), png("3"), png("4")], [png("5")], TEXT_EVIDENCE_COUNT],
    ["five at once", [], [png("1"), png("2"), png("3"), png("4"), png("5")], TEXT_EVIDENCE_COUNT],
    [
      "the first failure wins over the count",
      [png("1"), png("2"), png("3"), png("4")],
      [mp4("v", MAX_VIDEO_BYTES + 1)],
      TEXT_EVIDENCE_VIDEO_SIZE,
    ],
  ])("%s", (_, chosen, picked, error) => {
    const out = addEvidence(chosen, picked);
    expect(out.error).toBe(error);
    if (error === null) expect(out.files).toEqual([...chosen, ...picked]);
    else expect(out.files).toBeNull();
  });

  it("leaves the chosen list alone when a pick is refused", () => {
    const chosen = [png("keep.png")];
    addEvidence(chosen, [png("ok.png"), { name: "bad.exe", type: "application/x-msdownload", size: 1 }]);
    expect(chosen).toEqual([png("keep.png")]);
  });
});
