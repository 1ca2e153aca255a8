import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { fakeFile, startForTest } from './helpers.js';
import { normalizeMobile } from '../src/shop.js';

const MiB = 1024 * 1024;

const ADDRESS = {
  recipientName: 'آرش کریمی',
  recipientPhone: '۰۹۳۵ ۱۲۳ ۴۵۶۷',
  province: 'تهران',
  city: 'تهران',
  district: '',
  address: 'خیابان ولیعصر، کوچهٔ ۱۲',
  plaque: '۴',
  unit: '',
  postalCode: '۱۲۳۴۵-۶۷۸۹۰',
};

test('mobile numbers: every written form of one number, and what is not one', () => {
  const cases = [
    ['09121234567', '09121234567'],
    ['۰۹۱۲۱۲۳۴۵۶۷', '09121234567'],
    ['٠٩١٢١٢٣٤٥٦٧', '09121234567'],
    ['+98 912 123 4567', '09121234567'],
    ['00989121234567', '09121234567'],
    ['989121234567', '09121234567'],
    ['9121234567', '09121234567'],
    ['0912123456', null],
    ['08121234567', null],
    ['', null],
  ];
  for (const [text, want] of cases) assert.equal(normalizeMobile(text), want, text);
});

describe('shop', () => {
  let h;
  let t1;
  /** What the stand-in wrote to its console log. */
  const logged = [];
  before(async () => {
    h = await startForTest({ log: (line) => logged.push(line) });
  });
  after(() => h.close());
  beforeEach(async () => {
    await h.control('reset');
    t1 = await h.tokenFor(1);
  });

  const api = (path, token = t1, method = 'GET', body) => h.call(path, { method, token, body });
  const ok = async (p) => {
    const r = await p;
    assert.equal(r.json?.status, 'success', r.text);
    return r.json.data;
  };

  test('the phone code it would text is written to the console log, the number masked', async () => {
    logged.length = 0;
    await ok(api('/api/dashboard/settings/phone', t1, 'POST', { phone: '09351234567' }));
    const { code } = await h.control('shop/phone-code?userId=1', undefined, 'GET');
    assert.deepEqual(logged, [`phone code for user 1 (*******4567): ${code}`]);
  });

  async function verifyPhone(token = t1, userId = 1, phone = '09351234567') {
    const sent = await ok(api('/api/dashboard/settings/phone', token, 'POST', { phone }));
    assert.deepEqual(sent, { phone, verified: false, resendIn: 60 });
    const { code } = await h.control(`shop/phone-code?userId=${userId}`, undefined, 'GET');
    return ok(api('/api/dashboard/settings/phone/verify', token, 'POST', { phone, code }));
  }

  test('the catalogue: one sold out, one discounted, pictures from the origin', async () => {
    const c = await ok(api('/api/app/shop'));
    assert.deepEqual(Object.keys(c), ['products', 'shippingText', 'maxPerOrder', 'shippingToman']);
    assert.ok(c.products.some((p) => p.stock === 0));
    assert.ok(c.products.some((p) => p.oldPriceToman > p.priceToman && p.discountPercent > 0));
    assert.ok(c.products.every((p) => p.images.every((i) => i.startsWith('/media/products/'))));
    assert.equal((await h.call(c.products[0].images[0])).status, 200);
  });

  test('the switch: off makes every shop endpoint 404 and the flag false', async () => {
    await h.control('shop/flag', { enabled: false });
    assert.deepEqual(await ok(api('/api/settings/shop')), { enabled: false });
    for (const p of ['/api/app/shop', '/api/app/shop/orders', '/api/app/shop/orders/1', '/api/app/shop/checkout?product=1']) {
      assert.equal((await api(p)).status, 404, p);
    }
    await h.control('shop/flag', { enabled: true });
    assert.equal((await api('/api/app/shop')).status, 200);
  });

  test('phone: code, resend wait, wrong and right code, a change needs the password', async () => {
    const info = await ok(api('/api/app/shop/checkout?product=2'));
    assert.equal(info.phone, null);
    assert.equal(info.phoneVerified, false);
    await ok(api('/api/dashboard/settings/phone', t1, 'POST', { phone: '۰۹۳۵۱۲۳۴۵۶۷' }));
    const soon = await api('/api/dashboard/settings/phone', t1, 'POST', { phone: '09351234567' });
    assert.equal(soon.status, 429);
    assert.ok(soon.json.data.retryAfter > 0 && soon.json.data.retryAfter <= 60);
    const { code } = await h.control('shop/phone-code?userId=1', undefined, 'GET');
    assert.match(code, /^\d{6}$/);
    const wrong = String((Number(code) + 1) % 1000000).padStart(6, '0');
    assert.equal((await api('/api/dashboard/settings/phone/verify', t1, 'POST', { phone: '09351234567', code: wrong })).status, 400);
    assert.equal((await api('/api/dashboard/settings/phone/verify', t1, 'POST', { phone: '09120000000', code })).status, 400);
    assert.deepEqual(await ok(api('/api/dashboard/settings/phone/verify', t1, 'POST', { phone: '09351234567', code })), { phone: '09351234567', verified: true });
    assert.equal((await ok(api('/api/auth/me'))).phone, '09351234567');
    assert.deepEqual(await ok(api('/api/dashboard/settings/phone', t1, 'POST', { phone: '+989351234567' })), { phone: '09351234567', verified: true, resendIn: 0 });

    await h.control('shop/config', { resendSeconds: 0 });
    const cases = [
      [{ phone: '09130000000' }, 403], // a change without the password
      [{ phone: '09130000000', password: 'guess' }, 403],
      [{ phone: '09121234567', password: 'varkolin-demo' }, 409], // verified on account 3
      [{ phone: '12345' }, 400],
      [{ phone: '09130000000', password: 'varkolin-demo' }, 200],
    ];
    for (const [body, status] of cases) assert.equal((await api('/api/dashboard/settings/phone', t1, 'POST', body)).status, status, JSON.stringify(body));
  });

  test('a code stops working after five wrong tries', async () => {
    await ok(api('/api/dashboard/settings/phone', t1, 'POST', { phone: '09351234567' }));
    const { code } = await h.control('shop/phone-code?userId=1', undefined, 'GET');
    for (let i = 0; i < 5; i++) await api('/api/dashboard/settings/phone/verify', t1, 'POST', { phone: '09351234567', code: '000000' === code ? '111111' : '000000' });
    assert.equal((await api('/api/dashboard/settings/phone/verify', t1, 'POST', { phone: '09351234567', code })).status, 429);
  });

  test('addresses: normalised on save, field errors name the field, only the owner edits, at most ten', async () => {
    const saved = await ok(api('/api/shop/addresses', t1, 'POST', ADDRESS));
    assert.equal(saved.recipientPhone, '09351234567');
    assert.equal(saved.postalCode, '1234567890');
    assert.equal(saved.district, null);
    for (const [field, value] of [['province', 'آتلانتیس'], ['postalCode', '123'], ['recipientPhone', '123'], ['recipientName', ''], ['address', 'ا'.repeat(301)], ['city', 5]]) {
      const r = await api('/api/shop/addresses', t1, 'POST', { ...ADDRESS, [field]: value });
      assert.equal(r.status, 400, field);
      assert.deepEqual(r.json.data, { field });
    }
    const edited = await ok(api(`/api/shop/addresses/${saved.id}`, t1, 'PATCH', { ...ADDRESS, city: 'شمیران', unit: '۲' }));
    assert.equal(edited.city, 'شمیران');
    const t2 = await h.tokenFor(2);
    assert.equal((await api(`/api/shop/addresses/${saved.id}`, t2, 'PATCH', ADDRESS)).status, 404);
    assert.equal((await api(`/api/shop/addresses/${saved.id}`, t2, 'DELETE')).status, 404);
    for (let i = 1; i < 10; i++) await ok(api('/api/shop/addresses', t1, 'POST', ADDRESS));
    assert.equal((await api('/api/shop/addresses', t1, 'POST', ADDRESS)).status, 409);
    await ok(api(`/api/shop/addresses/${saved.id}`, t1, 'DELETE'));
    assert.equal((await ok(api('/api/app/shop/checkout?product=2'))).addresses.length, 9);
  });

  test('placing: the service\'s refusals in their order', async () => {
    const body = (over = {}) => ({ productId: 2, quantity: 1, addressId: 0, paymentMethod: 'WALLET', expectedTotal: 440000, ...over });
    assert.equal((await api('/api/shop/orders', t1, 'POST', body())).json.data.reason, 'phone_unverified');
    await verifyPhone();
    const { id: addressId } = await ok(api('/api/shop/addresses', t1, 'POST', ADDRESS));
    const cases = [
      [body(), 400, 'addressId'],
      [body({ addressId, productId: 99 }), 404, null],
      [body({ addressId, quantity: 4 }), 400, null],
      [body({ addressId, paymentMethod: 'CASH' }), 400, null],
      [body({ addressId, productId: 3, expectedTotal: 350000 }), 409, 'sold_out'],
      [body({ addressId, productId: 4, quantity: 3, expectedTotal: 630000 }), 409, 'sold_out'],
      [body({ addressId, expectedTotal: 439999 }), 409, 'price_changed'],
      [body({ addressId, productId: 1, quantity: 1, expectedTotal: 1450000 }), 409, 'insufficient_balance'],
    ];
    for (const [b, status, reason] of cases) {
      const r = await api('/api/shop/orders', t1, 'POST', b);
      assert.equal(r.status, status, JSON.stringify(b));
      if (reason) assert.equal(r.json.data.reason ?? r.json.data.field, reason);
    }
    await h.control('shop/products', { productId: 2, priceToman: 400000 });
    assert.equal((await api('/api/shop/orders', t1, 'POST', body({ addressId }))).json.data.reason, 'price_changed');
    const info = await ok(api('/api/app/shop/checkout?product=2'));
    const wallet = info.walletBalance;
    assert.equal(info.product.priceToman, 400000);
    const { orderId } = await ok(api('/api/shop/orders', t1, 'POST', body({ addressId, expectedTotal: 460000 })));
    const order = await ok(api(`/api/app/shop/orders/${orderId}`));
    assert.equal(order.status, 'PAID');
    assert.equal(order.totalToman, 460000);
    assert.equal(order.discountToman, 75000);
    assert.equal((await ok(api('/api/app/shop/checkout?product=2'))).walletBalance, wallet - 460000);
    assert.equal((await api(`/api/app/shop/orders/${orderId}`, await h.tokenFor(2))).status, 404, 'only the owner');
  });

  test('card to card: a hold, the receipt upload with its checks, review, and the receipt served only to its owner', async () => {
    await verifyPhone();
    const { id: addressId } = await ok(api('/api/shop/addresses', t1, 'POST', ADDRESS));
    const { orderId } = await ok(api('/api/shop/orders', t1, 'POST', { productId: 4, quantity: 2, addressId, paymentMethod: 'CARD_TO_CARD', expectedTotal: 440000 }));
    const order = await ok(api(`/api/app/shop/orders/${orderId}`));
    assert.equal(order.status, 'PENDING_PAYMENT');
    assert.equal(order.canSendReceipt, true);
    assert.ok(order.card.number.length === 16);
    const held = Date.parse(order.holdUntil) - Date.now();
    assert.ok(held > 29 * 60000 && held <= 30 * 60000);
    assert.equal((await ok(api('/api/app/shop/checkout?product=4'))).maxQty, 0, 'the stock is held');

    const path = `/api/shop/orders/${orderId}/receipt`;
    const receipt = (file, last4 = '1234', ref = '') => [['receipt', ...file], ['senderLast4', last4], ['trackingRef', ref]];
    const cases = [
      ['no file', [['senderLast4', ''], ['trackingRef', '']], 400, 'اول عکس'],
      ['a pdf', receipt([fakeFile('application/pdf', 100), 'r.pdf']), 400, 'فرمت'],
      ['a png that is a jpeg', receipt([fakeFile('image/png', 100, 'image/jpeg'), 'r.png']), 400, 'فرمت'],
      ['one byte over', receipt([fakeFile('image/jpeg', 5 * MiB + 1), 'r.jpg']), 400, 'حجم'],
      ['three digits', receipt([fakeFile('image/jpeg', 100), 'r.jpg'], '123'), 400, '۴ رقم'],
      ['a long reference', receipt([fakeFile('image/jpeg', 100), 'r.jpg'], '', 'x'.repeat(41)), 400, 'پیگیری'],
      ['exactly 5 MiB', receipt([fakeFile('image/jpeg', 5 * MiB), 'r.jpg'], '۱۲۳۴'), 200, null],
      ['a second one', receipt([fakeFile('image/jpeg', 100), 'r.jpg']), 409, 'فیش'],
    ];
    for (const [name, fields, status, text] of cases) {
      const r = await h.upload(path, t1, fields);
      assert.equal(r.status, status, name);
      if (text) assert.ok(r.json.message.includes(text), `${name}: ${r.json.message}`);
    }
    const review = await ok(api(`/api/app/shop/orders/${orderId}`));
    assert.equal(review.status, 'AWAITING_REVIEW');
    assert.equal(review.canSendReceipt, false);
    assert.equal(review.receipts[0].status, 'PENDING');

    const file = `/api/shop/receipts/${review.receipts[0].id}/file`;
    const mine = await fetch(h.origin + file, { headers: { Authorization: `Bearer ${t1}` } });
    assert.equal(mine.status, 200);
    assert.equal(mine.headers.get('content-type'), 'image/jpeg');
    assert.equal((await mine.arrayBuffer()).byteLength, 5 * MiB);
    assert.equal((await fetch(h.origin + file, { headers: { Authorization: `Bearer ${await h.tokenFor(2)}` } })).status, 404);
    assert.equal((await fetch(h.origin + file)).status, 401);

    const rejected = await h.control('shop/orders/state', { orderId, status: 'CANCELLED', rejectReason: 'مبلغ کم بود.' });
    assert.equal(rejected.receipts[0].status, 'REJECTED');
    assert.equal(rejected.canSendReceipt, true, 'a rejected receipt may be sent again');
    assert.equal((await ok(api('/api/app/shop/orders'))).find((o) => o.id === orderId).receiptRejected, true);
    assert.equal((await ok(api('/api/app/shop/checkout?product=4'))).maxQty, 2, 'the stock came back');
    await h.control('shop/products', { productId: 4, stock: 1 });
    assert.equal((await h.upload(path, t1, receipt([fakeFile('image/png', 300), 'r2.png']))).status, 409, 'sold out meanwhile');
    await h.control('shop/products', { productId: 4, stock: 2 });
    assert.equal((await h.upload(path, t1, receipt([fakeFile('image/png', 300), 'r2.png']))).status, 200);
    assert.equal((await ok(api('/api/app/shop/checkout?product=4'))).maxQty, 0, 'held again');
    await h.control('shop/orders/state', { orderId, status: 'PAID' });
    const paid = await ok(api(`/api/app/shop/orders/${orderId}`));
    assert.equal(paid.receipts[0].status, 'APPROVED');
    assert.ok(paid.paidAt && paid.refId);
  });

  test('a receipt is approved by itself after the review time', async () => {
    await h.control('shop/config', { reviewSeconds: 1 });
    // Order 3 of the demo is a cancelled card order whose receipt was rejected.
    assert.equal((await h.upload('/api/shop/orders/3/receipt', t1, [['receipt', fakeFile('image/webp', 50), 'r.webp']])).status, 200);
    await new Promise((r) => setTimeout(r, 1300));
    const order = await ok(api('/api/app/shop/orders/3'));
    assert.equal(order.status, 'PAID');
    assert.equal((await ok(api('/api/dashboard/notifications')))[0].type, 'SHOP_ORDER');
  });

  test('order states move by control, filling times, tracking and refunds', async () => {
    const moves = [
      ['PROCESSING', {}, (o) => o.shipment.processingAt !== null],
      ['SHIPPED', { trackingUrl: 'javascript:alert(1)' }, (o) => o.shipment.trackingCode && o.shipment.trackingUrl === 'javascript:alert(1)'],
      ['DELIVERED', {}, (o) => o.deliveredAt !== null],
    ];
    for (const [status, extra, check] of moves) {
      const o = await h.control('shop/orders/state', { orderId: 2, status, ...extra });
      assert.equal(o.status, status);
      assert.ok(check(o), status);
    }
    const wallet = (await ok(api('/api/app/shop/checkout?product=1'))).walletBalance;
    const refunded = await h.control('shop/orders/state', { orderId: 2, status: 'REFUNDED', cancelReason: 'ناقص بود.' });
    assert.equal(refunded.shipment.cancelReason, 'ناقص بود.');
    assert.equal((await ok(api('/api/app/shop/checkout?product=1'))).walletBalance, wallet + refunded.totalToman);
    assert.equal((await h.call('/__test/shop/orders/state', { method: 'POST', body: { orderId: 2, status: 'LOST' } })).status, 400);
  });

  test('the gateway: its own page pays with the link\'s token once, then sends the browser back', async () => {
    await verifyPhone();
    const { id: addressId } = await ok(api('/api/shop/addresses', t1, 'POST', ADDRESS));
    const placed = await ok(api('/api/shop/orders', t1, 'POST', { productId: 1, quantity: 1, addressId, paymentMethod: 'GATEWAY', expectedTotal: 1450000 }));
    const url = new URL(placed.redirectUrl);
    assert.equal(url.origin, h.origin);
    const token = url.searchParams.get('token');
    assert.equal((await h.call(`${url.pathname}?token=wrong`)).status, 404);
    const page = await h.call(url.pathname + url.search);
    assert.equal(page.status, 200);
    assert.match(page.text, /<form method="post"/);
    const post = (t) => fetch(h.origin + url.pathname, { method: 'POST', redirect: 'manual', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams({ token: t, action: 'pay' }) });
    assert.equal((await post('wrong')).status, 404);
    const paid = await post(token);
    assert.equal(paid.status, 303);
    assert.equal(paid.headers.get('location'), `/dashboard/orders/${placed.orderId}?payment=ok`);
    assert.equal((await h.call(paid.headers.get('location'))).status, 200);
    assert.equal((await post(token)).status, 404, 'the token works once');
    assert.equal((await ok(api(`/api/app/shop/orders/${placed.orderId}`))).status, 'PAID');
  });

  test('the demo orders show every kind of outcome', async () => {
    const orders = await ok(api('/api/app/shop/orders'));
    assert.deepEqual(Object.keys(orders[0]), ['id', 'product', 'quantity', 'createdAt', 'trackingCode', 'totalToman', 'status', 'paymentMethod', 'receiptRejected']);
    assert.deepEqual(orders.map((o) => o.status).sort(), ['CANCELLED', 'DELIVERED', 'REFUNDED', 'SHIPPED']);
    const shipped = await ok(api(`/api/app/shop/orders/${orders.find((o) => o.status === 'SHIPPED').id}`));
    assert.ok(shipped.shipment.trackingUrl.startsWith(`${h.origin}/tracking/`));
    const r = await fetch(`${h.origin}/api/shop/receipts/${shipped.receipts[0].id}/file`, { headers: { Authorization: `Bearer ${t1}` } });
    assert.deepEqual([...new Uint8Array(await r.arrayBuffer()).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  });
});
