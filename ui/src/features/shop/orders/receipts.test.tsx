// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, setApiToken } from "../../../shared/platform/api";
import { ReceiptPicture, TEXT_RECEIPT_PICTURE_FAILED } from "../pieces/ReceiptPicture";
import { ReceiptUpload } from "./ReceiptUpload";
import { button, chooseFile, click, deferred, flush, mount, type Mounted } from "../testing";

const requests = vi.hoisted(() => ({ shop: vi.fn() }));
vi.mock("../requests", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../requests")>()),
  shopRequest: requests.shop,
}));

let created: string[];
let revoked: string[];
let mounted: Mounted | undefined;

beforeEach(() => {
  created = [];
  revoked = [];
  let n = 0;
  URL.createObjectURL = vi.fn(() => {
    const url = `blob:test/${++n}`;
    created.push(url);
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  requests.shop.mockReset();
});

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.unstubAllGlobals();
  setApiToken(null);
});

describe("ReceiptPicture", () => {
  it("fetches from the service with the token in the request only, shows a blob picture and frees it", async () => {
    setApiToken("secret-token");
    const fetchMock = vi.fn(async () => new Response("png", { status: 200, headers: { "Content-Type": "image/png" } }));
    vi.stubGlobal("fetch", fetchMock);
    mounted = mount(<ReceiptPicture receiptId={41} />);
    await flush();

    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/^https:\/\/[^/]+\/api\/shop\/receipts\/41\/file$/);
    expect(init.headers).toEqual({ Authorization: "Bearer secret-token" });
    expect(init.redirect).toBe("error");
    expect(init.credentials).toBe("omit");
    const img = mounted.el.querySelector("img")!;
    expect(img.alt).toBe("فیش واریز");
    expect(img.getAttribute("src")).toBe(created[0]);
    expect(img.getAttribute("src")).not.toContain("secret-token");

    mounted.unmount();
    mounted = undefined;
    expect(revoked).toEqual(created);
  });

  it.each([
    ["a refused answer", async () => new Response("no", { status: 404 })],
    [
      "an unreachable service",
      async () => {
        throw new TypeError("failed to fetch");
      },
    ],
  ])("says the picture did not open after %s", async (_, answer) => {
    vi.stubGlobal("fetch", vi.fn(answer));
    mounted = mount(<ReceiptPicture receiptId={41} />);
    await flush();
    expect(mounted.el.textContent).toBe(TEXT_RECEIPT_PICTURE_FAILED);
    expect(created).toEqual([]);
  });

  it("fetches nothing for an id that is not a whole number", async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    mounted = mount(<ReceiptPicture receiptId={"../../auth/me" as unknown as number} />);
    await flush();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(mounted.el.textContent).toBe(TEXT_RECEIPT_PICTURE_FAILED);
  });

  it("aborts the fetch when it goes before the answer", async () => {
    let signal: AbortSignal | undefined;
    vi.stubGlobal(
      "fetch",
      vi.fn((_url: string, init: RequestInit) => {
        signal = init.signal ?? undefined;
        return new Promise(() => {});
      }),
    );
    mounted = mount(<ReceiptPicture receiptId={5} />);
    mounted.unmount();
    mounted = undefined;
    expect(signal?.aborted).toBe(true);
  });
});

describe("ReceiptUpload", () => {
  const card = { number: "6037991234567890", holder: "فروشگاه" };

  const png = () => new File([new Uint8Array(10)], "fish.png", { type: "image/png" });

  it("leaves its sending state once the order was read again, also when that read failed", async () => {
    const post = deferred<unknown>();
    const reread = deferred();
    requests.shop.mockReturnValue(post.promise);
    const onSent = vi.fn(() => reread.promise);
    mounted = mount(<ReceiptUpload orderId={9} amount={820_000} card={card} holdUntil={null} onSent={onSent} />);
    chooseFile(mounted.el, png());
    await click(button(mounted.el, "ارسال فیش برای تأیید"));

    const [path, options] = requests.shop.mock.calls[0];
    expect(path).toBe("/api/shop/orders/9/receipt");
    expect((options.body as FormData).get("receipt")).toBeInstanceOf(File);
    expect(button(mounted.el, "در حال ارسال…").disabled).toBe(true);

    await act(async () => post.resolve({ receiptId: 1 }));
    expect(onSent).toHaveBeenCalledTimes(1);
    expect(button(mounted.el, "در حال ارسال…").disabled).toBe(true);

    await act(async () => reread.resolve());
    expect(button(mounted.el, "ارسال فیش برای تأیید").disabled).toBe(false);
  });

  it("keeps the picture and shows the service's message when sending fails", async () => {
    requests.shop.mockRejectedValue(new ApiError("فرمت فایل مجاز نیست؛ فقط عکس JPG، PNG یا WEBP.", 400));
    const onSent = vi.fn(async () => {});
    mounted = mount(<ReceiptUpload orderId={9} amount={820_000} card={card} holdUntil={null} onSent={onSent} />);
    chooseFile(mounted.el, png());
    await click(button(mounted.el, "ارسال فیش برای تأیید"));
    expect(mounted.el.querySelector('[role="alert"]')?.textContent).toBe(
      "فرمت فایل مجاز نیست؛ فقط عکس JPG، PNG یا WEBP.",
    );
    expect(mounted.el.querySelector('img[alt="پیشنمایش فیش"]')).not.toBeNull();
    expect(button(mounted.el, "ارسال فیش برای تأیید").disabled).toBe(false);
    expect(onSent).not.toHaveBeenCalled();
  });

  it("refuses a picture that is too large before sending and frees a replaced preview", async () => {
    mounted = mount(<ReceiptUpload orderId={9} amount={1} card={card} holdUntil={null} onSent={async () => {}} />);
    const big = new File([new Uint8Array(6 * 1024 * 1024)], "big.png", { type: "image/png" });
    chooseFile(mounted.el, big);
    expect(mounted.el.querySelector('[role="alert"]')?.textContent).toBe("حجم عکس فیش نباید بیشتر از ۵ مگابایت باشه.");
    expect(mounted.el.querySelector("img")).toBeNull();

    chooseFile(mounted.el, png());
    await click(mounted.el.querySelector<HTMLButtonElement>('button[aria-label="حذف عکس"]')!);
    expect(created).toHaveLength(1);
    expect(revoked).toEqual(created);
  });
});
