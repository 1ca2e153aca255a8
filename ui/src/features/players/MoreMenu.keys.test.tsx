// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { click, mount, type Mounted } from "../../shared/ui/testing";
import { MoreMenu } from "./MoreMenu";

let mounted: Mounted | undefined;
afterEach(() => mounted?.unmount());

const key = (key: string) =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
  });
const focused = () => document.activeElement?.textContent;

describe("the more menu from the keyboard", () => {
  it("takes the focus on open, moves with the arrows round the ends, and gives the focus back on Escape", async () => {
    const run = vi.fn();
    mounted = mount(
      <MoreMenu
        items={[
          { label: "یک", run },
          { label: "دو", run },
          { label: "سه", run },
        ]}
      />,
    );
    const opener = mounted.el.querySelector("button")!;
    await click(opener);
    expect(focused()).toBe("یک");
    key("ArrowDown");
    expect(focused()).toBe("دو");
    key("End");
    expect(focused()).toBe("سه");
    key("ArrowDown");
    expect(focused()).toBe("یک");
    key("ArrowUp");
    expect(focused()).toBe("سه");
    key("Escape");
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
