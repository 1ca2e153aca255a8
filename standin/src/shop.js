// The shop: its switch, catalogue, checkout information, phone verification, delivery addresses, orders paid from
// the wallet, by card-to-card transfer with a receipt picture or through the stand-in's own gateway page, and the
// order states that follow.
import { randomBytes, randomInt, timingSafeEqual } from 'node:crypto';
import { HttpError, corsHeaders, escapeHtml, parseFormBody, sendHtml } from './http.js';
import { page } from './auth.js';
import { readMultipart, sniffType } from './multipart.js';
import { stripedPng } from './media.js';
import {
  ACCOUNT_SEED, CARD, CARRIER, FREE_SHIPPING_FROM_TOMAN, MAX_PER_ORDER, ORDER_ADDRESS, ORDER_SEED, PROVINCES,
  SHIPPING_TEXT, SHIPPING_TOMAN, seedProducts,
} from './shop-data.js';

export const CARD_HOLD_MINUTES = 30;
export const CARD_CANCEL_AFTER_HOLD_MINUTES = 60;
export const GATEWAY_HOLD_MINUTES = 15;
export const REVIEW_SECONDS = 90;
export const PHONE_RESEND_SECONDS = 60;
export const PHONE_CODE_LIFETIME_MS = 10 * 60 * 1000;
export const PHONE_CODE_ATTEMPTS = 5;
export const MAX_ADDRESSES = 10;
export const MAX_ORDERS_PER_USER = 200;
export const MAX_RECEIPT_BYTES = 5 * 1024 * 1024;
const MAX_RECEIPT_BODY_BYTES = MAX_RECEIPT_BYTES + 64 * 1024;
const RECEIPT_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
const MAX_TRACKING_REF_CHARS = 40;
const MINUTE = 60 * 1000;
const DAY = 24 * 60 * MINUTE;

export const ORDER_STATUSES = ['PENDING_PAYMENT', 'AWAITING_REVIEW', 'PAID', 'PROCESSING', 'SHIPPED', 'DELIVERED', 'CANCELLED', 'REFUNDED'];
export const PAYMENT_METHODS = ['WALLET', 'CARD_TO_CARD', 'GATEWAY'];
const STATUS_WORDS = {
  PENDING_PAYMENT: 'در انتظار پرداخت',
  AWAITING_REVIEW: 'در انتظار تأیید ادمین',
  PAID: 'پرداختشده',
  PROCESSING: 'در حال آمادهسازی',
  SHIPPED: 'ارسالشده',
  DELIVERED: 'تحویل شده',
  CANCELLED: 'لغو شده',
  REFUNDED: 'بازگشت وجه به کولین کیف',
};

export const TEXT_SHOP_CLOSED = 'فروشگاه فعلاً بسته است.';
export const TEXT_PRODUCT_GONE = 'این محصول دیگه فروخته نمیشه.';
export const TEXT_ORDER_GONE = 'این سفارش پیدا نشد.';
export const TEXT_RECEIPT_GONE = 'این فیش پیدا نشد.';
export const TEXT_ADDRESS_GONE = 'این آدرس پیدا نشد.';
export const TEXT_PHONE_BAD = 'شمارهٔ موبایل درست نیست؛ مثل ۰۹۱۲۱۲۳۴۵۶۷ بنویس.';
export const TEXT_PHONE_TAKEN = 'این شماره روی حساب دیگهای تایید شده.';
export const TEXT_PASSWORD_WRONG = 'رمز حساب درست نیست.';
export const TEXT_PHONE_TOO_SOON = 'کد قبلی تازه رفته؛ کمی صبر کن و دوباره بخواه.';
export const TEXT_CODE_NONE = 'اول کد تایید رو بخواه.';
export const TEXT_CODE_EXPIRED = 'کد تایید منقضی شده؛ یه کد تازه بخواه.';
export const TEXT_CODE_WRONG = 'کد تایید درست نیست.';
export const TEXT_CODE_ATTEMPTS = 'تلاشهای زیادی شد؛ یه کد تازه بخواه.';
export const TEXT_ADDRESS_LIMIT = 'حداکثر ۱۰ آدرس میتونی ذخیره کنی.';
export const TEXT_QUANTITY = 'تعداد سفارش درست نیست.';
export const TEXT_PHONE_UNVERIFIED = 'اول شماره موبایلت رو تایید کن.';
export const TEXT_ADDRESS_CHOOSE = 'آدرس تحویل رو انتخاب کن.';
export const TEXT_METHOD = 'روش پرداخت رو انتخاب کن.';
export const TEXT_METHOD_UNAVAILABLE = 'این روش پرداخت فعلاً در دسترس نیست.';
export const TEXT_SOLD_OUT = 'این محصول همین الان تموم شد.';
export const TEXT_PRICE_CHANGED = 'قیمت یا هزینهٔ ارسال عوض شده؛ مبلغ تازه رو ببین و دوباره ثبت کن.';
export const TEXT_WALLET_LOW = 'موجودی کولین کیف کافی نیست.';
export const TEXT_TOO_MANY_ORDERS = 'سفارشهای باز زیادی داری؛ اول اونها رو تموم کن.';
export const TEXT_NO_RECEIPT_NEEDED = 'برای این سفارش فیش لازم نیست.';
export const TEXT_RECEIPT_MISSING = 'اول عکس فیش رو انتخاب کن.';
export const TEXT_RECEIPT_TYPE = 'فرمت فایل مجاز نیست؛ فقط عکس JPG، PNG یا WEBP.';
export const TEXT_RECEIPT_SIZE = 'حجم عکس فیش نباید بیشتر از ۵ مگابایت باشه.';
export const TEXT_LAST4 = '۴ رقم آخر کارت باید ۴ رقم باشه.';
export const TEXT_TRACKING_REF = 'شماره پیگیری حداکثر ۴۰ حرفه.';

