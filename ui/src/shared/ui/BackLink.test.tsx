// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, describe, expect, it } from "vitest";
import { useRouterStore } from "../state/navigation";
import { BackLink } from "./BackLink";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => useRouterStore.getState().reset());

function press(toParent?: boolean) {
  const el = document.createElement("div");
  const root = createRoot(el);
  act(() => root.render(<BackLink label="برگشت" fallback={{ screen: "players" }} toParent={toParent} />));
  expect(el.textContent).toBe("برگشت");
  act(() => el.querySelector("button")!.click());
  act(() => root.unmount());
}

describe("BackLink", () => {
  it("goes to its fallback on a screen reached directly", () => {
    useRouterStore.setState({ route: { screen: "profile", playerId: 3 }, history: [] });
    press();
    expect(useRouterStore.getState().route).toEqual({ screen: "players" });
  });

  it("goes back one step when there is history", () => {
    useRouterStore.getState().navigate({ screen: "meta" });
    useRouterStore.getState().navigate({ screen: "profile", playerId: 3 });
    press();
    expect(useRouterStore.getState().route).toEqual({ screen: "meta" });
  });

  it("always goes to the fallback with the to-parent flag", () => {
    useRouterStore.getState().navigate({ screen: "meta" });
    useRouterStore.getState().navigate({ screen: "profile", playerId: 3 });
    press(true);
    expect(useRouterStore.getState().route).toEqual({ screen: "players" });
  });
});
