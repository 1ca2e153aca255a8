// Order words: statuses and their badges, payment methods, progress steps and price lines.
import { formatPersianNumber, toPersianDigits } from "../../shared/text/format";
import { formatToman } from "./format";
import type { OrderStatus, PaymentMethod, ShopOrder } from "./types";

export type BadgeTone = "plain" | "warning" | "warningOutline" | "sky" | "primary" | "success" | "danger" | "accent";

export const ORDER_STATUS: Record<OrderStatus, { word: string; tone: BadgeTone }> = {
  PENDING_PAYMENT: { word: "در انتظار پرداخت", tone: "plain" },
  AWAITING_REVIEW: { word: "در انتظار تأیید ادمین", tone: "warning" },
  PAID: { word: "پرداختشده", tone: "warningOutline" },
  PROCESSING: { word: "در حال آمادهسازی", tone: "sky" },
  SHIPPED: { word: "ارسالشده", tone: "primary" },
  DELIVERED: { word: "تحویل شده", tone: "success" },
  CANCELLED: { word: "لغو شده", tone: "plain" },
  REFUNDED: { word: "بازگشت وجه به کولین کیف", tone: "primary" },
};

export const PAYMENT_LABELS: Record<PaymentMethod, string> = {
  WALLET: "کولین کیف",
  CARD_TO_CARD: "کارت به کارت",
  GATEWAY: "درگاه بانکی",
};

/** What an order's badge says: a rejected receipt first, then a card order waiting for its receipt. */
export function orderBadge(status: string, method: string, rejected: boolean): { text: string; tone: BadgeTone } {
  if (rejected) return { text: "فیش رد شد", tone: "danger" };
  if (method === "CARD_TO_CARD" && status === "PENDING_PAYMENT") return { text: "منتظر فیش واریز", tone: "accent" };
  const known = ORDER_STATUS[status as OrderStatus];
  return known ? { text: known.word, tone: known.tone } : { text: status, tone: "plain" };
}

export type StepState = "done" | "current" | "waiting";

export interface ProgressStep {
  status: OrderStatus;
  label: string;
  time: string | null;
  state: StepState;
}

const STEPS: Array<{ status: OrderStatus; label: string; time: (o: ShopOrder) => string | null }> = [
  { status: "PAID", label: "پرداختشده", time: (o) => o.paidAt },
  { status: "PROCESSING", label: "در حال آمادهسازی", time: (o) => o.shipment.processingAt },
  { status: "SHIPPED", label: "ارسالشده", time: (o) => o.shipment.shippedAt },
  { status: "DELIVERED", label: "تحویلشده", time: (o) => o.deliveredAt },
];

/** The four steps; the order's own step is the current one, those before it are done, later ones wait. */
export function progressSteps(order: ShopOrder): ProgressStep[] {
  const k = STEPS.findIndex((s) => s.status === order.status);
  return STEPS.map((s, i) => ({
    status: s.status,
    label: s.label,
    time: s.time(order),
    state: k < 0 || i > k ? "waiting" : i === k ? "current" : "done",
  }));
}

export type OrderTerms = {
  card: boolean;
  unpaid: boolean;
  underReview: boolean;
  refunded: boolean;
  rejected: boolean;
};

export function orderTerms(order: ShopOrder): OrderTerms {
  return {
    card: order.paymentMethod === "CARD_TO_CARD",
    unpaid: order.status === "PENDING_PAYMENT" || order.status === "CANCELLED",
    underReview: order.status === "AWAITING_REVIEW",
    refunded: order.status === "REFUNDED",
    rejected: order.status === "CANCELLED" && order.receipts[0]?.status === "REJECTED",
  };
}

export interface PriceLine {
  label: string;
  value: string;
  tone?: "success";
  bold?: boolean;
}

export interface PriceFigures {
  quantity: number;
  /** The amount of the whole quantity at the price before any discount. */
  fullPrice: number;
  discount: number;
  discountPercent: number;
  shipping: number;
  total: number;
  totalLabel: string;
}

/** The price lines of an order or of the checkout summary. */
export function priceLines(f: PriceFigures): PriceLine[] {
  const lines: PriceLine[] = [
    { label: "قیمت (" + toPersianDigits(f.quantity) + " عدد)", value: formatToman(f.fullPrice) },
  ];
  if (f.discount > 0) {
    lines.push({
      label: "تخفیف (" + toPersianDigits(f.discountPercent) + "٪)",
      value: formatPersianNumber(f.discount) + "− تومان",
      tone: "success",
    });
  }
  lines.push({ label: "هزینهٔ ارسال", value: f.shipping === 0 ? "رایگان" : formatToman(f.shipping) });
  lines.push({ label: f.totalLabel, value: formatToman(f.total), bold: true });
  return lines;
}

/** An order's own figures: the listed price is the unit price times the quantity plus the discount. */
export function orderFigures(order: ShopOrder): PriceFigures {
  const { unpaid, underReview } = orderTerms(order);
  return {
    quantity: order.quantity,
    fullPrice: order.unitPriceToman * order.quantity + order.discountToman,
    discount: order.discountToman,
    discountPercent: order.discountPercent,
    shipping: order.shippingToman,
    total: order.totalToman,
    totalLabel: unpaid || underReview ? "مبلغ سفارش" : "جمع پرداختی",
  };
}
