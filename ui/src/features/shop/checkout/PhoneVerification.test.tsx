// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../shared/platform/api";
import { PhoneVerification } from "./PhoneVerification";
import { button, click, hasButton, mount, typeInto, type Mounted } from "../testing";

const requests = vi.hoisted(() => ({ shop: vi.fn() }));
vi.mock("../requests", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../requests")>()),
  shopRequest: requests.shop,
}));

let mounted: Mounted;
const input = (label: string) => mounted.el.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`);
const bodies = () => requests.shop.mock.calls.map(([path, o]) => [path, o.body]);

beforeEach(() => {
  requests.shop.mockReset();
});
afterEach(() => mounted.unmount());

describe("PhoneVerification", () => {
  it("asks no password for the account's own number written another way", async () => {
    requests.shop.mockResolvedValue({ phone: "09121234567", verified: false, resendIn: 60 });
    const onVerified = vi.fn();
    mounted = mount(<PhoneVerification accountPhone="09121234567" verified={false} onVerified={onVerified} />);
    expect(mounted.el.textContent).toContain("این شماره روی حسابت هست ولی هنوز تایید نشده");
    typeInto(input("شماره موبایل")!, "+98 912 123 ۴۵۶۷");
    expect(input("رمز حساب")).toBeNull();
    await click(button(mounted.el, "ارسال کد تایید"));
    expect(bodies()).toEqual([["/api/dashboard/settings/phone", { phone: "+98 912 123 ۴۵۶۷" }]]);
    expect(mounted.el.textContent).toContain("کد ۶ رقمی که به ۰۹۱۲۱۲۳۴۵۶۷ پیامک شد رو وارد کن.");
  });

  it("sends the password for a change only, and forgets it once the new number is verified", async () => {
    const onVerified = vi.fn();
    mounted = mount(<PhoneVerification accountPhone="09121234567" verified={true} onVerified={onVerified} />);
    await click(button(mounted.el, "تغییر شماره"));
    typeInto(input("شماره موبایل")!, "09351234567");
    expect(button(mounted.el, "ارسال کد تایید").disabled).toBe(true);
    typeInto(input("رمز حساب")!, "hunter2");

    requests.shop.mockResolvedValueOnce({ phone: "09351234567", verified: false });
    await click(button(mounted.el, "ارسال کد تایید"));
    // without a resend time the wait is two minutes
    expect(mounted.el.textContent).toContain("ارسال دوباره تا ۲:۰۰");
    typeInto(input("کد تایید")!, "12345");
    expect(button(mounted.el, "تایید کد").disabled).toBe(true);
    typeInto(input("کد تایید")!, "123456");
    requests.shop.mockResolvedValueOnce({ phone: "09351234567", verified: true });
    await click(button(mounted.el, "تایید کد"));

    expect(bodies()).toEqual([
      ["/api/dashboard/settings/phone", { phone: "09351234567", password: "hunter2" }],
      ["/api/dashboard/settings/phone/verify", { phone: "09351234567", code: "123456" }],
    ]);
    expect(onVerified).toHaveBeenCalledWith("09351234567");
    // the account's number is now the new one; changing again starts without the old password
    mounted.root.render(<PhoneVerification accountPhone="09351234567" verified={true} onVerified={onVerified} />);
    await click(button(mounted.el, "تغییر شماره"));
    typeInto(input("شماره موبایل")!, "09901234567");
    expect(input("رمز حساب")!.value).toBe("");
  });

  it("forgets the password when the change is given up", async () => {
    mounted = mount(<PhoneVerification accountPhone="09121234567" verified={true} onVerified={() => {}} />);
    await click(button(mounted.el, "تغییر شماره"));
    typeInto(input("شماره موبایل")!, "09351234567");
    typeInto(input("رمز حساب")!, "hunter2");
    await click(button(mounted.el, "انصراف"));
    await click(button(mounted.el, "تغییر شماره"));
    typeInto(input("شماره موبایل")!, "09351234567");
    expect(input("رمز حساب")!.value).toBe("");
  });

  it("skips the code when the service says the number is verified already", async () => {
    requests.shop.mockResolvedValue({ phone: "09121234567", verified: true, resendIn: 0 });
    const onVerified = vi.fn();
    mounted = mount(<PhoneVerification accountPhone={null} verified={false} onVerified={onVerified} />);
    typeInto(input("شماره موبایل")!, "09121234567");
    await click(button(mounted.el, "ارسال کد تایید"));
    expect(onVerified).toHaveBeenCalledWith("09121234567");
    expect(input("کد تایید")).toBeNull();
  });

  it("holds the button for the wait the service names when asked too soon", async () => {
    vi.useFakeTimers();
    try {
      const tooSoon = new ApiError("کد قبلی تازه رفته؛ کمی صبر کن و دوباره بخواه.", 429, { retryAfter: 42 });
      requests.shop.mockImplementation(async () => {
        throw tooSoon;
      });
      mounted = mount(<PhoneVerification accountPhone={null} verified={false} onVerified={() => {}} />);
      typeInto(input("شماره موبایل")!, "09121234567");
      await click(button(mounted.el, "ارسال کد تایید"));
      expect(mounted.el.textContent).toContain("کد قبلی تازه رفته؛ کمی صبر کن و دوباره بخواه.");
      expect(button(mounted.el, "صبر کن ۰:۴۲").disabled).toBe(true);
      for (let i = 0; i < 42; i++) await act(() => vi.advanceTimersByTimeAsync(1_000));
      expect(hasButton(mounted.el, "ارسال کد تایید")).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
