// One order: what it needs next, its receipt, progress, tracking, prices and delivery address.
import { readOrder } from "../records";
import { Check, Headset, RefreshCw, Truck, Wallet } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { siteUrl } from "../../../shared/platform/api";
import { classNames, toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { openExternal } from "../../../shared/platform/shell";
import { BackLink } from "../../../shared/ui/BackLink";
import { Button } from "../../../shared/ui/Button";
import { addressLine, formatDateTime, webUrl } from "../format";
import { orderFigures, orderTerms, PAYMENT_LABELS, priceLines, progressSteps } from "../orderWords";
import { ORDERS_PATH, titleWithQuantity } from "./OrdersScreen";
import { CopyButton } from "../pieces/CopyButton";
import { LoadState } from "../pieces/LoadState";
import { OrderStatusBadge } from "../pieces/OrderStatusBadge";
import { PriceLines } from "../pieces/PriceLines";
import { ProductPicture } from "../pieces/ProductPicture";
import { ReceiptPicture } from "../pieces/ReceiptPicture";
import { ShopNotice, type NoticeTone } from "../pieces/ShopNotice";
import { ReceiptUpload } from "./ReceiptUpload";
import { useShopData } from "../requests";
import type { ShopOrder } from "../types";
import { ScreenFrame } from "../../../shared/ui/ScreenFrame";

export const REVIEW_RELOAD_MS = 60_000;
/** The site page where the shop's support answers. */
export const SUPPORT_PAGE = "/contact";
const WALLET_PAGE = "/dashboard/wallet";

interface Notice {
  tone: NoticeTone;
  text: string;
}

/** The notices an order shows, in their order. */
export function orderNotices(order: ShopOrder, receiptJustSent: boolean): Notice[] {
  const t = orderTerms(order);
  const notices: Notice[] = [];
  if (order.status === "PAID" && order.paymentMethod === "WALLET") {
    notices.push({
      tone: "success",
      text: "سفارشت ثبت شد! بهمحض آمادهسازی و ارسال، اعلانش رو میگیری و کد رهگیری همینجا نمایش داده میشه.",
    });
  }
  if (t.underReview) {
    notices.push({
      tone: "warning",
      text:
        (receiptJustSent ? "فیشت رسید! " : "") +
        "سفارشت در انتظار تأیید ادمینه. بهمحض تأیید فیش، سفارش ثبت میشه و اعلانش رو میگیری؛ محصول تا اون موقع برات نگه داشته شده.",
    });
  }
  if (t.card && order.status === "PENDING_PAYMENT") {
    notices.push({
      tone: "neutral",
      text: "یه قدم مونده: مبلغ رو کارت به کارت کن و عکس فیش رو همینجا بفرست تا سفارشت ثبت بشه.",
    });
  }
  if (t.rejected) {
    notices.push({
      tone: "danger",
      text:
        "فیشت تأیید نشد. دلیل: «" +
        (order.receipts[0]?.rejectReason || "—") +
        "»." +
        (order.canSendReceipt ? " اگه واریز درست انجام شده، فیش درست و خوانا رو دوباره بفرست." : ""),
    });
  }
  if (t.card && order.status === "CANCELLED" && !t.rejected) {
    notices.push({
      tone: "danger",
      text:
        "مهلت پرداخت این سفارش تموم شد." +
        (order.canSendReceipt
          ? " اگه مبلغ رو واریز کردی، فیش رو بفرست تا بررسی بشه."
          : " اگه مبلغی واریز کردی، به پشتیبانی پیام بده."),
    });
  }
  if (t.unpaid && !t.card) {
    notices.push({
      tone: "danger",
      text: "پرداخت انجام نشد و سفارش ثبت نشد. اگه پولی کسر شده، تا ۷۲ ساعت توسط بانک برمیگرده.",
    });
  }
  if (t.refunded) {
    notices.push({
      tone: "neutral",
      text:
        "این سفارش لغو شد و کل مبلغ به کولین کیف تو برگشت." +
        (order.shipment.cancelReason ? " دلیل: " + order.shipment.cancelReason : ""),
    });
  }
  return notices;
}

function Box({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <section
      className={classNames("flex flex-col gap-3 rounded-2xl border border-border bg-surface-alt p-4", className)}
    >
      {children}
    </section>
  );
}

function Progress({ order }: { order: ShopOrder }) {
  return (
    <ol aria-label="روند سفارش" className="grid grid-cols-4 gap-2">
      {progressSteps(order).map((s) => (
        <li
          key={s.status}
          aria-current={s.state === "current" ? "step" : undefined}
          className={classNames(
            "flex flex-col items-center gap-1 text-center",
            s.state === "waiting" && "text-text-dim",
          )}
        >
          <span
            className={classNames(
              "flex h-7 w-7 items-center justify-center rounded-full",
              s.state === "waiting" ? "bg-white/8" : "bg-success/20 text-success",
              s.state === "current" && "ring-2 ring-success",
            )}
          >
            {s.state !== "waiting" && <Check size={14} aria-hidden />}
          </span>
          <span className="text-[12px] font-semibold">{s.label}</span>
          <span className="text-[11px] text-text-dim">{s.time ? formatDateTime(s.time) : "—"}</span>
        </li>
      ))}
    </ol>
  );
}

function Tracking({ order }: { order: ShopOrder }) {
  const { carrier, trackingCode, trackingUrl } = order.shipment;
  if (!trackingCode) return null;
  // Only a web address is offered; anything else the service sent is not shown as a link or opened.
  const link = webUrl(trackingUrl);
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-xl bg-white/4 p-3">
      <Truck size={18} className="text-accent" aria-hidden />
      <span className="text-[12px] text-text-dim">{(carrier ?? "") + SEPARATOR + "کد رهگیری"}</span>
      <span dir="ltr" className="selectable font-mono text-[14px] font-bold">
        {trackingCode}
      </span>
      <CopyButton text={trackingCode} label="کپی کد" />
      {link && (
        <Button variant="subtle" size="sm" onClick={() => void openExternal(link).catch(() => {})}>
          رهگیری در سایت پست
        </Button>
      )}
    </div>
  );
}