const ADDRESS_FIELDS = [
  // field, required, longest, message when missing or too long
  ['recipientName', true, 60, 'نام گیرنده رو بنویس.'],
  ['recipientPhone', true, 20, 'موبایل گیرنده درست نیست.'],
  ['province', true, 40, 'استان رو انتخاب کن.'],
  ['city', true, 40, 'شهر رو بنویس.'],
  ['district', false, 60, 'اسم منطقه خیلی بلنده.'],
  ['address', true, 300, 'آدرس کامل رو بنویس.'],
  ['plaque', true, 10, 'پلاک رو بنویس.'],
  ['unit', false, 10, 'واحد خیلی بلنده.'],
  ['postalCode', true, 12, 'کد پستی باید ۱۰ رقم باشه.'],
];

/** Persian and Arabic-Indic digits to ASCII. */
export function asciiDigits(text) {
  return String(text).replace(/[۰-۹]/g, (d) => String(d.charCodeAt(0) - 0x6f0)).replace(/[٠-٩]/g, (d) => String(d.charCodeAt(0) - 0x660));
}

/** A mobile number in the 09xxxxxxxxx form, accepting +98, 0098, 98 and Persian digits; null when it is not one. */
export function normalizeMobile(text) {
  let digits = asciiDigits(text).replace(/\D/g, '');
  if (digits.startsWith('0098')) digits = digits.slice(2);
  if (digits.length === 12 && digits.startsWith('98')) digits = `0${digits.slice(2)}`;
  if (digits.length === 10 && digits.startsWith('9')) digits = `0${digits}`;
  return /^09\d{9}$/.test(digits) ? digits : null;
}

/** Checks and cleans an address body; refusals name the field. */
export function cleanAddress(body) {
  const out = {};
  for (const [field, required, longest, message] of ADDRESS_FIELDS) {
    const raw = body?.[field];
    const value = typeof raw === 'string' ? raw.trim() : raw === null || raw === undefined ? '' : null;
    if (value === null || (required && !value) || [...(value ?? '')].length > longest) throw new HttpError(400, message, { field });
    out[field] = value || null;
  }
  out.recipientPhone = normalizeMobile(out.recipientPhone);
  if (!out.recipientPhone) throw new HttpError(400, ADDRESS_FIELDS[1][3], { field: 'recipientPhone' });
  if (!PROVINCES.includes(out.province)) throw new HttpError(400, ADDRESS_FIELDS[2][3], { field: 'province' });
  out.postalCode = asciiDigits(out.postalCode).replace(/[\s-]/g, '');
  if (!/^\d{10}$/.test(out.postalCode)) throw new HttpError(400, ADDRESS_FIELDS[8][3], { field: 'postalCode' });
  return out;
}

const purchasable = (p) => p.priceToman !== null && (p.stock === null || p.stock > 0);

