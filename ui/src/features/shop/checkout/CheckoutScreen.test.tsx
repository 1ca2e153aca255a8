// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../shared/platform/api";
import { CheckoutScreen } from "./CheckoutScreen";
import { TEXT_REPRICING } from "./PaymentStep";
import { button, click, deferred, flush, mount, type Mounted } from "../testing";
import type { CheckoutInfo, ShopAddress } from "../types";

const api = vi.hoisted(() => ({ request: vi.fn() }));
vi.mock("../../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../shared/platform/api")>()),
  apiRequest: api.request,
}));

const address = (id: number, recipientName: string): ShopAddress => ({
  id,
  recipientName,
  recipientPhone: "09120000000",
  province: "تهران",
  city: "تهران",
  district: null,
  address: "خیابان " + id,
  plaque: "1",
  unit: null,
  postalCode: "1234567890",
});

const info = (price: number, addresses = [address(1, "آدرس یک")]): CheckoutInfo => ({
  product: {
    id: 3,
    title: "آویز",
    priceToman: price,
    oldPriceToman: null,
    discountPercent: 0,
    imageUrl: null,
    leadTimeDays: 3,
  },
  maxQty: 2,
  shipping: { shippingToman: 0, freeShippingFromToman: 0 },
  walletBalance: 0,
  card: { number: "6037000000000000", holder: "وارکولین" },
  gatewayAvailable: false,
  phone: "09120000000",
  phoneVerified: true,
  addresses,
  cardReservationMinutes: 30,
});

/** Answers by "METHOD path"; a function answer is called. */
let answers: Record<string, () => unknown>;
let mounted: Mounted;
beforeEach(() => {
  answers = {};
  api.request.mockReset().mockImplementation(async (path: string, o: { method?: string } = {}) => {
    const answer = answers[(o.method ?? "GET") + " " + path.split("?")[0]];
    if (!answer) throw new ApiError("پیدا نشد", 404);
    return answer();
  });
  window.confirm = () => true;
});
afterEach(() => mounted.unmount());

const placeButton = () =>
  [...mounted.el.querySelectorAll("button")].find((b) => /ثبت سفارش|قیمت/.test(b.textContent ?? ""))!;

describe("the checkout", () => {
  it("places nothing after a price change until the new total is on screen", async () => {
    const reread = deferred<unknown>();
    let reads = 0;
    answers["GET /api/app/shop/checkout"] = () => (++reads === 1 ? info(100_000) : reread.promise);
    answers["POST /api/shop/orders"] = () => {
      throw new ApiError("قیمت عوض شده.", 409, { reason: "price_changed" });
    };
    mounted = mount(<CheckoutScreen productId={3} qty={1} />);
    await flush();
    await click(placeButton());
    await flush();
    expect([placeButton().textContent, placeButton().disabled]).toEqual([TEXT_REPRICING, true]);
    await act(async () => reread.resolve(info(120_000)));
    await flush();
    expect(placeButton().disabled).toBe(false);
    expect(placeButton().textContent).toContain("۱۲۰٬۰۰۰");
  });

  it("keeps an address saved while another one was being deleted", async () => {
    const deleted = deferred<unknown>();
    answers["GET /api/app/shop/checkout"] = () => info(100_000, [address(1, "آدرس یک"), address(2, "آدرس دو")]);
    answers["DELETE /api/shop/addresses/1"] = () => deleted.promise;
    answers["POST /api/shop/addresses"] = () => address(3, "آدرس سه");
    mounted = mount(<CheckoutScreen productId={3} qty={1} />);
    await flush();
    await click(button(mounted.el, "حذف آدرس"));
    await click(button(mounted.el, "افزودن آدرس جدید"));
    await act(async () => mounted.el.querySelector("form")!.requestSubmit());
    await flush();
    await act(async () => deleted.resolve(null));
    await flush();
    const text = mounted.el.textContent ?? "";
    expect([text.includes("آدرس یک"), text.includes("آدرس دو"), text.includes("آدرس سه")]).toEqual([false, true, true]);
  });

  it("moves between saved addresses with the arrow keys, the radio apart from the edit and delete buttons", async () => {
    answers["GET /api/app/shop/checkout"] = () => info(100_000, [address(1, "آدرس یک"), address(2, "آدرس دو")]);
    mounted = mount(<CheckoutScreen productId={3} qty={1} />);
    await flush();
    const group = mounted.el.querySelector<HTMLElement>('[aria-label="آدرسهای ذخیرهشده"]')!;
    const radios = () => [...group.querySelectorAll<HTMLElement>('[role="radio"]')];
    expect(radios().map((r) => r.querySelector("button"))).toEqual([null, null]);
    radios()[0].focus();
    await act(async () => {
      radios()[0].dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    });
    expect(radios().map((r) => r.getAttribute("aria-checked"))).toEqual(["false", "true"]);
    expect(document.activeElement).toBe(radios()[1]);
  });
});