function OrderBody({
  order,
  receiptJustSent,
  onReceiptSent,
}: {
  order: ShopOrder;
  receiptJustSent: boolean;
  onReceiptSent: () => Promise<void>;
}) {
  const navigate = useRouterStore((s) => s.navigate);
  const t = orderTerms(order);
  const receipt = order.receipts[0];
  const paidFromWallet = order.paymentMethod === "WALLET" && !t.unpaid;
  const leadTime = order.product.leadTimeDays;
  const lines = priceLines(orderFigures(order));
  lines.push({ label: "روش پرداخت", value: PAYMENT_LABELS[order.paymentMethod] ?? order.paymentMethod });
  const s = order.shipment;

  return (
    <div className="flex flex-col gap-4">
      {orderNotices(order, receiptJustSent).map((n, i) => (
        <ShopNotice key={i} tone={n.tone}>
          {n.text}
        </ShopNotice>
      ))}
      {order.canSendReceipt &&
        (order.card ? (
          <ReceiptUpload
            orderId={order.id}
            amount={order.totalToman}
            card={order.card}
            holdUntil={order.holdUntil}
            onSent={onReceiptSent}
          />
        ) : (
          <ShopNotice tone="danger">
            پرداخت کارت به کارت فعلاً در دسترس نیست؛ برای ادامه به پشتیبانی پیام بده.
          </ShopNotice>
        ))}
      {t.card && receipt && (t.underReview || t.rejected) && (
        <Box>
          <div className="flex items-center justify-between">
            <h3 className="text-[14px] font-bold">فیش ارسالی</h3>
            <span className="text-[12px] text-text-dim">{formatDateTime(receipt.createdAt)}</span>
          </div>
          <ReceiptPicture receiptId={receipt.id} />
        </Box>
      )}
      <Box>
        <div className="flex items-center gap-4">
          <ProductPicture path={order.product.imageUrl} alt={order.product.title} className="h-20 w-20 rounded-xl" />
          <div className="flex min-w-0 flex-1 flex-col gap-1">
            <h2 className="text-[16px] font-bold">{titleWithQuantity(order.product.title, order.quantity)}</h2>
            <span className="text-[12px] text-text-dim">
              {"سفارش #" + toPersianDigits(order.id) + SEPARATOR + formatDateTime(order.createdAt)}
            </span>
          </div>
          <OrderStatusBadge status={order.status} method={order.paymentMethod} rejected={t.rejected} />
        </div>
        {!(t.unpaid || t.underReview || t.refunded) && <Progress order={order} />}
        <Tracking order={order} />
        {(order.status === "PAID" || order.status === "PROCESSING") && (
          <p className="text-[12px] leading-6 text-text-dim">
            {leadTime
              ? "این محصول بعد از سفارش ساخته و رنگآمیزی میشه؛ ظرف " +
                toPersianDigits(leadTime) +
                " روز کاری ارسال میشه."
              : "سفارشت در صف آمادهسازیه و بهزودی ارسال میشه."}
          </p>
        )}
        <PriceLines lines={lines} />
        {order.refId && (
          <div className="flex items-center justify-between text-[13px]">
            <span className="text-text-dim">{t.card ? "شماره پیگیری" : "کد پیگیری بانک"}</span>
            <span dir="ltr" className="selectable font-mono">
              {order.refId}
            </span>
          </div>
        )}
      </Box>
      <Box>
        <h3 className="text-[14px] font-bold">ارسال به</h3>
        <p className="text-[13px]">{toPersianDigits(s.recipientName + SEPARATOR + s.recipientPhone)}</p>
        <p className="text-[13px] leading-6 text-text-dim">{toPersianDigits(addressLine(s))}</p>
        <p className="text-[12px] text-text-dim">{"کد پستی: " + toPersianDigits(s.postalCode)}</p>
      </Box>
      <div className="flex flex-wrap gap-2">
        <Button variant="subtle" onClick={() => navigate({ screen: "product", productId: order.product.id })}>
          {order.status === "CANCELLED" ? "تلاش دوباره" : "خرید دوباره"}
        </Button>
        {(t.refunded || paidFromWallet) && (
          <Button variant="ghost" onClick={() => void openExternal(siteUrl(WALLET_PAGE)).catch(() => {})}>
            <Wallet size={16} aria-hidden />
            کولین کیف در سایت
          </Button>
        )}
        {t.card && (t.unpaid || t.underReview) && (
          <Button variant="ghost" onClick={() => void openExternal(siteUrl(SUPPORT_PAGE)).catch(() => {})}>
            <Headset size={16} aria-hidden />
            پیام به پشتیبانی
          </Button>
        )}
      </div>
    </div>
  );
}

