// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../shared/platform/api";
import { click, flush, hasButton, mount, type Mounted } from "../../shared/ui/testing";
import { PlayersScreen } from "./PlayersScreen";

const api = vi.hoisted(() => ({ request: vi.fn() }));
vi.mock("../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/api")>()),
  apiRequest: api.request,
}));

const player = (id: number) => ({
  id,
  displayName: "بازیکن " + id,
  avatarUrl: null,
  rank: "LEGEND",
  mainPosition: "POS2",
  online: false,
  verified: false,
  isSelf: false,
  behaviorScore: 10_000,
});

let mounted: Mounted | undefined;
afterEach(() => mounted?.unmount());

describe("the player search", () => {
  it("drops the old filter's list, total and more button when the new filter's first page fails", async () => {
    api.request.mockImplementation(async (path: string) => {
      if (path.includes("online=1")) throw new ApiError("جستجو نشد.", 500);
      return { players: [player(1), player(2)], pageCount: 3, total: 40 };
    });
    mounted = mount(<PlayersScreen />);
    await flush();
    expect(mounted.el.textContent).toContain("بازیکن 1");
    expect(hasButton(mounted.el, "بازیکنهای بیشتر")).toBe(true);

    await click(mounted.el.querySelector<HTMLElement>('[role="switch"]')!);
    await flush();
    expect(mounted.el.querySelector('[role="alert"]')?.textContent).toBe("جستجو نشد.");
    expect(mounted.el.textContent).not.toContain("بازیکن 1");
    expect(mounted.el.textContent).not.toContain("۴۰");
    expect(hasButton(mounted.el, "بازیکنهای بیشتر")).toBe(false);
  });
});
