// The player's orders, newest first as the service lists them.
import { readOrderList } from "../records";
import { RefreshCw } from "lucide-react";
import { classNames, toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { BackLink } from "../../../shared/ui/BackLink";
import { Button } from "../../../shared/ui/Button";
import { formatDate, formatToman } from "../format";
import { LoadState } from "../pieces/LoadState";
import { OrderStatusBadge } from "../pieces/OrderStatusBadge";
import { ProductPicture } from "../pieces/ProductPicture";
import { useShopData } from "../requests";
import type { OrderSummary } from "../types";

export const ORDERS_PATH = "/api/app/shop/orders";

/** The product title, with the quantity when more than one was ordered. */
export function titleWithQuantity(title: string, quantity: number): string {
  return quantity > 1 ? title + " × " + toPersianDigits(quantity) : title;
}

function OrderRow({ order, onOpen }: { order: OrderSummary; onOpen: () => void }) {
  let line = "#" + toPersianDigits(order.id) + SEPARATOR + formatDate(order.createdAt);
  if (order.trackingCode) line += SEPARATOR + "کد رهگیری " + order.trackingCode;
  return (
    <button
      type="button"
      onClick={onOpen}
      className="flex w-full items-center gap-4 rounded-2xl border border-border bg-surface-alt p-3 text-start transition-colors hover:bg-white/4"
    >
      <ProductPicture
        path={order.product.imageUrl}
        alt={order.product.title}
        className="h-16 w-16 shrink-0 rounded-xl"
      />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <span className="truncate text-[14px] font-bold">{titleWithQuantity(order.product.title, order.quantity)}</span>
        <span className="truncate text-[12px] text-text-dim">{line}</span>
      </div>
      <span className="text-[13px] font-semibold">{formatToman(order.totalToman)}</span>
      <OrderStatusBadge status={order.status} method={order.paymentMethod} rejected={order.receiptRejected} />
    </button>
  );
}

export function OrdersScreen() {
  const { data, error, loading, reload } = useShopData<OrderSummary[]>(ORDERS_PATH, readOrderList);
  const navigate = useRouterStore((s) => s.navigate);
  return (
    <div className="screen-in flex h-full flex-col overflow-y-auto p-6">
      <BackLink label="فروشگاه" fallback={{ screen: "shop" }} />
      <header className="mt-3 mb-5 flex items-center justify-between">
        <h1 className="text-[22px] font-bold">سفارشهای من</h1>
        <Button variant="subtle" size="sm" disabled={loading} onClick={reload}>
          <RefreshCw size={14} className={classNames(loading && "animate-spin")} aria-hidden />
          تازه کردن
        </Button>
      </header>
      {!data ? (
        <div className="flex-1">
          <LoadState loading={loading} error={error} fallback="سفارشها باز نشد." onRetry={reload} />
        </div>
      ) : data.length === 0 ? (
        <div className="flex flex-col items-center gap-3 py-10">
          <p className="text-[14px] text-text-dim">هنوز خریدی نکردهای.</p>
          <Button variant="subtle" onClick={() => navigate({ screen: "shop" })}>
            رفتن به فروشگاه
          </Button>
        </div>
      ) : (
        <div className="flex flex-col gap-2">
          {data.map((o) => (
            <OrderRow key={o.id} order={o} onOpen={() => navigate({ screen: "order", orderId: o.id })} />
          ))}
        </div>
      )}
    </div>
  );
}
