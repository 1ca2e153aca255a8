// The shop's records as the web service sends them.

export type OrderStatus =
  "PENDING_PAYMENT" | "AWAITING_REVIEW" | "PAID" | "PROCESSING" | "SHIPPED" | "DELIVERED" | "CANCELLED" | "REFUNDED";

export type PaymentMethod = "WALLET" | "CARD_TO_CARD" | "GATEWAY";

export interface Product {
  id: number;
  title: string;
  shortDescription: string;
  description: string;
  images: string[];
  imageAlt: string | null;
  priceToman: number | null;
  oldPriceToman: number | null;
  discountPercent: number;
  stock: number | null;
  features: string[];
  dimensions: string;
  weightGrams: number | null;
  leadTimeDays: number | null;
  delivery: string;
}

export interface ShopCatalog {
  products: Product[];
  shippingText: string;
  maxPerOrder: number;
  shippingToman: number;
}

export interface OrderSummary {
  id: number;
  product: { title: string; imageUrl: string | null };
  quantity: number;
  createdAt: string;
  trackingCode: string | null;
  totalToman: number;
  status: OrderStatus;
  paymentMethod: PaymentMethod;
  receiptRejected: boolean;
}

export interface ShopAddress {
  id: number;
  recipientName: string;
  recipientPhone: string;
  province: string;
  city: string;
  district: string | null;
  address: string;
  plaque: string;
  unit: string | null;
  postalCode: string;
}

export interface OrderShipment extends Omit<ShopAddress, "id"> {
  carrier: string | null;
  trackingCode: string | null;
  trackingUrl: string | null;
  processingAt: string | null;
  shippedAt: string | null;
  cancelReason: string | null;
}

export interface BankCard {
  number: string;
  holder: string;
}

export interface Receipt {
  id: number;
  status: string;
  rejectReason: string | null;
  createdAt: string;
}

export interface ShopOrder {
  id: number;
  status: OrderStatus;
  product: { id: number; title: string; imageUrl: string | null; leadTimeDays: number | null };
  quantity: number;
  unitPriceToman: number;
  discountToman: number;
  discountPercent: number;
  shippingToman: number;
  totalToman: number;
  paymentMethod: PaymentMethod;
  card: BankCard | null;
  holdUntil: string | null;
  canSendReceipt: boolean;
  receipts: Receipt[];
  shipment: OrderShipment;
  createdAt: string;
  paidAt: string | null;
  deliveredAt: string | null;
  refId: string | null;
}

export interface CheckoutProduct {
  id: number;
  title: string;
  priceToman: number;
  oldPriceToman: number | null;
  discountPercent: number;
  imageUrl: string | null;
  leadTimeDays: number | null;
}

export interface ShippingRule {
  shippingToman: number;
  freeShippingFromToman: number;
}

export interface CheckoutInfo {
  product: CheckoutProduct;
  maxQty: number;
  shipping: ShippingRule;
  walletBalance: number;
  card: BankCard | null;
  gatewayAvailable: boolean;
  phone: string | null;
  phoneVerified: boolean;
  addresses: ShopAddress[];
  cardReservationMinutes: number;
}

export interface PhoneState {
  phone?: string;
  verified: boolean;
  resendIn?: number;
}

export interface ShopOrderPlaced {
  orderId: number;
  redirectUrl: string | null;
}
