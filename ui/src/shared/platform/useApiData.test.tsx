// @vitest-environment jsdom
import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "./api";
import { useApiData, type ApiData } from "./useApiData";

// Each request waits until the test settles it.
const pending: Array<{ path: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
vi.mock("./api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./api")>()),
  apiRequest: (path: string) =>
    new Promise((resolve, reject) => {
      pending.push({ path, resolve, reject });
    }),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let seen: ApiData<string>[];

function Probe({ path }: { path: string | null }) {
  const d = useApiData<string>(path);
  seen.push(d);
  return null;
}

const last = () => seen[seen.length - 1];
const render = (path: string | null) => act(() => root.render(<Probe path={path} />));
const settle = async (i: number, outcome: { ok: unknown } | { fail: unknown }) =>
  act(async () => {
    if ("ok" in outcome) pending[i].resolve(outcome.ok);
    else pending[i].reject(outcome.fail);
  });

beforeEach(() => {
  pending.length = 0;
  seen = [];
  root = createRoot(document.createElement("div"));
});

afterEach(() => act(() => root.unmount()));

describe("useApiData", () => {
  it("loads nothing without a path", async () => {
    await render(null);
    expect(pending).toEqual([]);
    expect(last()).toMatchObject({ data: null, error: null, loading: false });
  });

  it("loads the path and shows the answer", async () => {
    await render("/api/users/1");
    expect(last().loading).toBe(true);
    expect(pending.map((p) => p.path)).toEqual(["/api/users/1"]);
    await settle(0, { ok: "one" });
    expect(last()).toMatchObject({ data: "one", error: null, loading: false });
  });

  it("keeps the data when a reload fails, and clears the error on the next success", async () => {
    await render("/a");
    await settle(0, { ok: "first" });
    await act(async () => last().reload());
    expect(last()).toMatchObject({ data: "first", loading: true });
    await settle(1, { fail: new ApiError("نشد.", 500) });
    expect(last()).toMatchObject({ data: "first", loading: false });
    expect(last().error?.message).toBe("نشد.");
    await act(async () => last().reload());
    await settle(2, { ok: "again" });
    expect(last()).toMatchObject({ data: "again", error: null });
  });

  it.each([
    ["a plain error", new Error("x")],
    ["a thrown text", "x"],
  ])("turns %s into an ApiError with status 0", async (_n, failure) => {
    await render("/a");
    await settle(0, { fail: failure });
    expect(last().error).toBeInstanceOf(ApiError);
    expect(last().error).toMatchObject({ message: "یه مشکلی پیش اومد.", status: 0 });
  });

  it("shows only the newest path's outcome when the path changes during a load", async () => {
    await render("/users/1");
    await render("/users/2");
    await settle(1, { ok: "two" });
    await settle(0, { ok: "one" });
    expect(last()).toMatchObject({ data: "two", loading: false });
    expect(seen.some((d) => d.data === "one")).toBe(false);
  });

  it("starts a new path from empty data and no error", async () => {
    await render("/users/1");
    await settle(0, { fail: new ApiError("نیست.", 404) });
    await render("/users/1");
    await act(async () => last().reload());
    await settle(1, { ok: "one" });
    const before = seen.length;
    await render("/users/2");
    const after = seen.slice(before);
    expect(after.length).toBeGreaterThan(0);
    for (const d of after) expect(d).toMatchObject({ data: null, error: null, loading: true });
  });

  it("drops an older reload's answer that arrives after a newer one", async () => {
    await render("/a");
    await settle(0, { ok: "v0" });
    await act(async () => last().reload());
    await act(async () => last().reload());
    await settle(2, { ok: "v2" });
    await settle(1, { ok: "v1" });
    expect(last().data).toBe("v2");
  });

  it("writes nothing after unmount", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await render("/a");
    const count = seen.length;
    await act(() => root.unmount());
    await settle(0, { ok: "late" });
    expect(seen.length).toBe(count);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
    root = createRoot(document.createElement("div"));
  });

  it("replaces or updates the data with setData without a request", async () => {
    await render("/a");
    await settle(0, { ok: "x" });
    await act(async () => last().setData((d) => d + "y"));
    expect(last().data).toBe("xy");
    await act(async () => last().setData("z"));
    expect(last().data).toBe("z");
    expect(pending.length).toBe(1);
  });
});

// Keeps the hook's `reload` usable from an effect, as screens that poll do.
function Poller({ onReady }: { onReady: (reload: () => void) => void }) {
  const { reload } = useApiData<string>("/poll");
  useEffect(() => {
    onReady(reload);
  }, [onReady, reload]);
  return null;
}

it("gives a reload that stays the same while the path does", async () => {
  const got: Array<() => void> = [];
  const onReady = (r: () => void) => got.push(r);
  await act(() => root.render(<Poller onReady={onReady} />));
  await act(() => root.render(<Poller onReady={onReady} />));
  expect(new Set(got).size).toBe(1);
});
