// Paying a card-to-card order: the amount and card to transfer to, then the receipt picture for the admin.
import { ImagePlus, X } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent, type DragEvent } from "react";
import { formatPersianNumber } from "../../../shared/text/format";
import { Button } from "../../../shared/ui/Button";
import { formatCountdown, formatToman, RIAL_PER_TOMAN } from "../format";
import { BankCardPicture } from "../pieces/BankCardPicture";
import { BlobPicture } from "../pieces/BlobPicture";
import { CopyButton } from "../pieces/CopyButton";
import { RECEIPT_TYPES, receiptFileError } from "./receipt";
import { failureText, shopRequest } from "../requests";
import type { BankCard } from "../types";
import { useCountdown } from "./useCountdown";

export const TEXT_RECEIPT_MISSING = "اول عکس فیش رو انتخاب کن.";
const LAST4_LENGTH = 4;
const TRACKING_REF_LENGTH = 40;

interface ReceiptUploadProps {
  orderId: number;
  amount: number;
  card: BankCard;
  holdUntil: string | null;
  /** Called once the receipt is taken; settles when the order has been read again. */
  onSent: () => Promise<void>;
}

function HoldLine({ holdUntil }: { holdUntil: string }) {
  const left = useCountdown(holdUntil);
  if (left === undefined) return null;
  if (left === 0) {
    return (
      <p className="text-[12px] leading-6 text-warning">
        مهلت نگهداشتن تموم شد؛ اگه واریز کردی همین الان فیش رو بفرست، تا وقتی موجود باشه قبول میشه.
      </p>
    );
  }
  return (
    <p className="text-[12px] leading-6 text-text-dim">
      {"محصول تا "}
      <span className="font-bold text-warning" data-testid="hold-countdown">
        {formatCountdown(left)}
      </span>
      {" دیگه برات نگه داشته میشه؛ تا اون موقع واریز کن و فیش رو بفرست."}
    </p>
  );
}

export function ReceiptUpload({ orderId, amount, card, holdUntil, onSent }: ReceiptUploadProps) {
  const [file, setFile] = useState<File | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [last4, setLast4] = useState("");
  const [trackingRef, setTrackingRef] = useState("");
  const [sending, setSending] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const take = (picked: File | undefined) => {
    setError(null);
    if (!picked) return;
    const refusal = receiptFileError(picked);
    if (refusal) setError(refusal);
    else setFile(picked);
  };

  const onPick = (e: ChangeEvent<HTMLInputElement>) => {
    take(e.target.files?.[0]);
    e.target.value = "";
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    take(e.dataTransfer.files?.[0]);
  };

  const send = async () => {
    if (!file) {
      setError(TEXT_RECEIPT_MISSING);
      return;
    }
    setError(null);
    setSending(true);
    const form = new FormData();
    form.append("receipt", file);
    form.append("senderLast4", last4);
    form.append("trackingRef", trackingRef);
    try {
      await shopRequest(`/api/shop/orders/${encodeURIComponent(String(orderId))}/receipt`, {
        method: "POST",
        body: form,
      });
    } catch (e) {
      setError(failureText(e));
      setSending(false);
      return;
    }
    // The reloaded order normally replaces this box; when the reload fails the box stays usable.
    await onSent();
    if (mounted.current) setSending(false);
  };

  const rials = amount * RIAL_PER_TOMAN;
  const box = "flex flex-col gap-3 rounded-2xl border border-border bg-surface-alt p-4";
  const field = "h-10 rounded-lg border border-border bg-bg px-3 text-[13px] outline-none focus:border-primary";
  return (
    <div className="flex flex-col gap-3">
      <section className={box}>
        <h3 className="text-[14px] font-bold">مبلغ رو کارت به کارت کن</h3>
        {holdUntil && <HoldLine holdUntil={holdUntil} />}
        <BankCardPicture number={card.number} holder={card.holder} />
        <div className="flex flex-col gap-2 rounded-xl bg-white/4 p-3">
          <span className="text-[12px] text-text-dim">دقیقاً همین مبلغ رو واریز کن</span>
          <div className="flex flex-wrap items-center justify-between gap-2">
            <span className="selectable text-[18px] font-bold" data-testid="amount">
              {formatToman(amount)}
            </span>
            <CopyButton text={String(amount)} label="کپی مبلغ" />
          </div>
          <div className="flex flex-wrap items-center justify-between gap-2 text-[12px] text-text-dim">
            <span className="selectable" data-testid="amount-rials">
              {"معادل " + formatPersianNumber(rials) + " ریال"}
            </span>
            <CopyButton text={String(rials)} label="کپی ریال" />
          </div>
        </div>
      </section>
      <section className={box}>
        <h3 className="text-[14px] font-bold">عکس فیش رو بفرست</h3>
        <p className="text-[12px] leading-6 text-text-dim">
          اسکرینشات رسید انتقال رو بفرست؛ مبلغ، تاریخ و شماره پیگیری باید خوانا باشه. بعد از تأیید ادمین، سفارشت ثبت
          میشه.
        </p>
        <input
          ref={chooser}
          type="file"
          accept={RECEIPT_TYPES.join(",")}
          className="hidden"
          data-testid="receipt-file"
          onChange={onPick}
        />
        {file ? (
          <div className="relative self-start">
            <BlobPicture blob={file} alt="پیشنمایش فیش" className="max-h-[300px] rounded-lg object-contain" />
            <button
              type="button"
              aria-label="حذف عکس"
              onClick={() => setFile(null)}
              className="absolute top-2 start-2 rounded-full bg-black/60 p-1 text-white hover:bg-black/80"
            >
              <X size={14} aria-hidden />
            </button>
          </div>
        ) : (
          <button
            type="button"
            onClick={() => chooser.current?.click()}
            onDragOver={(e) => e.preventDefault()}
            onDrop={onDrop}
            className="flex flex-col items-center gap-1 rounded-xl border-2 border-dashed border-border p-6 text-text-dim hover:border-primary hover:text-text"
          >
            <ImagePlus size={26} aria-hidden />
            <span className="text-[13px] font-semibold">انتخاب عکس فیش</span>
            <span className="text-[11px]">JPG، PNG یا WEBP — تا ۵ مگابایت</span>
          </button>
        )}
        <div className="grid gap-3 sm:grid-cols-2">
          <label className="flex flex-col gap-1 text-[12px] text-text-dim">
            ۴ رقم آخر کارتت (اختیاری)
            <input
              className={field}
              inputMode="numeric"
              dir="ltr"
              maxLength={LAST4_LENGTH}
              value={last4}
              onChange={(e) => setLast4(e.target.value)}
            />
          </label>
          <label className="flex flex-col gap-1 text-[12px] text-text-dim">
            شماره پیگیری (اختیاری)
            <input
              className={field}
              dir="ltr"
              maxLength={TRACKING_REF_LENGTH}
              value={trackingRef}
              onChange={(e) => setTrackingRef(e.target.value)}
            />
          </label>
        </div>
        {error && (
          <p role="alert" className="text-[12px] font-semibold text-[#ff6b5a]">
            {error}
          </p>
        )}
        <Button size="lg" disabled={!file || sending} onClick={() => void send()}>
          {sending ? "در حال ارسال…" : "ارسال فیش برای تأیید"}
        </Button>
      </section>
    </div>
  );
}
