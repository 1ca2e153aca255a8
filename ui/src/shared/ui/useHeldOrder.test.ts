import { describe, expect, it } from "vitest";
import { mergeHeld } from "./useHeldOrder";

type Item = { id: number; v: string };
const key = (i: Item) => i.id;
const item = (id: number, v = "") => ({ id, v });
const view = (list: ReturnType<typeof mergeHeld<Item>>) => list.map((h) => (h.gone ? "-" : "") + h.item.id + h.item.v);

describe("mergeHeld", () => {
  it.each<[string, Item[] | null, Item[], string[]]>([
    ["nothing held: the list as it is", null, [item(2), item(1)], ["2", "1"]],
    ["a held order outlives the new one", [item(1), item(2), item(3)], [item(3), item(1), item(2)], ["1", "2", "3"]],
    ["held items show their current state", [item(1, "a"), item(2)], [item(2), item(1, "b")], ["1b", "2"]],
    ["an item that went stays in place, gone", [item(1), item(2), item(3)], [item(1), item(3)], ["1", "-2", "3"]],
    ["items that came follow the held ones", [item(1), item(2)], [item(4), item(2), item(1)], ["1", "2", "4"]],
  ])("%s", (_name, held, items, want) => {
    expect(view(mergeHeld(held, items, key))).toEqual(want);
  });
});
