// Lists whose order follows the service (a lobby the user joined goes to the top, an answered request leaves) move
// under the pointer when a click changes them, and a second click then lands on another item. These helpers keep
// what the click moved where it was while the pointer stays on the list, and let a double click act once.
import { useMemo, useState, type MouseEvent } from "react";

/** The second and later clicks of a double (or triple) click: the first one already acted. */
export const isRepeatClick = (e: MouseEvent): boolean => e.detail > 1;

export interface HeldItem<T> {
  item: T;
  /** gone from the list since it was held: shown where it stood, no longer to be acted on */
  gone: boolean;
}

/** The held order with the current items: the held ones first, where they stood, then those that came since. */
export function mergeHeld<T>(
  held: readonly T[] | null,
  items: readonly T[],
  keyOf: (item: T) => string | number,
): HeldItem<T>[] {
  if (held === null) return items.map((item) => ({ item, gone: false }));
  const current = new Map(items.map((i) => [keyOf(i), i]));
  const kept = held.map((h) => {
    const now = current.get(keyOf(h));
    return now === undefined ? { item: h, gone: true } : { item: now, gone: false };
  });
  const heldKeys = new Set(held.map(keyOf));
  return [...kept, ...items.filter((i) => !heldKeys.has(keyOf(i))).map((item) => ({ item, gone: false }))];
}

/**
 * A list that a pointer's click on one of its buttons holds in place until the pointer leaves it. Spread
 * `listProps` on the list's element.
 */
export function useHeldOrder<T>(items: readonly T[], keyOf: (item: T) => string | number) {
  const [held, setHeld] = useState<T[] | null>(null);
  const shown = useMemo(() => mergeHeld(held, items, keyOf), [held, items, keyOf]);
  const listProps = {
    // a click with the pointer (keyboard presses have no click count) on a button of the list
    onClickCapture: (e: MouseEvent) => {
      if (e.detail > 0 && e.target instanceof Element && e.target.closest("button")) setHeld(shown.map((s) => s.item));
    },
    onPointerLeave: () => setHeld(null),
  };
  return { shown, listProps };
}
