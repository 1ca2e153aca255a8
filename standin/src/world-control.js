// Test control calls for the demo world's social side and shop: make a demo user answer, reveal a phone code, move
// an order, change a product, switch the shop. Registered with the rest of the control API, in test mode only.
import { HttpError } from './http.js';
import { MAX_MESSAGE_CHARS } from './social.js';
import { ORDER_STATUSES } from './shop.js';

const MAX_DELAY_MS = 120000;

function int(value, name, { min = 0, max = Number.MAX_SAFE_INTEGER, optional = false, nullable = false } = {}) {
  if (value === undefined && optional) return undefined;
  if (value === null && nullable) return null;
  if (!Number.isSafeInteger(value) || value < min || value > max) throw new HttpError(400, `${name} must be an integer from ${min} to ${max}`);
  return value;
}

function text(value, name, { optional = false, nullable = false } = {}) {
  if (value === undefined && optional) return undefined;
  if (value === null && nullable) return null;
  if (typeof value !== 'string') throw new HttpError(400, `${name} must be a string`);
  return value;
}

export function registerWorldControl(router, state) {
  const { social, shop, store } = state;
  const add = (method, path, handler) => router.add(method, path, handler, { auth: false });

  add('POST', '/__test/social/answer', async ({ body }) => {
    const conv = social.conversations.get(int(body?.conversationId, 'conversationId'));
    if (!conv) throw new HttpError(404, 'no such conversation');
    const userId = int(body.userId, 'userId', { optional: true }) ?? Math.max(conv.a, conv.b);
    if (userId !== conv.a && userId !== conv.b) throw new HttpError(400, 'userId is not in the conversation');
    const reply = text(body.body, 'body', { optional: true }) ?? null;
    if (reply !== null && (!reply.trim() || [...reply].length > MAX_MESSAGE_CHARS)) throw new HttpError(400, 'body must be 1 to 1000 characters');
    const delayMs = int(body.delayMs, 'delayMs', { max: MAX_DELAY_MS, optional: true }) ?? 0;
    if (!social.scheduleAnswer(conv, userId, reply, delayMs)) throw new HttpError(429, 'too many pending answers');
    return { conversationId: conv.id, userId, delayMs };
  });

  add('POST', '/__test/social/config', async ({ body }) => {
    social.answerDelayMs = int(body?.answerDelayMs, 'answerDelayMs', { max: MAX_DELAY_MS });
    return { answerDelayMs: social.answerDelayMs };
  });

  add('GET', '/__test/shop/phone-code', async ({ url }) => {
    const userId = Number(url.searchParams.get('userId'));
    const pending = shop.accounts.get(userId)?.pending;
    if (!pending) throw new HttpError(404, 'no code was asked for');
    return { phone: pending.phone, code: pending.code };
  });

  add('POST', '/__test/shop/flag', async ({ body }) => {
    if (typeof body?.enabled !== 'boolean') throw new HttpError(400, 'enabled must be a boolean');
    shop.enabled = body.enabled;
    return { enabled: shop.enabled };
  });

  add('POST', '/__test/shop/config', async ({ body }) => {
    const reviewSeconds = int(body?.reviewSeconds, 'reviewSeconds', { max: 86400, optional: true });
    const resendSeconds = int(body?.resendSeconds, 'resendSeconds', { max: 3600, optional: true });
    if (reviewSeconds !== undefined) shop.reviewSeconds = reviewSeconds;
    if (resendSeconds !== undefined) shop.resendSeconds = resendSeconds;
    return { reviewSeconds: shop.reviewSeconds, resendSeconds: shop.resendSeconds };
  });

  add('POST', '/__test/shop/products', async ({ body }) => {
    const product = shop.products.get(int(body?.productId, 'productId'));
    if (!product) throw new HttpError(404, 'no such product');
    const changes = {
      priceToman: int(body.priceToman, 'priceToman', { optional: true, nullable: true }),
      oldPriceToman: int(body.oldPriceToman, 'oldPriceToman', { optional: true, nullable: true }),
      discountPercent: int(body.discountPercent, 'discountPercent', { max: 100, optional: true }),
      stock: int(body.stock, 'stock', { optional: true, nullable: true }),
    };
    for (const [key, value] of Object.entries(changes)) if (value !== undefined) product[key] = value;
    return product;
  });

  add('POST', '/__test/shop/account', async ({ body }) => {
    const userId = int(body?.userId, 'userId');
    if (!store.user(userId)) throw new HttpError(404, `no user ${userId}`);
    const account = shop.account(userId);
    const wallet = int(body.wallet, 'wallet', { optional: true });
    if (wallet !== undefined) account.wallet = wallet;
    if (body.verified !== undefined) {
      if (typeof body.verified !== 'boolean') throw new HttpError(400, 'verified must be a boolean');
      account.verified = body.verified && account.phone !== null;
    }
    return { phone: account.phone, verified: account.verified, wallet: account.wallet };
  });

  add('POST', '/__test/shop/orders/state', async ({ body }) => {
    const order = shop.orders.get(int(body?.orderId, 'orderId'));
    if (!order) throw new HttpError(404, 'no such order');
    const status = text(body.status, 'status');
    if (!ORDER_STATUSES.includes(status)) throw new HttpError(400, `status must be one of ${ORDER_STATUSES.join(', ')}`);
    shop.move(order, status, {
      rejectReason: text(body.rejectReason, 'rejectReason', { optional: true }) ?? null,
      cancelReason: text(body.cancelReason, 'cancelReason', { optional: true }) ?? null,
      trackingCode: text(body.trackingCode, 'trackingCode', { optional: true }),
      trackingUrl: text(body.trackingUrl, 'trackingUrl', { optional: true, nullable: true }),
      carrier: text(body.carrier, 'carrier', { optional: true }),
    });
    return shop.orderView(order, state.origin());
  });
}