/** What an order of the product and quantity costs: {subtotal, discount, shipping, total}. */
export function priceOf(product, quantity) {
  const subtotal = product.priceToman * quantity;
  const shipping = FREE_SHIPPING_FROM_TOMAN > 0 && subtotal >= FREE_SHIPPING_FROM_TOMAN ? 0 : SHIPPING_TOMAN;
  const discount = product.oldPriceToman ? (product.oldPriceToman - product.priceToman) * quantity : 0;
  return { subtotal, discount, shipping, total: subtotal + shipping };
}

function sameSecret(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && timingSafeEqual(x, y);
}

export class Shop {
  constructor(store, config) {
    this.store = store;
    this.config = config;
    this.timers = new Set();
    store.onReset(() => this.seed());
  }

  seed() {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.enabled = true;
    this.reviewSeconds = REVIEW_SECONDS;
    this.resendSeconds = PHONE_RESEND_SECONDS;
    this.products = new Map(seedProducts().map((p) => [p.id, p]));
    this.accounts = new Map();
    this.addresses = new Map();
    this.nextAddressId = 1;
    for (const [id, seed] of Object.entries(ACCOUNT_SEED)) {
      const userId = Number(id);
      this.accounts.set(userId, { phone: seed.phone, verified: seed.verified, wallet: seed.wallet, pending: null, lastCodeAt: 0 });
      this.addresses.set(userId, seed.addresses.map((a) => ({ id: this.nextAddressId++, ...a })));
      if (seed.phone) this.store.user(userId).phone = seed.phone;
    }
    this.orders = new Map();
    this.receipts = new Map();
    this.nextOrderId = 1;
    this.nextReceiptId = 1;
    this.gatewayTokens = new Map();
    this.seedOrders();
  }

  seedOrders() {
    const now = this.store.clock.now();
    for (const [productId, quantity, method, status, daysAgo, extra] of ORDER_SEED) {
      const created = now - daysAgo * DAY;
      const order = this.newOrder(1, this.products.get(productId), quantity, method, { ...ORDER_ADDRESS }, created);
      const at = (days) => new Date(created + days * DAY).toISOString();
      if (extra.receipt) {
        this.addReceipt(order, { type: 'image/png', data: stripedPng(240, 360, [236, 240, 245], [190, 205, 225]), senderLast4: '4321', trackingRef: '' }, created + 0.1 * DAY);
        order.receipts[0].status = extra.receipt;
        order.receipts[0].rejectReason = extra.rejectReason ?? null;
      }
      if (['PAID', 'PROCESSING', 'SHIPPED', 'DELIVERED', 'REFUNDED'].includes(status)) {
        order.paidAt = at(0.2);
        order.refId = `${order.id}${String(created).slice(-8)}`;
        order.shipment.processingAt = at(1);
      }
      if (['SHIPPED', 'DELIVERED'].includes(status)) this.ship(order, at(3));
      if (status === 'DELIVERED') order.deliveredAt = at(6);
      if (status === 'REFUNDED') order.shipment.cancelReason = extra.cancelReason;
      order.status = status;
      order.receiptAllowed = status === 'CANCELLED' && method === 'CARD_TO_CARD';
    }
  }

  open() {
    if (!this.enabled) throw new HttpError(404, TEXT_SHOP_CLOSED);
  }

  account(userId) {
    let account = this.accounts.get(userId);
    if (!account) {
      account = { phone: this.store.user(userId)?.phone ?? null, verified: false, wallet: 0, pending: null, lastCodeAt: 0 };
      this.accounts.set(userId, account);
    }
    return account;
  }

  addressesOf(userId) {
    if (!this.addresses.has(userId)) this.addresses.set(userId, []);
    return this.addresses.get(userId);
  }

  product(id) {
    const product = this.products.get(id);
    if (!product) throw new HttpError(404, TEXT_PRODUCT_GONE);
    return product;
  }

  maxQty(product) {
    if (!purchasable(product)) return 0;
    return Math.max(0, Math.min(MAX_PER_ORDER, product.stock ?? MAX_PER_ORDER));
  }

  catalog() {
    return { products: [...this.products.values()], shippingText: SHIPPING_TEXT, maxPerOrder: MAX_PER_ORDER, shippingToman: SHIPPING_TOMAN };
  }

