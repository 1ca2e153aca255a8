import { describe, expect, it } from "vitest";
import { orderNotices } from "./orders/OrderScreen";
import { orderBadge, orderFigures, priceLines, progressSteps } from "./orderWords";
import { orderFixture as order } from "./fixtures";

describe("price lines", () => {
  it.each([
    [
      "an unpaid discounted order with shipping",
      order(),
      [
        ["قیمت (۲ عدد)", "۹۵۰٬۰۰۰ تومان"],
        ["تخفیف (۲۰٪)", "۱۹۰٬۰۰۰− تومان"],
        ["هزینهٔ ارسال", "۶۰٬۰۰۰ تومان"],
        ["مبلغ سفارش", "۸۲۰٬۰۰۰ تومان"],
      ],
    ],
    [
      "a paid order shipped free without a discount",
      order({
        status: "PAID",
        quantity: 1,
        unitPriceToman: 1_450_000,
        discountToman: 0,
        discountPercent: 0,
        shippingToman: 0,
        totalToman: 1_450_000,
      }),
      [
        ["قیمت (۱ عدد)", "۱٬۴۵۰٬۰۰۰ تومان"],
        ["هزینهٔ ارسال", "رایگان"],
        ["جمع پرداختی", "۱٬۴۵۰٬۰۰۰ تومان"],
      ],
    ],
    ["an order under review", order({ status: "AWAITING_REVIEW" }), null],
  ])("%s", (_, o, expected) => {
    const lines = priceLines(orderFigures(o)).map((l) => [l.label, l.value]);
    if (expected) expect(lines).toEqual(expected);
    else expect(lines.at(-1)?.[0]).toBe("مبلغ سفارش");
  });
});

describe("order badge", () => {
  it.each([
    ["CANCELLED", "CARD_TO_CARD", true, "فیش رد شد"],
    ["PENDING_PAYMENT", "CARD_TO_CARD", false, "منتظر فیش واریز"],
    ["PENDING_PAYMENT", "GATEWAY", false, "در انتظار پرداخت"],
    ["DELIVERED", "WALLET", false, "تحویل شده"],
    ["LOST_IN_SPACE", "WALLET", false, "LOST_IN_SPACE"],
  ])("%s by %s, rejected %j: %s", (status, method, rejected, text) => {
    expect(orderBadge(status, method, rejected).text).toBe(text);
  });
});

describe("progress steps", () => {
  it.each([
    ["DELIVERED", ["done", "done", "done", "current"]],
    ["PAID", ["current", "waiting", "waiting", "waiting"]],
    ["SHIPPED", ["done", "done", "current", "waiting"]],
  ] as const)("%s", (status, states) => {
    expect(progressSteps(order({ status })).map((s) => s.state)).toEqual(states);
  });
});

describe("order notices", () => {
  const rejected = order({
    status: "CANCELLED",
    receipts: [{ id: 3, status: "REJECTED", rejectReason: null, createdAt: "2025-01-01T11:00:00Z" }],
  });
  it.each([
    [
      "a card order waiting for its receipt",
      order(),
      false,
      ["یه قدم مونده: مبلغ رو کارت به کارت کن و عکس فیش رو همینجا بفرست تا سفارشت ثبت بشه."],
    ],
    [
      "a rejected receipt without a reason that may be sent again",
      rejected,
      false,
      ["فیشت تأیید نشد. دلیل: «—». اگه واریز درست انجام شده، فیش درست و خوانا رو دوباره بفرست."],
    ],
    [
      "a card order whose time ran out",
      order({ status: "CANCELLED", canSendReceipt: false }),
      false,
      ["مهلت پرداخت این سفارش تموم شد. اگه مبلغی واریز کردی، به پشتیبانی پیام بده."],
    ],
    [
      "a gateway payment that failed",
      order({ status: "CANCELLED", paymentMethod: "GATEWAY", card: null }),
      false,
      ["پرداخت انجام نشد و سفارش ثبت نشد. اگه پولی کسر شده، تا ۷۲ ساعت توسط بانک برمیگرده."],
    ],
  ])("%s", (_, o, sent, texts) => {
    expect(orderNotices(o, sent).map((n) => n.text)).toEqual(texts);
  });

  it("greets a receipt sent from the screen only", () => {
    const review = order({ status: "AWAITING_REVIEW", canSendReceipt: false });
    expect(orderNotices(review, true)[0].text.startsWith("فیشت رسید! سفارشت در انتظار")).toBe(true);
    expect(orderNotices(review, false)[0].text.startsWith("سفارشت در انتظار")).toBe(true);
  });
});
