// The shop against the project's stand-in web service: catalogue, product, checkout with phone verification and a
// new address, a card-to-card order with its receipt, sold-out and changed prices, and tracking links.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { keepSettledScreen, installFakeShell, shellCalls } from "./harness";
import { standinAvailable, standinSuite } from "./standin";

const available = standinAvailable();
if (!available) console.log("shop tests not run: no stand-in with its test certificate authority beside ui/");

// The smallest PNG: the stand-in checks a receipt's first bytes against its type.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

const persianToAscii = (s: string) => s.replace(/[۰-۹]/g, (d) => String(d.charCodeAt(0) - 0x6f0));

describe.skipIf(!available)("the shop against the stand-in", () => {
  const suite = standinSuite("e2e-shop-dist");

  async function openAs(userId: number, beforeLoad?: (p: Page) => Promise<unknown>): Promise<Page> {
    await suite.standin.control("reset");
    const { token } = (await suite.standin.control("token", { userId })) as { token: string };
    const page = await suite.browser.newPage({ viewport: { width: 1320, height: 900 } });
    await installFakeShell(page, { token });
    await beforeLoad?.(page);
    await page.goto(suite.pages.url + "/index.html");
    await page.getByRole("navigation").getByRole("button", { name: "فروشگاه" }).click();
    await page.getByRole("heading", { name: "محصولات دوتا ۲" }).waitFor();
    return page;
  }

  async function shot(page: Page, name: string) {
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
    await keepSettledScreen(page, name);
  }

  // the longest walk of the browser tests: two minutes on a busy machine
  it(
    "buys with a new phone and address by card, sends the receipt and follows the order",
    { timeout: 120_000 },
    async () => {
      const page = await openAs(1, (p) => p.clock.install());
      await suite.standin.control("shop/config", { reviewSeconds: 0 });
      await page.getByText("ناموجود", { exact: true }).waitFor();
      await shot(page, "shop-catalogue.png");

      await page.getByRole("button", { name: /فیگور پاج/ }).click();
      await page.getByRole("heading", { name: "فیگور پاج", level: 1 }).waitFor();
      // the description's light markup as elements: a heading and a list
      await page.getByRole("heading", { name: "ساخت", level: 4 }).waitFor();
      expect(await page.getByRole("listitem").filter({ hasText: "پایهٔ چوبی" }).count()).toBeGreaterThan(0);
      await page.getByRole("button", { name: "زیاد کردن" }).click();
      await shot(page, "shop-product.png");
      await page.getByRole("button", { name: "ادامه خرید" }).click();

      await page.getByRole("heading", { name: "تکمیل خرید" }).waitFor();
      await page.getByText("اول شماره موبایلت رو تایید کن.").waitFor();
      await page.getByRole("textbox", { name: "شماره موبایل" }).fill("۰۹۳۵ ۱۱۱ ۲۲۳۳");
      await page.getByRole("button", { name: "ارسال کد تایید" }).click();
      await page.getByText("کد ۶ رقمی که به").waitFor();
      const { code } = (await suite.standin.control("shop/phone-code?userId=1", undefined, "GET")) as { code: string };
      await page.getByRole("textbox", { name: "کد تایید" }).fill(code);
      await page.getByRole("button", { name: "تایید کد" }).click();
      await page.getByText("تایید شده", { exact: true }).waitFor();

      // no saved address: the new-address form is open, with the verified number for the recipient
      const form = page.locator("form");
      expect(await form.getByLabel("موبایل گیرنده", { exact: true }).inputValue()).toBe("09351112233");
      await form.getByLabel("نام و نام خانوادگی گیرنده", { exact: true }).fill("آرش کریمی");
      await form.getByLabel("استان", { exact: true }).selectOption("تهران");
      await form.getByLabel("شهر", { exact: true }).fill("تهران");
      await form.getByLabel("آدرس کامل (خیابان، کوچه، …)", { exact: true }).fill("خیابان ولیعصر، کوچهٔ ۵");
      await form.getByLabel("پلاک", { exact: true }).fill("۷");
      await form.getByLabel("کد پستی ۱۰ رقمی", { exact: true }).fill("12345");
      await form.getByRole("button", { name: "ذخیرهٔ آدرس" }).click();
      // the service refuses the postal code; the field is outlined and the values stay
      await form.getByText("کد پستی باید ۱۰ رقم باشه.").waitFor();
      expect(await form.getByLabel("کد پستی ۱۰ رقمی", { exact: true }).getAttribute("aria-invalid")).toBe("true");
      await shot(page, "shop-checkout-address.png");
      await form.getByLabel("کد پستی ۱۰ رقمی", { exact: true }).fill("1234567890");
      await form.getByRole("button", { name: "ذخیرهٔ آدرس" }).click();
      await page.getByRole("radio", { name: /آرش کریمی/ }).waitFor();
      expect(await page.getByRole("radio", { name: /آرش کریمی/ }).getAttribute("aria-checked")).toBe("true");

      // 2 × 1,450,000 ships free; the wallet (1,200,000) is short, so card-to-card is in force
      await page.getByText("موجودی کافی نیست (۱٬۲۰۰٬۰۰۰ تومان)").waitFor();
      await page.getByText("دکمهٔ «ثبت سفارش» رو بزن تا محصول تا ۳۰ دقیقه برات نگه داشته بشه.").waitFor();
      await shot(page, "shop-checkout.png");
      await page.getByRole("button", { name: "ثبت سفارش و ارسال فیش — ۲٬۹۰۰٬۰۰۰ تومان" }).click();

      await page.getByText("یه قدم مونده: مبلغ رو کارت به کارت کن").waitFor();
      await expect.poll(() => page.getByTestId("hold-countdown").textContent()).toMatch(/^(۳۰:۰۰|۲۹:[۰-۵][۰-۹])$/);
      await page.getByText("منتظر فیش واریز").waitFor();
      const orderId = Number(persianToAscii((await page.getByText(/^سفارش #/).textContent())!.match(/#([۰-۹]+)/)![1]));
      // the amounts to transfer can be selected and copied by hand
      for (const id of ["amount", "amount-rials"]) {
        expect(await page.getByTestId(id).evaluate((el) => getComputedStyle(el).userSelect)).toBe("text");
      }
      await shot(page, "shop-order-pending.png");

      await page.getByTestId("receipt-file").setInputFiles({ name: "fish.png", mimeType: "image/png", buffer: PNG });
      await page.getByRole("img", { name: "پیشنمایش فیش" }).waitFor();
      await page.getByLabel("۴ رقم آخر کارتت (اختیاری)").fill("4321");
      await page.getByRole("button", { name: "ارسال فیش برای تأیید" }).click();
      await page.getByText("فیشت رسید! سفارشت در انتظار تأیید ادمینه.", { exact: false }).waitFor();
      const receipt = page.getByRole("img", { name: "فیش واریز" });
      await receipt.waitFor();
      expect(await receipt.getAttribute("src")).toMatch(/^blob:/);
      expect(await receipt.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(1);
      await shot(page, "shop-order-review.png");

      // the admin approves; the screen reads the order again within a minute
      await suite.standin.control("shop/orders/state", { orderId, status: "PAID" });
      await page.clock.runFor(61_000);
      await page.getByRole("list", { name: "روند سفارش" }).waitFor();
      expect(await page.getByText("فیشت رسید!").count()).toBe(0);
      await page.getByText("این محصول بعد از سفارش ساخته و رنگآمیزی میشه؛ ظرف ۷ روز کاری ارسال میشه.").waitFor();
      await page.getByText("جمع پرداختی").waitFor();
      await shot(page, "shop-order-paid.png");

      await page.getByRole("button", { name: "سفارشهای من" }).click();
      await page.getByRole("heading", { name: "سفارشهای من" }).waitFor();
      await page.getByText("فیش رد شد").waitFor();
      await shot(page, "shop-orders.png");
      await page.close();
    },
  );

  it("keeps sold-out products from being bought and renews the checkout after a price change", async () => {
    const page = await openAs(3);
    await page.getByRole("button", { name: /ماگ رادیانت و دایر/ }).click();
    await page.getByText("فعلاً ناموجوده.").waitFor();
    expect(await page.getByRole("button", { name: "ادامه خرید" }).count()).toBe(0);
    await shot(page, "shop-product-sold-out.png");

    await page.getByRole("main").getByRole("button", { name: "فروشگاه" }).click();
    await page.getByRole("button", { name: /جاکلیدی کوریر/ }).click();
    await page.getByRole("button", { name: "زیاد کردن" }).click();
    await page.getByRole("button", { name: "ادامه خرید" }).click();
    // a verified phone and a saved address: straight to paying from the wallet
    await page.getByRole("button", { name: "پرداخت ۴۴۰٬۰۰۰ تومان" }).waitFor();
    await page.getByText("ارسال برای خریدهای بالای ۱٬۰۰۰٬۰۰۰ تومان رایگانه.").waitFor();

    await suite.standin.control("shop/products", { productId: 4, priceToman: 200_000 });
    await page.getByRole("button", { name: "پرداخت ۴۴۰٬۰۰۰ تومان" }).click();
    await page.getByText("قیمت یا هزینهٔ ارسال عوض شده؛ مبلغ تازه رو ببین و دوباره ثبت کن.").first().waitFor();
    await page.getByRole("button", { name: "پرداخت ۴۶۰٬۰۰۰ تومان" }).waitFor();

    // the price moves again while someone else buys one of the two: the quantity follows what is left
    await suite.standin.control("shop/products", { productId: 4, stock: 1 });
    await suite.standin.control("script", {
      path: "/api/shop/orders",
      method: "POST",
      status: 409,
      body: {
        status: "error",
        message: "قیمت یا هزینهٔ ارسال عوض شده؛ مبلغ تازه رو ببین و دوباره ثبت کن.",
        data: { reason: "price_changed" },
      },
    });
    await page.getByRole("button", { name: "پرداخت ۴۶۰٬۰۰۰ تومان" }).click();
    await page.getByRole("button", { name: "پرداخت ۲۶۰٬۰۰۰ تومان" }).waitFor();
    const summary = page.getByRole("complementary", { name: "خلاصهٔ سفارش" });
    await summary.getByText("قیمت (۱ عدد)").waitFor();
    expect(await summary.getByRole("button", { name: "زیاد کردن" }).isDisabled()).toBe(true);
    await shot(page, "shop-checkout-price-changed.png");

    // sold out while the screen is open: the service refuses; opened again the checkout says so
    await suite.standin.control("shop/products", { productId: 4, stock: 0 });
    await page.getByRole("button", { name: "پرداخت ۲۶۰٬۰۰۰ تومان" }).click();
    await page.getByText("این محصول همین الان تموم شد.").first().waitFor();
    await page.getByRole("main").getByRole("button", { name: "محصول" }).click();
    await page.getByText("فعلاً ناموجوده.").waitFor();
    await page.getByRole("main").getByRole("button", { name: "فروشگاه" }).click();
    await page.getByRole("button", { name: /آویز ایجیس/ }).click();
    await page.getByRole("button", { name: "ادامه خرید" }).click();

    // the gateway's page opens in the system browser and the order screen follows
    await page.getByRole("radio", { name: /درگاه بانکی/ }).click();
    await page.getByRole("button", { name: "پرداخت ۴۴۰٬۰۰۰ تومان" }).click();
    await page.getByText("در انتظار پرداخت").waitFor();
    const opened = (await shellCalls(page, "plugin:opener|open_url")).map(([, a]) => String(a.url));
    expect(opened).toHaveLength(1);
    expect(opened[0].startsWith(suite.standin.origin + "/pay/")).toBe(true);
    await page.close();
  });

  it("offers a web tracking link only; a javascript: link is neither shown nor opened", async () => {
    await suite.standin.control("reset");
    const page = await openAs(1);
    let dialogs = 0;
    page.on("dialog", (d) => {
      dialogs += 1;
      void d.dismiss();
    });
    await suite.standin.control("shop/orders/state", {
      orderId: 2,
      status: "SHIPPED",
      trackingCode: "9988776655",
      trackingUrl: "javascript:alert(document.domain)",
    });
    await page.getByRole("button", { name: "سفارشهای من" }).click();
    await page.getByRole("button", { name: /کد رهگیری 9988776655/ }).click();
    await page.getByText("9988776655", { exact: true }).waitFor();
    await page.getByRole("button", { name: "کپی کد" }).waitFor();
    expect(await page.getByRole("button", { name: "رهگیری در سایت پست" }).count()).toBe(0);
    expect(await page.locator("a").count()).toBe(0);
    expect(await page.content()).not.toContain("javascript:");
    await shot(page, "shop-order-tracking-refused.png");

    await suite.standin.control("shop/orders/state", {
      orderId: 2,
      status: "SHIPPED",
      trackingUrl: "https://tracking.post.ir/?code=9988776655",
    });
    await page.getByRole("button", { name: "سفارشهای من" }).click();
    await page.getByRole("button", { name: /کد رهگیری 9988776655/ }).click();
    await page.getByRole("button", { name: "رهگیری در سایت پست" }).click();
    await expect
      .poll(async () => (await shellCalls(page, "plugin:opener|open_url")).map(([, a]) => a.url))
      .toEqual(["https://tracking.post.ir/?code=9988776655"]);
    await shot(page, "shop-order-shipped.png");
    expect(dialogs).toBe(0);
    await page.close();
  });
});
