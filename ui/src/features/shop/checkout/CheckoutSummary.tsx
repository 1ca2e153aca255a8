// The checkout's order summary: product, quantity and the amount to pay.
import { toPersianDigits } from "../../../shared/text/format";
import { formatToman } from "../format";
import { priceLines } from "../orderWords";
import { PriceLines } from "../pieces/PriceLines";
import { ProductPicture } from "../pieces/ProductPicture";
import { QuantityStepper } from "../pieces/QuantityStepper";
import type { CheckoutTotals } from "./checkout";
import type { CheckoutInfo } from "../types";

export function CheckoutSummary({
  info,
  quantity,
  totals,
  onQuantity,
}: {
  info: CheckoutInfo;
  quantity: number;
  totals: CheckoutTotals;
  onQuantity: (q: number) => void;
}) {
  const { product } = info;
  const soldOut = info.maxQty === 0;
  const free = info.shipping.freeShippingFromToman;
  const lines = priceLines({
    quantity,
    fullPrice: totals.subtotal + totals.discount,
    discount: totals.discount,
    discountPercent: product.discountPercent,
    shipping: totals.shipping,
    total: totals.total,
    totalLabel: "مبلغ قابل پرداخت",
  });
  return (
    <aside
      aria-label="خلاصهٔ سفارش"
      className="flex flex-col gap-4 self-start rounded-2xl border border-border bg-surface-alt p-4"
    >
      <h2 className="text-[15px] font-bold">خلاصهٔ سفارش</h2>
      <div className="flex items-center gap-3">
        <ProductPicture path={product.imageUrl} alt={product.title} className="h-16 w-16 shrink-0 rounded-xl" />
        <span className="text-[14px] font-semibold">{product.title}</span>
      </div>
      {soldOut ? (
        <p role="alert" className="text-[13px] font-semibold text-[#ff6b5a]">
          این محصول همین الان تموم شد.
        </p>
      ) : (
        <div className="flex items-center justify-between">
          <span className="text-[13px]">تعداد</span>
          <QuantityStepper value={quantity} maximum={info.maxQty} onChange={onQuantity} />
        </div>
      )}
      <PriceLines lines={lines} />
      {free > 0 && totals.shipping > 0 && (
        <p className="text-[12px] text-text-dim">{"ارسال برای خریدهای بالای " + formatToman(free) + " رایگانه."}</p>
      )}
      {!!product.leadTimeDays && (
        <p className="text-[12px] leading-6 text-text-dim">
          {"این محصول بعد از سفارش ساخته میشه و ظرف " + toPersianDigits(product.leadTimeDays) + " روز کاری ارسال میشه."}
        </p>
      )}
    </aside>
  );
}
