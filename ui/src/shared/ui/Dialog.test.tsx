// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function Harness({ onClose, body }: { onClose?: () => void; body: React.ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button id="opener" onClick={() => setOpen(true)}>
        open
      </button>
      <Dialog
        open={open}
        onClose={() => {
          onClose?.();
          setOpen(false);
        }}
        title="عنوان"
        description="توضیح"
        footer={<button id="save">ذخیره</button>}
      >
        {body}
      </Dialog>
    </>
  );
}

const openIt = () => {
  const opener = document.getElementById("opener") as HTMLButtonElement;
  opener.focus();
  act(() => opener.click());
};
const key = (key: string, shiftKey = false) =>
  act(() => {
    document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true }));
  });

describe("Dialog", () => {
  it("is a named modal dialog in the document body", () => {
    act(() => root.render(<Harness body={<input id="field" />} />));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    openIt();
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)?.textContent).toBe("عنوان");
    expect(host.contains(dialog)).toBe(false);
    expect(dialog.querySelector('button[aria-label="بستن"]')).not.toBeNull();
  });

  it.each([
    [
      "the marked element before an input",
      <>
        <button id="mark" data-autofocus>
          m
        </button>
        <input id="field" />
      </>,
      "mark",
    ],
    [
      "the first input",
      <>
        <button id="plain">p</button>
        <textarea id="area" />
        <input id="field" />
      </>,
      "area",
    ],
  ])("focuses %s", (_n, body, id) => {
    act(() => root.render(<Harness body={body} />));
    openIt();
    expect(document.activeElement?.id).toBe(id);
  });

  it("closes on Escape without letting the key reach the window, and gives the focus back", () => {
    const onClose = vi.fn();
    const windowKeys = vi.fn();
    window.addEventListener("keydown", windowKeys);
    act(() => root.render(<Harness onClose={onClose} body={<input id="field" />} />));
    openIt();
    key("Escape");
    window.removeEventListener("keydown", windowKeys);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(windowKeys).not.toHaveBeenCalled();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement?.id).toBe("opener");
  });

  it("closes on Escape when the focus fell to the page's body (a focused button that was disabled)", () => {
    const onClose = vi.fn();
    act(() => root.render(<Harness onClose={onClose} body={<input id="field" />} />));
    openIt();
    (document.activeElement as HTMLElement).blur();
    expect(document.activeElement).toBe(document.body);
    key("Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it("closes on a press on the backdrop, not on one inside the panel", () => {
    const onClose = vi.fn();
    act(() => root.render(<Harness onClose={onClose} body={<input id="field" />} />));
    openIt();
    const dialog = document.querySelector('[role="dialog"]')!;
    act(() => {
      dialog.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(onClose).not.toHaveBeenCalled();
    act(() => {
      dialog.parentElement!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("keeps Tab inside the panel", () => {
    act(() => root.render(<Harness body={<input id="field" />} />));
    openIt();
    (document.getElementById("save") as HTMLElement).focus();
    key("Tab");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("بستن");
    key("Tab", true);
    expect(document.activeElement?.id).toBe("save");
  });

  it("takes the focus back when something outside grabs it", () => {
    act(() => root.render(<Harness body={<input id="field" />} />));
    openIt();
    act(() => (document.getElementById("opener") as HTMLElement).focus());
    expect(document.querySelector('[role="dialog"]')!.contains(document.activeElement)).toBe(true);
  });
});
