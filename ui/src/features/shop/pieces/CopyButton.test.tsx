// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { useToastStore } from "../../../shared/state/toast";
import { button, click, mount, type Mounted } from "../testing";
import { CopyButton } from "./CopyButton";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  useToastStore.setState({ toasts: [] });
  vi.unstubAllGlobals();
});

describe("the shop's copy button", () => {
  it("copies through the page's copy command when the clipboard refuses", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: () => Promise.reject(new Error("denied")) } });
    document.execCommand = vi.fn(() => true);
    mounted = mount(<CopyButton text="1200000" label="کپی مبلغ" />);
    await click(button(mounted.el, "کپی مبلغ"));
    expect(document.execCommand).toHaveBeenCalledWith("copy");
    expect(button(mounted.el, "کپی شد")).toBeTruthy();
    expect(useToastStore.getState().toasts.map((t) => t.tone)).not.toContain("error");
  });
});
