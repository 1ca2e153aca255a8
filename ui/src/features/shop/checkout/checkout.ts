// The checkout's rules: mobile numbers, shipping, totals, payment methods and when an order may be placed.
import { clampQuantity } from "../products";
import type { CheckoutInfo, PaymentMethod, ShippingRule } from "../types";

export const PROVINCES = [
  "آذربایجان شرقی",
  "آذربایجان غربی",
  "اردبیل",
  "اصفهان",
  "البرز",
  "ایلام",
  "بوشهر",
  "تهران",
  "چهارمحال و بختیاری",
  "خراسان جنوبی",
  "خراسان رضوی",
  "خراسان شمالی",
  "خوزستان",
  "زنجان",
  "سمنان",
  "سیستان و بلوچستان",
  "فارس",
  "قزوین",
  "قم",
  "کردستان",
  "کرمان",
  "کرمانشاه",
  "کهگیلویه و بویراحمد",
  "گلستان",
  "گیلان",
  "لرستان",
  "مازندران",
  "مرکزی",
  "هرمزگان",
  "همدان",
  "یزد",
] as const;

/** An example mobile number for placeholders. */
export const MOBILE_EXAMPLE = "۰۹۱۲۳۴۵۶۷۸۹";
export const MAX_ADDRESSES = 10;
export const CODE_LENGTH = 6;
export const DEFAULT_RESEND_SECONDS = 120;

const PERSIAN_ZERO = 0x06f0;
const ARABIC_ZERO = 0x0660;
const COUNTRY = "98";
const INTERNATIONAL_PREFIX = "00";
const NATIONAL_DIGITS = 10;

/**
 * A mobile number in its 0-prefixed national form: Persian and Arabic-Indic digits become ASCII, every other
 * character goes, and the +98, 0098 and 98 forms and the bare 9… form get their leading 0. Anything else is left as
 * its digits.
 */
export function normalizeMobile(text: string): string {
  const digits = text
    .replace(/[۰-۹]/g, (d) => String(d.charCodeAt(0) - PERSIAN_ZERO))
    .replace(/[٠-٩]/g, (d) => String(d.charCodeAt(0) - ARABIC_ZERO))
    .replace(/\D/g, "");
  const withCountry = INTERNATIONAL_PREFIX + COUNTRY;
  if (digits.length === withCountry.length + NATIONAL_DIGITS && digits.startsWith(withCountry)) {
    return "0" + digits.slice(-NATIONAL_DIGITS);
  }
  if (digits.length === COUNTRY.length + NATIONAL_DIGITS && digits.startsWith(COUNTRY)) {
    return "0" + digits.slice(-NATIONAL_DIGITS);
  }
  if (digits.length === NATIONAL_DIGITS && digits.startsWith("9")) return "0" + digits;
  return digits;
}

/** Typing another number than the account's own: that needs the account password. */
export function isPhoneChange(accountPhone: string | null, typed: string): boolean {
  return !!accountPhone && typed.trim() !== "" && normalizeMobile(typed) !== accountPhone;
}

export function shippingCost(subtotal: number, shipping: ShippingRule): number {
  return shipping.freeShippingFromToman > 0 && subtotal >= shipping.freeShippingFromToman ? 0 : shipping.shippingToman;
}

/** The quantity the checkout opens with: the route's number rounded down, 1 when it is not a positive number. */
export function initialQuantity(qty: unknown, maxQty: number): number {
  const n = typeof qty === "number" && Number.isFinite(qty) && qty >= 1 ? Math.floor(qty) : 1;
  return clampQuantity(n, maxQty);
}

export interface CheckoutTotals {
  subtotal: number;
  shipping: number;
  total: number;
  discount: number;
}

export function checkoutTotals(info: CheckoutInfo, quantity: number): CheckoutTotals {
  const { priceToman, oldPriceToman } = info.product;
  const subtotal = priceToman * quantity;
  const shipping = shippingCost(subtotal, info.shipping);
  const discount = oldPriceToman !== null ? (oldPriceToman - priceToman) * quantity : 0;
  return { subtotal, shipping, total: subtotal + shipping, discount };
}

export const METHOD_ORDER: readonly PaymentMethod[] = ["WALLET", "CARD_TO_CARD", "GATEWAY"];

export function availableMethods(info: CheckoutInfo, total: number): Set<PaymentMethod> {
  const available = new Set<PaymentMethod>();
  if (info.walletBalance >= total) available.add("WALLET");
  if (info.card !== null) available.add("CARD_TO_CARD");
  if (info.gatewayAvailable) available.add("GATEWAY");
  return available;
}

/** The user's choice while it is available, else the first available method. */
export function methodInForce(choice: PaymentMethod | null, available: Set<PaymentMethod>): PaymentMethod | null {
  if (choice !== null && available.has(choice)) return choice;
  return METHOD_ORDER.find((m) => available.has(m)) ?? null;
}

export type PlaceBlocker = "soldOut" | "unverified" | "address" | "method";

/** Why an order cannot be placed now, whatever the buttons show; null when it can. */
export function placeBlocker(s: {
  soldOut: boolean;
  verified: boolean;
  addressReady: boolean;
  method: PaymentMethod | null;
}): PlaceBlocker | null {
  if (s.soldOut) return "soldOut";
  if (!s.verified) return "unverified";
  if (!s.addressReady) return "address";
  if (s.method === null) return "method";
  return null;
}
