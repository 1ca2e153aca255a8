// Step one of the checkout: a mobile number verified with a code sent by text message. The account password a
// change of number needs lives only in this form and is cleared once the number is verified or the form is left.
import { CircleCheck } from "lucide-react";
import { useEffect, useState } from "react";
import { toPersianDigits } from "../../../shared/text/format";
import { Button } from "../../../shared/ui/Button";
import { CODE_LENGTH, DEFAULT_RESEND_SECONDS, isPhoneChange, MOBILE_EXAMPLE, normalizeMobile } from "./checkout";
import { formatCountdown } from "../format";
import { ERROR_LINE, FIELD } from "../pieces/fields";
import { errorField, failureText, shopRequest } from "../requests";
import type { PhoneState } from "../types";

export const PHONE_PATH = "/api/dashboard/settings/phone";
const TICK_MS = 1_000;

type Mode = "enter" | "code" | "done";

interface PhoneVerificationProps {
  accountPhone: string | null;
  verified: boolean;
  onVerified: (phone: string) => void;
}

export function PhoneVerification({ accountPhone, verified, onVerified }: PhoneVerificationProps) {
  const [mode, setMode] = useState<Mode>(accountPhone && verified ? "done" : "enter");
  const [number, setNumber] = useState(accountPhone ?? "");
  const [password, setPassword] = useState("");
  const [target, setTarget] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [countdown, setCountdown] = useState(0);

  useEffect(() => {
    if (countdown <= 0) return;
    const timer = setTimeout(() => setCountdown((c) => Math.max(0, c - 1)), TICK_MS);
    return () => clearTimeout(timer);
  }, [countdown]);

  const finish = (phone: string) => {
    setPassword("");
    setMode("done");
    onVerified(phone);
  };

  const askCode = async (phone: string) => {
    const change = isPhoneChange(accountPhone, phone);
    setError(null);
    setBusy(true);
    try {
      const answer = await shopRequest<PhoneState>(PHONE_PATH, {
        method: "POST",
        body: change ? { phone, password } : { phone },
      });
      const sentTo = answer?.phone || phone;
      setTarget(sentTo);
      if (answer?.verified) {
        finish(sentTo);
      } else {
        setCode("");
        setCountdown(typeof answer?.resendIn === "number" ? answer.resendIn : DEFAULT_RESEND_SECONDS);
        setMode("code");
      }
    } catch (e) {
      setError(failureText(e));
      const retryAfter = errorField(e, "retryAfter");
      if (typeof retryAfter === "number" && Number.isFinite(retryAfter)) setCountdown(Math.max(0, retryAfter));
    } finally {
      setBusy(false);
    }
  };

  const confirm = async () => {
    setError(null);
    setBusy(true);
    try {
      await shopRequest(PHONE_PATH + "/verify", { method: "POST", body: { phone: target, code: code.trim() } });
      finish(target);
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  const errorLine = error && (
    <p role="alert" className={ERROR_LINE}>
      {error}
    </p>
  );

  if (mode === "done" && accountPhone) {
    return (
      <div className="flex flex-wrap items-center gap-3">
        <CircleCheck size={20} className="text-success" aria-hidden />
        <span dir="ltr" className="text-[15px] font-bold">
          {toPersianDigits(accountPhone)}
        </span>
        <span className="rounded-full bg-success/15 px-2 py-0.5 text-[11px] font-semibold text-success">تایید شده</span>
        <Button
          variant="ghost"
          size="sm"
          onClick={() => {
            setNumber("");
            setError(null);
            setMode("enter");
          }}
        >
          تغییر شماره
        </Button>
      </div>
    );
  }

  if (mode === "code") {
    return (
      <div className="flex flex-col gap-3">
        <p className="text-[13px] leading-6">
          {"کد " + toPersianDigits(CODE_LENGTH) + " رقمی که به "}
          <span dir="ltr" className="font-bold">
            {toPersianDigits(target)}
          </span>
          {" پیامک شد رو وارد کن."}
        </p>
        <div className="flex flex-wrap gap-2">
          <input
            className={FIELD + " max-w-[200px] text-center tracking-[0.4em]"}
            aria-label="کد تایید"
            inputMode="numeric"
            autoComplete="one-time-code"
            maxLength={CODE_LENGTH}
            placeholder="------"
            dir="ltr"
            autoFocus
            value={code}
            onChange={(e) => setCode(e.target.value)}
          />
          <Button disabled={busy || code.trim().length !== CODE_LENGTH} onClick={() => void confirm()}>
            {busy ? "در حال بررسی…" : "تایید کد"}
          </Button>
        </div>
        {errorLine}
        <div className="flex flex-wrap items-center gap-2 text-[12px] text-text-dim">
          {countdown > 0 ? (
            <span>{"ارسال دوباره تا " + formatCountdown(countdown)}</span>
          ) : (
            <Button variant="ghost" size="sm" disabled={busy} onClick={() => void askCode(target)}>
              ارسال دوباره کد
            </Button>
          )}
          <Button
            variant="ghost"
            size="sm"
            onClick={() => {
              setError(null);
              setMode("enter");
            }}
          >
            تغییر شماره
          </Button>
        </div>
      </div>
    );
  }

  const change = isPhoneChange(accountPhone, number);
  const ownUnverified = !verified && !!accountPhone && normalizeMobile(number) === accountPhone;
  return (
    <div className="flex flex-col gap-3">
      {ownUnverified && (
        <p className="text-[12px] text-warning">
          این شماره روی حسابت هست ولی هنوز تایید نشده؛ یه کد برات پیامک میکنیم.
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <input
          className={FIELD + " max-w-[240px]"}
          type="tel"
          dir="ltr"
          aria-label="شماره موبایل"
          placeholder={MOBILE_EXAMPLE}
          value={number}
          onChange={(e) => setNumber(e.target.value)}
        />
        <Button
          disabled={busy || number.trim() === "" || (change && password === "") || countdown > 0}
          onClick={() => void askCode(number)}
        >
          {busy ? "در حال ارسال…" : countdown > 0 ? "صبر کن " + formatCountdown(countdown) : "ارسال کد تایید"}
        </Button>
      </div>
      {change && (
        <div className="flex flex-col gap-2">
          <p className="text-[12px] text-text-dim">برای عوض کردن شمارهٔ فعلی، رمز حسابت رو هم وارد کن.</p>
          <input
            className={FIELD + " max-w-[240px]"}
            type="password"
            autoComplete="current-password"
            aria-label="رمز حساب"
            placeholder="رمز حساب"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </div>
      )}
      {errorLine}
      {verified && (
        <Button
          variant="ghost"
          size="sm"
          className="self-start"
          onClick={() => {
            setPassword("");
            setError(null);
            setMode("done");
          }}
        >
          انصراف
        </Button>
      )}
    </div>
  );
}
