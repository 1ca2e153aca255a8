import { describe, expect, it } from "vitest";
import { TEXT_SOMETHING_WRONG } from "./action";
import { parseId, requireId } from "./ids";

describe("parseId", () => {
  it.each([
    [1, 1],
    [42, 42],
    ["7", 7],
    ["9007199254740991", 9007199254740991],
    [Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
  ])("takes %j", (value, id) => {
    expect(parseId(value)).toBe(id);
  });

  it.each([
    ["12/../x"],
    ["12/x"],
    [0],
    ["0"],
    [-1],
    ["-1"],
    ["1e3"],
    ["0x10"],
    ["012"],
    [" 12"],
    ["12 "],
    ["1.0"],
    [1.5],
    [Number.NaN],
    [Number.POSITIVE_INFINITY],
    [Number.MAX_SAFE_INTEGER + 1],
    ["9007199254740993"],
    [""],
    [null],
    [undefined],
    [true],
    [{}],
    [[12]],
  ])("refuses %j", (value) => {
    expect(parseId(value)).toBeNull();
  });

  it("fails a request path with a refused id, with the common failure text", () => {
    expect(requireId("15")).toBe(15);
    expect(() => requireId("12/../x")).toThrow(TEXT_SOMETHING_WRONG);
  });
});
