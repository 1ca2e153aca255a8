// Step three of the checkout: the payment methods and the button that places the order.
import { CreditCard, Landmark, Wallet, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { classNames, toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { Button } from "../../../shared/ui/Button";
import { ShopNotice } from "../pieces/ShopNotice";
import { BankCardPicture } from "../pieces/BankCardPicture";
import { moveInRadioGroup } from "../../../shared/ui/radioKeys";
import { formatToman } from "../format";
import type { BankCard, PaymentMethod } from "../types";

interface PaymentStepProps {
  available: Set<PaymentMethod>;
  method: PaymentMethod | null;
  walletBalance: number;
  card: BankCard | null;
  reservationMinutes: number;
  total: number;
  soldOut: boolean;
  placing: boolean;
  /** the service said the price changed and the new total is on its way */
  repricing: boolean;
  onChoose: (m: PaymentMethod) => void;
  onPlace: () => void;
}

function MethodOption({
  icon: Icon,
  title,
  text,
  chosen,
  disabled,
  badge,
  onChoose,
}: {
  icon: LucideIcon;
  title: string;
  text: string;
  chosen: boolean;
  disabled: boolean;
  badge?: string;
  onChoose: () => void;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={chosen}
      tabIndex={chosen ? 0 : -1}
      disabled={disabled}
      onClick={onChoose}
      className={classNames(
        "flex items-center gap-3 rounded-xl border p-3 text-start transition-colors disabled:cursor-not-allowed disabled:opacity-45",
        chosen ? "border-primary bg-primary/10" : "border-border hover:bg-white/4",
      )}
    >
      <Icon size={20} className="shrink-0 text-accent" aria-hidden />
      <span className="flex flex-1 flex-col gap-0.5">
        <span className="text-[13px] font-semibold">{title}</span>
        <span className="text-[12px] text-text-dim">{text}</span>
      </span>
      {badge && <span className="rounded-full bg-white/8 px-2 py-0.5 text-[11px] text-text-dim">{badge}</span>}
    </button>
  );
}

function CardSteps({ card, minutes, total }: { card: BankCard; minutes: number; total: number }) {
  const lines: ReactNode[] = [
    "دکمهٔ «ثبت سفارش» رو بزن تا محصول تا " + toPersianDigits(minutes) + " دقیقه برات نگه داشته بشه.",
    formatToman(total) + " رو به این کارت واریز کن.",
    "عکس فیش رو توی صفحهٔ سفارش بفرست؛ بعد از تأیید ادمین سفارشت ثبت میشه.",
  ];
  return (
    <div className="flex flex-col gap-3 rounded-xl bg-white/4 p-3">
      <BankCardPicture number={card.number} holder={card.holder} />
      <ol className="flex flex-col gap-2">
        {lines.map((l, i) => (
          <li key={i} className="flex gap-2 text-[12px] leading-6">
            <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-primary/30 text-[11px] font-bold">
              {toPersianDigits(i + 1)}
            </span>
            {l}
          </li>
        ))}
      </ol>
    </div>
  );
}

export const TEXT_REPRICING = "در حال گرفتن قیمت جدید…";

export function PaymentStep(p: PaymentStepProps) {
  const wallet = p.available.has("WALLET");
  const placeLabel = p.placing
    ? "در حال ثبت…"
    : p.repricing
      ? TEXT_REPRICING
      : p.method === "CARD_TO_CARD"
        ? "ثبت سفارش و ارسال فیش" + SEPARATOR + formatToman(p.total)
        : "پرداخت " + formatToman(p.total);
  return (
    <div className="flex flex-col gap-3">
      <div role="radiogroup" aria-label="روش پرداخت" onKeyDown={moveInRadioGroup} className="flex flex-col gap-2">
        <MethodOption
          icon={Wallet}
          title="پرداخت از کولین کیف"
          text={
            wallet
              ? "موجودی: " + formatToman(p.walletBalance)
              : "موجودی کافی نیست (" + formatToman(p.walletBalance) + ")"
          }
          chosen={p.method === "WALLET"}
          disabled={!wallet}
          onChoose={() => p.onChoose("WALLET")}
        />
        {p.card && (
          <MethodOption
            icon={CreditCard}
            title="کارت به کارت"
            text="مبلغ رو واریز کن و عکس فیش رو بفرست"
            chosen={p.method === "CARD_TO_CARD"}
            disabled={false}
            onChoose={() => p.onChoose("CARD_TO_CARD")}
          />
        )}
        {p.method === "CARD_TO_CARD" && p.card && (
          <CardSteps card={p.card} minutes={p.reservationMinutes} total={p.total} />
        )}
        <MethodOption
          icon={Landmark}
          title="درگاه بانکی"
          text="پرداخت آنلاین با کارتهای عضو شتاب"
          chosen={p.method === "GATEWAY"}
          disabled={!p.available.has("GATEWAY")}
          badge={p.available.has("GATEWAY") ? undefined : "بهزودی"}
          onChoose={() => p.onChoose("GATEWAY")}
        />
      </div>
      {p.method === null && (
        <ShopNotice tone="warning">
          فعلاً امکان پرداخت فعال نیست؛ کمی بعد دوباره سر بزن یا به پشتیبانی پیام بده.
        </ShopNotice>
      )}
      <Button size="lg" disabled={p.placing || p.repricing || p.soldOut || p.method === null} onClick={p.onPlace}>
        {placeLabel}
      </Button>
      <p className="text-[12px] text-text-dim">اگه سفارشت قبل از ارسال لغو بشه، کل مبلغ به کولین کیفت برمیگرده.</p>
    </div>
  );
}
