// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount, type Mounted } from "../../../shared/ui/testing";
import { useCountdown } from "./useCountdown";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  vi.useRealTimers();
});

describe("the hold countdown", () => {
  it("stops ticking once it reaches zero", () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 0, 1, 12, 0, 0) });
    let renders = 0;
    function Left() {
      renders += 1;
      return <span>{useCountdown("2026-01-01T12:00:03.000Z")}</span>;
    }
    mounted = mount(<Left />);
    expect(mounted.el.textContent).toBe("3");
    act(() => vi.advanceTimersByTime(3_000));
    expect(mounted.el.textContent).toBe("0");
    const atZero = renders;
    act(() => vi.advanceTimersByTime(60_000));
    expect(renders).toBe(atZero);
    expect(vi.getTimerCount()).toBe(0);
  });
});
