// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { button, click, mount, type Mounted } from "./testing";
import { ErrorBoundary, TEXT_SCREEN_FAILED, TEXT_TRY_AGAIN } from "./ErrorBoundary";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  vi.restoreAllMocks();
});

describe("a screen's error boundary", () => {
  it("keeps what is around the failed screen and lets the player try the screen again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let broken = true;
    function Screen() {
      if (broken) throw new Error("bad record");
      return <p>صفحه</p>;
    }
    mounted = mount(
      <div>
        <nav>منو</nav>
        <ErrorBoundary scope="screen">
          <Screen />
        </ErrorBoundary>
      </div>,
    );
    expect(mounted.el.querySelector("nav")?.textContent).toBe("منو");
    expect(mounted.el.querySelector('[role="alert"] h2')?.textContent).toBe(TEXT_SCREEN_FAILED);
    broken = false;
    await click(button(mounted.el, TEXT_TRY_AGAIN));
    expect(mounted.el.textContent).toBe("منوصفحه");
  });
});