export function OrderScreen({ orderId }: { orderId: number }) {
  const { data, error, loading, reload } = useShopData<ShopOrder>(
    ORDERS_PATH + "/" + encodeURIComponent(orderId),
    readOrder,
  );
  const [receiptJustSent, setReceiptJustSent] = useState(false);
  const status = data?.status;

  useEffect(() => {
    if (status !== "AWAITING_REVIEW") return;
    const timer = setInterval(reload, REVIEW_RELOAD_MS);
    return () => clearInterval(timer);
  }, [status, reload]);

  // Whoever waits for the order to be read again hears when that read has settled, whatever its outcome.
  const waiting = useRef<Array<() => void>>([]);
  useEffect(() => {
    if (loading) return;
    const done = waiting.current;
    waiting.current = [];
    done.forEach((f) => f());
  }, [loading]);

  const onReceiptSent = useCallback(
    () =>
      new Promise<void>((resolve) => {
        setReceiptJustSent(true);
        waiting.current.push(resolve);
        reload();
      }),
    [reload],
  );

  return (
    <ScreenFrame className="p-6">
      <div className="flex items-center justify-between">
        <BackLink label="سفارشهای من" fallback={{ screen: "orders" }} toParent />
        {loading && data && <RefreshCw size={14} className="animate-spin text-text-dim" aria-hidden />}
      </div>
      <div className="mx-auto mt-4 max-w-[760px]">
        {data ? (
          <OrderBody order={data} receiptJustSent={receiptJustSent} onReceiptSent={onReceiptSent} />
        ) : (
          <LoadState loading={loading} error={error} fallback="سفارش باز نشد." onRetry={reload} />
        )}
      </div>
    </ScreenFrame>
  );
}