  checkout(userId, productId) {
    const product = this.product(productId);
    const account = this.account(userId);
    return {
      product: {
        id: product.id,
        title: product.title,
        priceToman: product.priceToman,
        oldPriceToman: product.oldPriceToman,
        discountPercent: product.discountPercent,
        imageUrl: product.images[0] ?? null,
        leadTimeDays: product.leadTimeDays,
      },
      maxQty: this.maxQty(product),
      shipping: { shippingToman: SHIPPING_TOMAN, freeShippingFromToman: FREE_SHIPPING_FROM_TOMAN },
      walletBalance: account.wallet,
      card: CARD,
      gatewayAvailable: true,
      phone: account.phone,
      phoneVerified: account.verified,
      addresses: this.addressesOf(userId),
      cardReservationMinutes: CARD_HOLD_MINUTES,
    };
  }

  // ---- phone ----

  requestCode(userId, body) {
    const account = this.account(userId);
    const phone = normalizeMobile(body?.phone ?? '');
    if (!phone) throw new HttpError(400, TEXT_PHONE_BAD);
    if (account.verified && account.phone === phone) return { phone, verified: true, resendIn: 0 };
    if (account.phone && account.phone !== phone && !sameSecret(body?.password ?? '', this.config.demoPassword)) {
      throw new HttpError(403, TEXT_PASSWORD_WRONG, { field: 'password' });
    }
    for (const [otherId, other] of this.accounts) {
      if (otherId !== userId && other.verified && other.phone === phone) throw new HttpError(409, TEXT_PHONE_TAKEN);
    }
    const now = this.store.clock.now();
    const wait = Math.ceil((account.lastCodeAt + this.resendSeconds * 1000 - now) / 1000);
    if (wait > 0) throw new HttpError(429, TEXT_PHONE_TOO_SOON, { retryAfter: wait });
    account.lastCodeAt = now;
    account.pending = { phone, code: String(randomInt(0, 1000000)).padStart(6, '0'), expiresAt: now + PHONE_CODE_LIFETIME_MS, attempts: 0 };
    // No text message leaves the stand-in: the code goes to its console, so a local run can finish a checkout.
    this.config.log?.(`phone code for user ${userId} (${maskPhone(phone)}): ${account.pending.code}`);
    return { phone, verified: false, resendIn: this.resendSeconds };
  }

  verifyCode(userId, body) {
    const account = this.account(userId);
    const pending = account.pending;
    if (!pending || normalizeMobile(body?.phone ?? '') !== pending.phone) throw new HttpError(400, TEXT_CODE_NONE);
    if (pending.expiresAt <= this.store.clock.now()) {
      account.pending = null;
      throw new HttpError(400, TEXT_CODE_EXPIRED);
    }
    if (++pending.attempts > PHONE_CODE_ATTEMPTS) {
      account.pending = null;
      throw new HttpError(429, TEXT_CODE_ATTEMPTS);
    }
    if (!sameSecret(asciiDigits(String(body?.code ?? '')).trim(), pending.code)) throw new HttpError(400, TEXT_CODE_WRONG);
    account.pending = null;
    account.phone = pending.phone;
    account.verified = true;
    this.store.user(userId).phone = pending.phone;
    return { phone: pending.phone, verified: true };
  }

  // ---- addresses ----

  addAddress(userId, body) {
    const list = this.addressesOf(userId);
    if (list.length >= MAX_ADDRESSES) throw new HttpError(409, TEXT_ADDRESS_LIMIT);
    const address = { id: this.nextAddressId++, ...cleanAddress(body) };
    list.unshift(address);
    return address;
  }

  addressOf(userId, id) {
    const address = this.addressesOf(userId).find((a) => a.id === id);
    if (!address) throw new HttpError(404, TEXT_ADDRESS_GONE);
    return address;
  }

  editAddress(userId, id, body) {
    const address = this.addressOf(userId, id);
    const { id: _id, ...current } = address;
    Object.assign(address, cleanAddress({ ...current, ...body }));
    return address;
  }

  deleteAddress(userId, id) {
    const list = this.addressesOf(userId);
    list.splice(list.indexOf(this.addressOf(userId, id)), 1);
  }

  // ---- orders ----

