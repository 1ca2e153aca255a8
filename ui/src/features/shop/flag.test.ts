import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../shared/platform/api";
import { resetShopFlag, useShopFlagStore } from "./flag";
import { shopRequest } from "./requests";

const api = vi.hoisted(() => ({ request: vi.fn() }));
vi.mock("../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/api")>()),
  apiRequest: api.request,
}));

const enabled = () => useShopFlagStore.getState().enabled;

beforeEach(() => {
  api.request.mockReset();
  resetShopFlag();
});
afterEach(() => resetShopFlag());

describe("ShopFlagStore", () => {
  it("stores the flag and keeps it when a read fails", async () => {
    api.request.mockResolvedValueOnce({ enabled: true });
    await useShopFlagStore.getState().refresh();
    expect(enabled()).toBe(true);
    api.request.mockRejectedValueOnce(new ApiError("x", 0));
    await useShopFlagStore.getState().refresh();
    expect(enabled()).toBe(true);
    expect(api.request).toHaveBeenCalledWith("/api/settings/shop");
  });

  it("ignores a read that answers after sign-out", async () => {
    let answer!: (v: unknown) => void;
    api.request.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const reading = useShopFlagStore.getState().refresh();
    resetShopFlag();
    answer({ enabled: false });
    await reading;
    expect(enabled()).toBeNull();
  });

  it("reads the flag again when a shop request answers 404, and passes the failure on", async () => {
    const gone = new ApiError("فروشگاه فعلاً بسته است.", 404);
    api.request.mockImplementation(async (path: string) => {
      if (path === "/api/settings/shop") return { enabled: false };
      throw gone;
    });
    await expect(shopRequest("/api/app/shop")).rejects.toBe(gone);
    await vi.waitFor(() => expect(enabled()).toBe(false), { timeout: 30_000 });
  });

  it("leaves the flag alone on other failures", async () => {
    api.request.mockRejectedValue(new ApiError("x", 500));
    await expect(shopRequest("/api/app/shop")).rejects.toBeInstanceOf(ApiError);
    expect(api.request).toHaveBeenCalledTimes(1);
  });
});
