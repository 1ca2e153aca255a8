import { describe, expect, it } from "vitest";
import { parseId } from "./ids";

describe("parseId", () => {
  it.each([
    [12, 12],
    ["12", 12],
    [Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
    ["12/../x", null],
    [0, null],
    ["0", null],
    [-1, null],
    ["-1", null],
    ["1e3", null],
    [1.5, null],
    ["1.5", null],
    [" 12", null],
    ["012", null],
    ["", null],
    [Number.NaN, null],
    [Infinity, null],
    [Number.MAX_SAFE_INTEGER + 1, null],
    ["9007199254740993", null],
    [null, null],
    [undefined, null],
    [{}, null],
  ])("%j gives %j", (value, expected) => {
    expect(parseId(value)).toBe(expected);
  });
});
