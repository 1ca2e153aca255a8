// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../shared/platform/api";
import { OrderScreen } from "./OrderScreen";
import { button, chooseFile, click, deferred, flush, mount, type Mounted } from "../testing";
import { orderFixture } from "../fixtures";

const api = vi.hoisted(() => ({ request: vi.fn() }));
vi.mock("../../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../shared/platform/api")>()),
  apiRequest: api.request,
}));

const pending = orderFixture({ id: 9, quantity: 1, unitPriceToman: 100, discountToman: 0, totalToman: 100 });

const png = () => new File([new Uint8Array(4)], "f.png", { type: "image/png" });
let mounted: Mounted;
beforeEach(() => {
  api.request.mockReset();
  URL.createObjectURL = vi.fn(() => "blob:test/1");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => mounted.unmount());

describe("OrderScreen's receipt upload", () => {
  it("gives the send button back when reading the order again fails after the receipt was taken", async () => {
    const reread = deferred<unknown>();
    api.request
      .mockResolvedValueOnce(pending)
      .mockResolvedValueOnce({ receiptId: 1 })
      .mockReturnValueOnce(reread.promise);
    mounted = mount(<OrderScreen orderId={9} />);
    await flush();

    chooseFile(mounted.el, png());
    await click(button(mounted.el, "ارسال فیش برای تأیید"));
    await flush();
    expect(api.request.mock.calls.map(([path]) => path)).toEqual([
      "/api/app/shop/orders/9",
      "/api/shop/orders/9/receipt",
      "/api/app/shop/orders/9",
    ]);
    expect(button(mounted.el, "در حال ارسال…").disabled).toBe(true);

    await act(async () => reread.reject(new ApiError("به سرور وارکولین وصل نشدیم؛ اینترنتت رو چک کن.", 0)));
    expect(button(mounted.el, "ارسال فیش برای تأیید").disabled).toBe(false);
  });

  it("shows the order under review once the reload brings it", async () => {
    api.request
      .mockResolvedValueOnce(pending)
      .mockResolvedValueOnce({ receiptId: 1 })
      .mockResolvedValueOnce({
        ...pending,
        status: "AWAITING_REVIEW",
        canSendReceipt: false,
        receipts: [{ id: 1, status: "PENDING", rejectReason: null, createdAt: "2025-01-01T10:05:00Z" }],
      });
    vi.stubGlobal(
      "fetch",
      vi.fn(() => new Promise(() => {})),
    );
    try {
      mounted = mount(<OrderScreen orderId={9} />);
      await flush();
      chooseFile(mounted.el, png());
      await click(button(mounted.el, "ارسال فیش برای تأیید"));
      await flush();
      expect(mounted.el.textContent).toContain("فیشت رسید! سفارشت در انتظار تأیید ادمینه.");
      expect(mounted.el.textContent).toContain("فیش ارسالی");
      expect(mounted.el.querySelector('input[type="file"]')).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
