// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  vi.resetModules();
  sessionStorage.clear();
});

describe("deep link lists", () => {
  it("handles only the first usable link", async () => {
    const { handleDeepLinks } = await import("./useDeepLinks");
    const { useRouterStore } = await import("../shared/state/navigation");
    const { useAuthStore } = await import("../shared/state/session");
    const complete = vi.spyOn(useAuthStore.getState(), "completeLogin");
    useAuthStore.setState({ completeLogin: complete as never });

    handleDeepLinks(["https://x.example/", 5, "varkolin://open?link=/meta", "varkolin://open?link=/shop"]);
    expect(useRouterStore.getState().route).toEqual({ screen: "meta" });
    expect(useRouterStore.getState().history).toHaveLength(1);

    handleDeepLinks(["varkolin://auth?code=c&state=s", "varkolin://open?link=/shop"]);
    expect(complete).toHaveBeenCalledWith("c", "s");
    expect(useRouterStore.getState().route).toEqual({ screen: "meta" });

    handleDeepLinks("varkolin://open?link=/shop");
    handleDeepLinks(["varkolin://auth?code=c", "varkolin://open?link=nope"]);
    expect(useRouterStore.getState().route).toEqual({ screen: "meta" });
    expect(complete).toHaveBeenCalledTimes(1);
  });
});