  newOrder(userId, product, quantity, method, address, at = this.store.clock.now()) {
    const price = priceOf(product, quantity);
    const order = {
      id: this.nextOrderId++,
      userId,
      status: method === 'WALLET' ? 'PAID' : 'PENDING_PAYMENT',
      product: { id: product.id, title: product.title, imageUrl: product.images[0] ?? null, leadTimeDays: product.leadTimeDays },
      quantity,
      unitPriceToman: product.priceToman,
      discountToman: price.discount,
      discountPercent: product.discountPercent,
      shippingToman: price.shipping,
      totalToman: price.total,
      paymentMethod: method,
      holdUntil: null,
      receiptAllowed: method === 'CARD_TO_CARD',
      receipts: [],
      shipment: { ...address, carrier: null, trackingCode: null, trackingUrl: null, processingAt: null, shippedAt: null, cancelReason: null },
      createdAt: new Date(at).toISOString(),
      paidAt: method === 'WALLET' ? new Date(at).toISOString() : null,
      deliveredAt: null,
      refId: null,
      stockHeld: product.stock === null ? 0 : quantity,
    };
    delete order.shipment.id;
    this.orders.set(order.id, order);
    return order;
  }

  orderOf(userId, id) {
    const order = this.orders.get(id);
    if (!order || order.userId !== userId) throw new HttpError(404, TEXT_ORDER_GONE);
    return order;
  }

  place(userId, body, origin) {
    const product = this.product(body?.productId);
    const quantity = body?.quantity;
    if (!Number.isSafeInteger(quantity) || quantity < 1 || quantity > MAX_PER_ORDER) throw new HttpError(400, TEXT_QUANTITY);
    const account = this.account(userId);
    if (!account.verified) throw new HttpError(403, TEXT_PHONE_UNVERIFIED, { reason: 'phone_unverified' });
    const address = this.addressesOf(userId).find((a) => a.id === body?.addressId);
    if (!address) throw new HttpError(400, TEXT_ADDRESS_CHOOSE, { field: 'addressId' });
    const method = body?.paymentMethod;
    if (!PAYMENT_METHODS.includes(method)) throw new HttpError(400, TEXT_METHOD);
    if (quantity > this.maxQty(product)) throw new HttpError(409, TEXT_SOLD_OUT, { reason: 'sold_out' });
    const price = priceOf(product, quantity);
    if (body?.expectedTotal !== price.total) throw new HttpError(409, TEXT_PRICE_CHANGED, { reason: 'price_changed' });
    if (method === 'WALLET' && account.wallet < price.total) throw new HttpError(409, TEXT_WALLET_LOW, { reason: 'insufficient_balance' });
    const open = [...this.orders.values()].filter((o) => o.userId === userId).length;
    if (open >= MAX_ORDERS_PER_USER) throw new HttpError(429, TEXT_TOO_MANY_ORDERS);

    if (product.stock !== null) product.stock -= quantity;
    const order = this.newOrder(userId, product, quantity, method, address);
    const now = this.store.clock.now();
    if (method === 'WALLET') {
      account.wallet -= price.total;
      order.refId = `W${order.id}${String(now).slice(-6)}`;
      return { orderId: order.id, redirectUrl: null };
    }
    if (method === 'CARD_TO_CARD') {
      order.holdUntil = new Date(now + CARD_HOLD_MINUTES * MINUTE).toISOString();
      this.later((CARD_HOLD_MINUTES + CARD_CANCEL_AFTER_HOLD_MINUTES) * MINUTE, () => {
        if (order.status === 'PENDING_PAYMENT') this.move(order, 'CANCELLED');
      });
      return { orderId: order.id, redirectUrl: null };
    }
    order.holdUntil = new Date(now + GATEWAY_HOLD_MINUTES * MINUTE).toISOString();
    const token = randomBytes(24).toString('base64url');
    this.gatewayTokens.set(order.id, token);
    this.later(GATEWAY_HOLD_MINUTES * MINUTE, () => {
      if (order.status === 'PENDING_PAYMENT') this.move(order, 'CANCELLED');
    });
    return { orderId: order.id, redirectUrl: `${origin}/pay/${order.id}?token=${token}` };
  }

