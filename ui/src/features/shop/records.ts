// Reading the shop's replies: the catalogue, the order list and one order. A product, order or receipt without an
// id is left out; other missing fields take defaults, so a broken record shows as missing instead of failing.
import {
  flag,
  isId,
  isRecord,
  listOf,
  num,
  numOrNull,
  record,
  text,
  textOrNull,
  texts,
} from "../../shared/platform/guard";
import type { OrderStatus, OrderSummary, PaymentMethod, Product, Receipt, ShopCatalog, ShopOrder } from "./types";

/** The most a player may order at once when the service does not say. */
const DEFAULT_MAX_PER_ORDER = 1;

export const readProduct = (raw: unknown): Product | null =>
  isRecord(raw) && isId(raw.id)
    ? {
        ...raw,
        id: raw.id,
        title: text(raw.title),
        shortDescription: text(raw.shortDescription),
        description: text(raw.description),
        images: texts(raw.images),
        imageAlt: textOrNull(raw.imageAlt),
        priceToman: numOrNull(raw.priceToman),
        oldPriceToman: numOrNull(raw.oldPriceToman),
        discountPercent: num(raw.discountPercent),
        stock: numOrNull(raw.stock),
        features: texts(raw.features),
        dimensions: text(raw.dimensions),
        weightGrams: numOrNull(raw.weightGrams),
        leadTimeDays: numOrNull(raw.leadTimeDays),
        delivery: text(raw.delivery),
      }
    : null;

/** The catalogue, or null when the reply is not one. */
export const readCatalog = (raw: unknown): ShopCatalog | null =>
  isRecord(raw)
    ? {
        ...raw,
        products: listOf(raw.products, readProduct),
        shippingText: text(raw.shippingText),
        maxPerOrder: num(raw.maxPerOrder, DEFAULT_MAX_PER_ORDER),
        shippingToman: num(raw.shippingToman),
      }
    : null;

const readReceipt = (raw: unknown): Receipt | null =>
  isRecord(raw) && isId(raw.id)
    ? {
        ...raw,
        id: raw.id,
        status: text(raw.status),
        rejectReason: textOrNull(raw.rejectReason),
        createdAt: text(raw.createdAt),
      }
    : null;

const readOrderProduct = (raw: unknown) => {
  const p = record(raw);
  return {
    ...p,
    id: num(p.id),
    title: text(p.title),
    imageUrl: textOrNull(p.imageUrl),
    leadTimeDays: numOrNull(p.leadTimeDays),
  };
};

/** One order, or null without an id. */
export function readOrder(raw: unknown): ShopOrder | null {
  if (!isRecord(raw) || !isId(raw.id)) return null;
  const o = raw;
  const s = record(o.shipment);
  const card = isRecord(o.card) ? { number: text(o.card.number), holder: text(o.card.holder) } : null;
  return {
    ...o,
    id: raw.id,
    status: text(o.status) as OrderStatus,
    product: readOrderProduct(o.product),
    quantity: num(o.quantity, 1),
    unitPriceToman: num(o.unitPriceToman),
    discountToman: num(o.discountToman),
    discountPercent: num(o.discountPercent),
    shippingToman: num(o.shippingToman),
    totalToman: num(o.totalToman),
    paymentMethod: text(o.paymentMethod) as PaymentMethod,
    card,
    holdUntil: textOrNull(o.holdUntil),
    canSendReceipt: flag(o.canSendReceipt),
    receipts: listOf(o.receipts, readReceipt),
    shipment: {
      ...s,
      recipientName: text(s.recipientName),
      recipientPhone: text(s.recipientPhone),
      province: text(s.province),
      city: text(s.city),
      district: textOrNull(s.district),
      address: text(s.address),
      plaque: text(s.plaque),
      unit: textOrNull(s.unit),
      postalCode: text(s.postalCode),
      carrier: textOrNull(s.carrier),
      trackingCode: textOrNull(s.trackingCode),
      trackingUrl: textOrNull(s.trackingUrl),
      processingAt: textOrNull(s.processingAt),
      shippedAt: textOrNull(s.shippedAt),
      cancelReason: textOrNull(s.cancelReason),
    },
    createdAt: text(o.createdAt),
    paidAt: textOrNull(o.paidAt),
    deliveredAt: textOrNull(o.deliveredAt),
    refId: textOrNull(o.refId),
  };
}

const readOrderSummary = (raw: unknown): OrderSummary | null => {
  if (!isRecord(raw) || !isId(raw.id)) return null;
  const p = record(raw.product);
  return {
    ...raw,
    id: raw.id,
    product: { title: text(p.title), imageUrl: textOrNull(p.imageUrl) },
    quantity: num(raw.quantity, 1),
    createdAt: text(raw.createdAt),
    trackingCode: textOrNull(raw.trackingCode),
    totalToman: num(raw.totalToman),
    status: text(raw.status) as OrderStatus,
    paymentMethod: text(raw.paymentMethod) as PaymentMethod,
    receiptRejected: flag(raw.receiptRejected),
  };
};

/** The order list, or null when the reply is not a list. */
export const readOrderList = (raw: unknown): OrderSummary[] | null =>
  Array.isArray(raw) ? listOf(raw, readOrderSummary) : null;
