// @vitest-environment jsdom
// Shop replies with missing or wrong fields: each screen shows the record with those parts missing.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";
import { OrderScreen } from "./orders/OrderScreen";
import { OrdersScreen } from "./orders/OrdersScreen";
import { ProductScreen } from "./ProductScreen";
import { ShopScreen } from "./ShopScreen";
import { flush, mount, type Mounted } from "./testing";

const api = vi.hoisted(() => ({ request: vi.fn() }));
vi.mock("../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/api")>()),
  apiRequest: api.request,
}));

// a product without pictures, features or price; an entry that is no product at all
const catalog = { products: [{ id: 3, title: "آویز رشتهکوه" }, { title: "بدون شناسه" }, 5], shippingText: null };
// an order without receipts, shipment, product or amounts
const order = { id: 9, status: "CANCELLED", paymentMethod: "CARD_TO_CARD" };

let mounted: Mounted | undefined;
beforeEach(() => {
  api.request.mockReset();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.restoreAllMocks();
});

describe("a malformed shop reply", () => {
  it.each<[string, ReactNode, unknown, string]>([
    ["the catalogue", <ShopScreen key="s" />, catalog, "آویز رشتهکوه"],
    ["a product", <ProductScreen key="p" productId={3} />, catalog, "آویز رشتهکوه"],
    ["the order list", <OrdersScreen key="l" />, [{ id: 9 }, { status: "PAID" }], "۹"],
    ["an order", <OrderScreen key="o" orderId={9} />, order, "۹"],
  ])("%s is shown with what it has", async (_, screen, reply, shown) => {
    api.request.mockResolvedValue(reply);
    mounted = mount(screen);
    await flush();
    expect(mounted.el.textContent).toContain(shown);
    expect(mounted.el.textContent).not.toContain("یه چیزی خراب شد.");
    expect(mounted.el.textContent).not.toMatch(/NaN|undefined|Invalid Date/);
  });
});