  later(ms, fn) {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      fn();
    }, ms);
    timer.unref();
    this.timers.add(timer);
  }

  ship(order, at, { trackingCode, trackingUrl, carrier } = {}) {
    const code = trackingCode ?? `${1000000000 + order.id * 7919}`.slice(0, 10) + String(order.id).padStart(4, '0');
    order.shipment.shippedAt = at;
    order.shipment.carrier = carrier ?? CARRIER;
    order.shipment.trackingCode = code;
    order.shipment.trackingUrl = trackingUrl === undefined ? `/tracking/${code}` : trackingUrl;
  }

  /** Moves an order to a status, filling the times and money that status implies, and tells its owner. */
  move(order, status, { rejectReason = null, cancelReason = null, trackingCode, trackingUrl, carrier } = {}) {
    const at = this.store.clock.stamp();
    const receipt = order.receipts[0];
    const wasPaid = order.paidAt !== null;
    if (['PAID', 'PROCESSING', 'SHIPPED', 'DELIVERED'].includes(status)) {
      order.paidAt ??= at;
      order.refId ??= receipt?.trackingRef || `R${order.id}${at.slice(-7, -1).replace(/\D/g, '')}`;
      if (receipt?.status === 'PENDING') receipt.status = 'APPROVED';
      order.receiptAllowed = false;
    }
    if (['PROCESSING', 'SHIPPED', 'DELIVERED'].includes(status)) order.shipment.processingAt ??= at;
    if (status === 'SHIPPED' || (status === 'DELIVERED' && !order.shipment.shippedAt) || trackingCode || trackingUrl !== undefined) {
      this.ship(order, order.shipment.shippedAt ?? at, {
        trackingCode: trackingCode ?? order.shipment.trackingCode ?? undefined,
        trackingUrl: trackingUrl === undefined ? order.shipment.trackingUrl ?? undefined : trackingUrl,
        carrier,
      });
    }
    if (status === 'DELIVERED') order.deliveredAt ??= at;
    if (status === 'CANCELLED') {
      if (receipt?.status === 'PENDING') {
        receipt.status = 'REJECTED';
        receipt.rejectReason = rejectReason;
      }
      order.receiptAllowed = order.paymentMethod === 'CARD_TO_CARD';
      this.releaseStock(order);
      this.gatewayTokens.delete(order.id);
    }
    if (status === 'REFUNDED') {
      if (wasPaid) this.account(order.userId).wallet += order.totalToman;
      order.shipment.cancelReason = cancelReason ?? order.shipment.cancelReason;
      order.receiptAllowed = false;
      this.releaseStock(order);
    }
    order.status = status;
    this.store.addNotification(order.userId, {
      type: 'SHOP_ORDER',
      title: `سفارش #${order.id}`,
      body: STATUS_WORDS[status],
      link: `/dashboard/orders/${order.id}`,
    });
  }

  releaseStock(order) {
    const product = this.products.get(order.product.id);
    if (product && product.stock !== null && order.stockHeld > 0 && order.paidAt === null) product.stock += order.stockHeld;
    order.stockHeld = 0;
  }

  addReceipt(order, { type, data, senderLast4, trackingRef }, at = this.store.clock.now()) {
    const receipt = { id: this.nextReceiptId++, orderId: order.id, status: 'PENDING', rejectReason: null, createdAt: new Date(at).toISOString(), type, data, senderLast4, trackingRef };
    this.receipts.set(receipt.id, receipt);
    order.receipts.unshift(receipt);
    return receipt;
  }

  /** Takes a receipt picture for a card-to-card order waiting for one; an admin review then pays the order. */
  takeReceipt(order, { fields, files, tooManyFiles }) {
    if (!order.receiptAllowed || order.paymentMethod !== 'CARD_TO_CARD') throw new HttpError(409, TEXT_NO_RECEIPT_NEEDED);
    const receipts = files.filter((f) => f.field === 'receipt');
    if (receipts.length === 0) throw new HttpError(400, TEXT_RECEIPT_MISSING);
    const file = receipts[0];
    if (tooManyFiles || files.length > 1 || !RECEIPT_TYPES.includes(file.type) || sniffType(file.head) !== file.type) {
      throw new HttpError(400, TEXT_RECEIPT_TYPE);
    }
    if (file.tooLarge || file.size > MAX_RECEIPT_BYTES) throw new HttpError(400, TEXT_RECEIPT_SIZE);
    const senderLast4 = asciiDigits(fields.senderLast4 ?? '').trim();
    if (senderLast4 && !/^\d{4}$/.test(senderLast4)) throw new HttpError(400, TEXT_LAST4, { field: 'senderLast4' });
    const trackingRef = (fields.trackingRef ?? '').trim();
    if ([...trackingRef].length > MAX_TRACKING_REF_CHARS) throw new HttpError(400, TEXT_TRACKING_REF, { field: 'trackingRef' });
    // A receipt for an order whose hold was given up takes the stock again, while there is any.
    const product = this.products.get(order.product.id);
    if (order.stockHeld === 0 && product?.stock != null) {
      if (product.stock < order.quantity) throw new HttpError(409, TEXT_SOLD_OUT, { reason: 'sold_out' });
      product.stock -= order.quantity;
      order.stockHeld = order.quantity;
    }
    const receipt = this.addReceipt(order, { type: file.type, data: file.data, senderLast4, trackingRef });
    order.status = 'AWAITING_REVIEW';
    order.receiptAllowed = false;
    if (this.reviewSeconds > 0) {
      this.later(this.reviewSeconds * 1000, () => {
        if (order.status === 'AWAITING_REVIEW' && order.receipts[0] === receipt) this.move(order, 'PAID');
      });
    }
    return { receiptId: receipt.id };
  }

  orderView(order, origin) {
    const shipment = { ...order.shipment };
    if (shipment.trackingUrl?.startsWith('/')) shipment.trackingUrl = origin + shipment.trackingUrl;
    return {
      id: order.id,
      status: order.status,
      product: order.product,
      quantity: order.quantity,
      unitPriceToman: order.unitPriceToman,
      discountToman: order.discountToman,
      discountPercent: order.discountPercent,
      shippingToman: order.shippingToman,
      totalToman: order.totalToman,
      paymentMethod: order.paymentMethod,
      card: order.paymentMethod === 'CARD_TO_CARD' ? CARD : null,
      holdUntil: order.holdUntil,
      canSendReceipt: order.receiptAllowed,
      receipts: order.receipts.map(({ id, status, rejectReason, createdAt }) => ({ id, status, rejectReason, createdAt })),
      shipment,
      createdAt: order.createdAt,
      paidAt: order.paidAt,
      deliveredAt: order.deliveredAt,
      refId: order.refId,
    };
  }

  ordersOf(userId) {
    return [...this.orders.values()]
      .filter((o) => o.userId === userId)
      .sort((a, b) => b.id - a.id)
      .map((o) => ({
        id: o.id,
        product: { title: o.product.title, imageUrl: o.product.imageUrl },
        quantity: o.quantity,
        createdAt: o.createdAt,
        trackingCode: o.shipment.trackingCode,
        totalToman: o.totalToman,
        status: o.status,
        paymentMethod: o.paymentMethod,
        receiptRejected: o.status === 'CANCELLED' && o.receipts[0]?.status === 'REJECTED',
      }));
  }

  /** The gateway page's verdict: pays or cancels the order when the token is the one it was given. */
  settleGateway(orderId, token, pay) {
    const expected = this.gatewayTokens.get(orderId);
    const order = this.orders.get(orderId);
    if (!expected || !order || order.status !== 'PENDING_PAYMENT' || !sameSecret(token, expected)) return null;
    this.gatewayTokens.delete(orderId);
    this.move(order, pay ? 'PAID' : 'CANCELLED');
    return order;
  }
}

