import { describe, expect, it } from "vitest";
import { addressLine, formatCountdown, formatToman, webUrl } from "./format";
import { maxQuantity, isPurchasable } from "./products";
import {
  MAX_RECEIPT_BYTES,
  receiptFileError,
  receiptFileUrl,
  TEXT_RECEIPT_SIZE,
  TEXT_RECEIPT_TYPE,
} from "./orders/receipt";

describe("webUrl", () => {
  it.each([
    ["https://post.ir/track?c=1", "https://post.ir/track?c=1"],
    ["http://post.ir/t", "http://post.ir/t"],
    ["javascript:alert(1)", undefined],
    [" JavaScript:alert(1)", undefined],
    ["data:text/html,<b>x</b>", undefined],
    ["file:///etc/passwd", undefined],
    ["varkolin://open?link=/shop", undefined],
    ["/tracking/123", undefined],
    ["", undefined],
    [null, undefined],
  ])("%j → %j", (url, out) => {
    expect(webUrl(url)).toBe(out);
  });
});

describe("shop formats", () => {
  it("writes amounts, countdowns and address lines", () => {
    expect(formatToman(1_450_000)).toBe("۱٬۴۵۰٬۰۰۰ تومان");
    expect(formatCountdown(1799)).toBe("۲۹:۵۹");
    expect(formatCountdown(-5)).toBe("۰:۰۰");
    const parts = { province: "تهران", city: "تهران", district: null, address: "آزادی", plaque: "۱۲", unit: null };
    expect(addressLine(parts)).toBe("تهران، تهران، آزادی، پلاک ۱۲");
    expect(addressLine({ ...parts, district: "ونک", unit: "۳" })).toBe("تهران، تهران، ونک، آزادی، پلاک ۱۲، واحد ۳");
  });
});

describe("quantities", () => {
  it.each([
    [2, 3, 2],
    [null, 3, 3],
    [5, 0, 1],
    [0, 3, 1],
  ])("stock %j with at most %i a order: %i", (stock, cap, max) => {
    expect(maxQuantity(stock, cap)).toBe(max);
  });

  it.each([
    [{ priceToman: null, stock: 5 }, false],
    [{ priceToman: 100, stock: 0 }, false],
    [{ priceToman: 100, stock: null }, true],
    [{ priceToman: 100, stock: 1 }, true],
  ])("%o purchasable: %j", (p, yes) => {
    expect(isPurchasable(p)).toBe(yes);
  });
});

describe("receipt pictures", () => {
  it.each([
    [{ type: "image/png", size: MAX_RECEIPT_BYTES }, null],
    [{ type: "image/jpeg", size: 1 }, null],
    [{ type: "image/webp", size: 1000 }, null],
    [{ type: "image/png", size: MAX_RECEIPT_BYTES + 1 }, TEXT_RECEIPT_SIZE],
    [{ type: "image/jpeg", size: 6 * 1024 * 1024 }, TEXT_RECEIPT_SIZE],
    [{ type: "image/gif", size: 10 }, TEXT_RECEIPT_TYPE],
    [{ type: "application/pdf", size: 10 }, TEXT_RECEIPT_TYPE],
    [{ type: "", size: 10 }, TEXT_RECEIPT_TYPE],
  ])("%o → %j", (file, error) => {
    expect(receiptFileError(file)).toBe(error);
  });

  it.each([7, 0, -1, 1.5, Number.NaN, "7", "../../auth/me", "7?x=1", null])(
    "makes a picture address only from a positive whole id: %j",
    (id) => {
      const url = receiptFileUrl(id);
      if (id === 7) expect(url).toMatch(/^https:\/\/[^/]+\/api\/shop\/receipts\/7\/file$/);
      else expect(url).toBeUndefined();
    },
  );
});
