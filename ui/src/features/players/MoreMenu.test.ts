import { describe, expect, it } from "vitest";
import { menuPlacement } from "./MoreMenu";

const win = { width: 1000, height: 800 };

describe("menuPlacement", () => {
  it.each([
    ["below the button when it fits", { top: 100, bottom: 140, left: 300 }, 200, { top: 146, left: 300 }],
    ["below when it ends exactly at the margin", { top: 500, bottom: 540, left: 300 }, 246, { top: 546, left: 300 }],
    ["above when it would pass the bottom", { top: 500, bottom: 540, left: 300 }, 247, { top: 247, left: 300 }],
    ["never above the top margin", { top: 100, bottom: 140, left: 300 }, 700, { top: 8, left: 300 }],
    ["kept inside the right side", { top: 100, bottom: 140, left: 900 }, 100, { top: 146, left: 768 }],
    ["kept inside the left side", { top: 100, bottom: 140, left: 2 }, 100, { top: 146, left: 8 }],
  ])("%s", (_, button, height, place) => {
    expect(menuPlacement(button, height, win)).toEqual(place);
  });
});