const money = (n) => `${n.toLocaleString('fa-IR')} تومان`;

/** A mobile number with all but its last four digits hidden, for the console. */
export function maskPhone(phone) {
  return phone.length > 4 ? '*'.repeat(phone.length - 4) + phone.slice(-4) : phone;
}

export function registerShop(router, state) {
  const { store, config } = state;
  const shop = new Shop(store, config);
  state.shop = shop;
  const guarded = (method, path, handler, options) => router.add(method, path, async (ctx) => {
    shop.open();
    return handler(ctx);
  }, options);

  router.add('GET', '/api/settings/shop', async () => ({ enabled: shop.enabled }));
  guarded('GET', '/api/app/shop', async () => shop.catalog());
  guarded('GET', '/api/app/shop/orders', async ({ userId }) => shop.ordersOf(userId));
  guarded('GET', '/api/app/shop/orders/:id', async ({ userId, params }) => shop.orderView(shop.orderOf(userId, params.id), state.origin()));
  guarded('GET', '/api/app/shop/checkout', async ({ userId, url }) => {
    const id = url.searchParams.get('product') ?? '';
    if (!/^\d{1,9}$/.test(id)) throw new HttpError(404, TEXT_PRODUCT_GONE);
    return shop.checkout(userId, Number(id));
  });
  guarded('POST', '/api/dashboard/settings/phone', async ({ userId, body }) => shop.requestCode(userId, body));
  guarded('POST', '/api/dashboard/settings/phone/verify', async ({ userId, body }) => shop.verifyCode(userId, body));
  guarded('POST', '/api/shop/addresses', async ({ userId, body }) => shop.addAddress(userId, body));
  guarded('PATCH', '/api/shop/addresses/:id', async ({ userId, params, body }) => shop.editAddress(userId, params.id, body));
  guarded('DELETE', '/api/shop/addresses/:id', async ({ userId, params }) => {
    shop.deleteAddress(userId, params.id);
    return null;
  });
  guarded('POST', '/api/shop/orders', async ({ userId, body }) => shop.place(userId, body, state.origin()));
  guarded('POST', '/api/shop/orders/:id/receipt', async ({ userId, params, req, logEntry }) => {
    const order = shop.orderOf(userId, params.id);
    const form = await readMultipart(req, {
      maxBytes: MAX_RECEIPT_BODY_BYTES,
      maxFiles: 1,
      maxFileBytes: MAX_RECEIPT_BYTES,
      keepData: true,
      log: logEntry,
    });
    return shop.takeReceipt(order, form);
  }, { upload: true });

  // The picture itself, not in the envelope: only for the owner of the receipt's order.
  guarded('GET', '/api/shop/receipts/:id/file', async ({ req, res, userId, params }) => {
    const receipt = shop.receipts.get(params.id);
    if (!receipt || shop.orders.get(receipt.orderId)?.userId !== userId) throw new HttpError(404, TEXT_RECEIPT_GONE);
    res.writeHead(200, {
      ...corsHeaders(req, config.extraOrigins),
      'Content-Type': receipt.type,
      'Content-Length': receipt.data.length,
      'Cache-Control': 'private, no-store',
      'X-Content-Type-Options': 'nosniff',
    });
    res.end(receipt.data);
  }, { raw: true });

  // The gateway's own pages, opened in the system browser: the token in the link stands in for the bank's session.
  router.add('GET', '/pay/:id', async ({ res, params, url }) => {
    const order = shop.orders.get(params.id);
    const token = url.searchParams.get('token') ?? '';
    const expected = shop.gatewayTokens.get(params.id);
    if (!order || !expected || order.status !== 'PENDING_PAYMENT' || !sameSecret(token, expected)) {
      return sendHtml(res, 404, page('درگاه پرداخت', '<h1>این پرداخت دیگه معتبر نیست</h1><p>به برنامه برگرد و دوباره سفارش بده.</p>'));
    }
    sendHtml(res, 200, page('درگاه پرداخت', `<h1>درگاه پرداخت آزمایشی</h1>
<p>سفارش #${order.id} — ${escapeHtml(order.product.title)}</p>
<p>مبلغ: <strong>${escapeHtml(money(order.totalToman))}</strong></p>
<form method="post" action="/pay/${order.id}">
<input type="hidden" name="token" value="${escapeHtml(token)}">
<button type="submit" name="action" value="pay">پرداخت</button>
<button type="submit" name="action" value="cancel">انصراف</button>
</form>`));
  }, { raw: true, auth: false });

  router.add('POST', '/pay/:id', async ({ res, params, rawBody }) => {
    const form = parseFormBody(rawBody);
    const order = shop.settleGateway(params.id, form.get('token') ?? '', form.get('action') === 'pay');
    if (!order) return sendHtml(res, 404, page('درگاه پرداخت', '<h1>این پرداخت دیگه معتبر نیست</h1>'));
    const outcome = order.status === 'PAID' ? 'ok' : 'failed';
    res.writeHead(303, { Location: `/dashboard/orders/${order.id}?payment=${outcome}`, 'Cache-Control': 'no-store', 'Content-Length': 0 });
    res.end();
  }, { raw: true, auth: false });

  // Where the gateway sends the browser back: a plain page that names no order details (it has no sign-in).
  router.add('GET', '/dashboard/orders/:id', async ({ res, url }) => {
    const ok = url.searchParams.get('payment') === 'ok';
    sendHtml(res, 200, page('سفارش', ok
      ? '<h1>پرداخت انجام شد</h1><p>به برنامهٔ وارکولین برگرد؛ سفارشت اونجاست.</p>'
      : '<h1>پرداخت انجام نشد</h1><p>به برنامهٔ وارکولین برگرد و دوباره امتحان کن.</p>'));
  }, { raw: true, auth: false });

  router.add('GET', '/tracking/:code', async ({ res, params }) => {
    sendHtml(res, 200, page('رهگیری مرسوله', `<h1>رهگیری مرسوله</h1><p>کد ${escapeHtml(params.code)}: در راه.</p>`));
  }, { raw: true, auth: false });
}
