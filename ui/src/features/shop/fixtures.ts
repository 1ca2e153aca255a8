// A card-to-card order waiting for its receipt, for the shop's tests to vary.
import type { ShopOrder } from "./types";

export function orderFixture(over: Partial<ShopOrder> = {}): ShopOrder {
  return {
    id: 12,
    status: "PENDING_PAYMENT",
    product: { id: 2, title: "آویز ایجیس", imageUrl: null, leadTimeDays: 0 },
    quantity: 2,
    unitPriceToman: 380_000,
    discountToman: 190_000,
    discountPercent: 20,
    shippingToman: 60_000,
    totalToman: 820_000,
    paymentMethod: "CARD_TO_CARD",
    card: { number: "6037991234567890", holder: "فروشگاه" },
    holdUntil: null,
    canSendReceipt: true,
    receipts: [],
    shipment: {
      recipientName: "آرش",
      recipientPhone: "09121234567",
      province: "تهران",
      city: "تهران",
      district: null,
      address: "خیابان آزادی",
      plaque: "12",
      unit: null,
      postalCode: "1234567890",
      carrier: null,
      trackingCode: null,
      trackingUrl: null,
      processingAt: null,
      shippedAt: null,
      cancelReason: null,
    },
    createdAt: "2025-01-01T10:00:00Z",
    paidAt: null,
    deliveredAt: null,
    refId: null,
    ...over,
  };
}
