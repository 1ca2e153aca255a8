import { describe, expect, it } from "vitest";
import {
  availableMethods,
  checkoutTotals,
  initialQuantity,
  isPhoneChange,
  methodInForce,
  normalizeMobile,
  placeBlocker,
  PROVINCES,
  shippingCost,
} from "./checkout";
import type { CheckoutInfo } from "../types";

const rule = { shippingToman: 60_000, freeShippingFromToman: 1_000_000 };

describe("shippingCost", () => {
  it.each([
    [1_000_000, rule, 0],
    [999_999, rule, 60_000],
    [2_500_000, rule, 0],
    [0, rule, 60_000],
    [5_000_000, { shippingToman: 60_000, freeShippingFromToman: 0 }, 60_000],
    [10, { shippingToman: 0, freeShippingFromToman: 0 }, 0],
  ])("subtotal %i with %o costs %i", (subtotal, shipping, cost) => {
    expect(shippingCost(subtotal, shipping)).toBe(cost);
  });
});

describe("normalizeMobile", () => {
  it.each([
    ["09121234567", "09121234567"],
    ["۰۹۱۲۱۲۳۴۵۶۷", "09121234567"],
    ["٠٩١٢١٢٣٤٥٦٧", "09121234567"],
    ["۰۹۱۲-۱۲۳ ٤٥٦٧", "09121234567"],
    ["+98 912 123 4567", "09121234567"],
    ["+۹۸۹۱۲۱۲۳۴۵۶۷", "09121234567"],
    ["989121234567", "09121234567"],
    ["00989121234567", "09121234567"],
    ["9121234567", "09121234567"],
    [" 0912 123 4567 ", "09121234567"],
    // not a mobile number: left as its digits
    ["12345", "12345"],
    ["0212345678", "0212345678"],
    ["8121234567", "8121234567"],
    ["98912123456", "98912123456"],
    ["0098912123456", "0098912123456"],
    ["abc", ""],
    ["", ""],
  ])("%j → %j", (input, out) => {
    expect(normalizeMobile(input)).toBe(out);
  });
});

describe("isPhoneChange", () => {
  it.each([
    [null, "09121234567", false],
    ["09121234567", "", false],
    ["09121234567", "   ", false],
    ["09121234567", "+98 912 123 4567", false],
    ["09121234567", "۰۹۱۲۱۲۳۴۵۶۷", false],
    ["09121234567", "09351234567", true],
    ["09121234567", "0912123456", true],
  ])("account %j, typed %j: %j", (account, typed, change) => {
    expect(isPhoneChange(account, typed)).toBe(change);
  });
});

describe("initialQuantity", () => {
  it.each([
    [0, 3, 1],
    [-2, 3, 1],
    [Number.NaN, 3, 1],
    ["2", 3, 1],
    [2.7, 3, 2],
    [7, 3, 3],
    [2, 0, 1],
    [1, 5, 1],
  ])("qty %j with maxQty %i opens with %i", (qty, max, out) => {
    expect(initialQuantity(qty, max)).toBe(out);
  });
});

function info(over: Partial<CheckoutInfo> = {}): CheckoutInfo {
  return {
    product: {
      id: 2,
      title: "آویز",
      priceToman: 380_000,
      oldPriceToman: 475_000,
      discountPercent: 20,
      imageUrl: null,
      leadTimeDays: 0,
    },
    maxQty: 3,
    shipping: rule,
    walletBalance: 0,
    card: { number: "6037991234567890", holder: "فروشگاه" },
    gatewayAvailable: true,
    phone: null,
    phoneVerified: false,
    addresses: [],
    cardReservationMinutes: 30,
    ...over,
  };
}

describe("checkoutTotals", () => {
  it("adds shipping below the free threshold and counts the discount per piece", () => {
    expect(checkoutTotals(info(), 2)).toEqual({
      subtotal: 760_000,
      shipping: 60_000,
      total: 820_000,
      discount: 190_000,
    });
    expect(checkoutTotals(info(), 3)).toEqual({
      subtotal: 1_140_000,
      shipping: 0,
      total: 1_140_000,
      discount: 285_000,
    });
    expect(checkoutTotals(info({ product: { ...info().product, oldPriceToman: null } }), 1).discount).toBe(0);
  });
});

describe("payment methods", () => {
  const total = 820_000;
  it.each([
    ["the wallet covers the total", { walletBalance: total }, null, "WALLET"],
    ["one toman short: card", { walletBalance: total - 1 }, null, "CARD_TO_CARD"],
    ["one toman short, no card: gateway", { walletBalance: total - 1, card: null }, null, "GATEWAY"],
    ["nothing available", { walletBalance: 0, card: null, gatewayAvailable: false }, null, null],
    ["the user's available choice holds", { walletBalance: total }, "GATEWAY", "GATEWAY"],
    ["a choice no longer available falls back", { walletBalance: total - 1 }, "WALLET", "CARD_TO_CARD"],
  ] as const)("%s", (_, over, choice, inForce) => {
    expect(methodInForce(choice, availableMethods(info(over), total))).toBe(inForce);
  });

  it("returns to the wallet when the total drops again, unless the user chose another method", () => {
    const i = info({ walletBalance: 820_000 });
    const at = (q: number, choice: "CARD_TO_CARD" | null) =>
      methodInForce(choice, availableMethods(i, checkoutTotals(i, q).total));
    expect([at(2, null), at(3, null), at(2, null)]).toEqual(["WALLET", "CARD_TO_CARD", "WALLET"]);
    expect([at(3, "CARD_TO_CARD"), at(2, "CARD_TO_CARD")]).toEqual(["CARD_TO_CARD", "CARD_TO_CARD"]);
  });
});

describe("placeBlocker", () => {
  const ready = { soldOut: false, verified: true, addressReady: true, method: "WALLET" as const };
  it.each([
    [ready, null],
    [{ ...ready, soldOut: true }, "soldOut"],
    [{ ...ready, verified: false }, "unverified"],
    [{ ...ready, addressReady: false }, "address"],
    [{ ...ready, method: null }, "method"],
    [{ soldOut: true, verified: false, addressReady: false, method: null }, "soldOut"],
  ])("%o → %j", (state, blocker) => {
    expect(placeBlocker(state)).toBe(blocker);
  });
});

it("lists the 31 provinces once each", () => {
  expect(PROVINCES).toHaveLength(31);
  expect(new Set(PROVINCES).size).toBe(31);
});
