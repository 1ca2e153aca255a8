// One product: its pictures, price, quantity and details.
import { readCatalog } from "./records";
import { BadgeCheck, Check, RotateCcw, ShieldCheck } from "lucide-react";
import { useState, type ReactNode } from "react";
import { formatPersianNumber, toPersianDigits, classNames } from "../../shared/text/format";
import { useRouterStore } from "../../shared/state/navigation";
import { BackLink } from "../../shared/ui/BackLink";
import { Button } from "../../shared/ui/Button";
import { formatPercent, formatToman } from "./format";
import { LoadState } from "./pieces/LoadState";
import { ProductPicture } from "./pieces/ProductPicture";
import { QuantityStepper } from "./pieces/QuantityStepper";
import { ProductDescription } from "./ProductDescription";
import { isPurchasable, maxQuantity } from "./products";
import { useShopData } from "./requests";
import { CATALOG_PATH } from "./ShopScreen";
import type { Product, ShopCatalog } from "./types";
import { ScreenFrame } from "../../shared/ui/ScreenFrame";

const ASSURANCES: Array<{ icon: ReactNode; title: string; text: string }> = [
  { icon: <RotateCcw size={18} aria-hidden />, title: "برگشت کامل پول", text: "اگه قبل از ارسال لغو بشه" },
  { icon: <BadgeCheck size={18} aria-hidden />, title: "کد رهگیری", text: "ارسال به سراسر ایران" },
  { icon: <ShieldCheck size={18} aria-hidden />, title: "پرداخت امن", text: "کارت به کارت یا کولین کیف" },
];

function Gallery({ product }: { product: Product }) {
  const [chosen, setChosen] = useState(0);
  const alt = product.imageAlt ?? product.title;
  return (
    <div className="flex flex-col gap-3">
      <ProductPicture
        path={product.images[chosen] ?? null}
        alt={alt}
        className="aspect-[4/3] rounded-2xl border border-border"
      />
      {product.images.length > 1 && (
        <div className="flex gap-2">
          {product.images.map((path, i) => (
            <button
              key={path + i}
              type="button"
              aria-label={"تصویر " + toPersianDigits(i + 1)}
              aria-pressed={i === chosen}
              onClick={() => setChosen(i)}
              className={classNames(
                "w-20 overflow-hidden rounded-lg border-2",
                i === chosen ? "border-primary" : "border-transparent opacity-70 hover:opacity-100",
              )}
            >
              <ProductPicture path={path} alt="" className="aspect-[4/3]" />
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex flex-col gap-1 rounded-xl border border-border bg-surface-alt p-3">
      <span className="text-[11px] text-text-dim">{label}</span>
      <span className="text-[13px] font-semibold">{value}</span>
    </div>
  );
}

function ProductBody({ product, catalog }: { product: Product; catalog: ShopCatalog }) {
  const navigate = useRouterStore((s) => s.navigate);
  const [qty, setQty] = useState(1);
  const forSale = isPurchasable(product);
  const maximum = maxQuantity(product.stock, catalog.maxPerOrder);
  return (
    <ScreenFrame className="p-6">
      <BackLink label="فروشگاه" fallback={{ screen: "shop" }} />
      <div className="mt-4 grid gap-6 lg:grid-cols-2">
        <Gallery product={product} />
        <div className="flex flex-col gap-4">
          <div className="flex flex-col gap-2">
            <h1 className="text-[22px] font-bold">{product.title}</h1>
            {product.shortDescription && (
              <p className="text-[13px] leading-6 text-text-dim">{product.shortDescription}</p>
            )}
          </div>
          {forSale ? (
            <div className="flex flex-wrap items-center gap-3">
              <span className="text-[20px] font-bold">{formatToman(product.priceToman ?? 0)}</span>
              {product.oldPriceToman !== null && (
                <>
                  <span className="text-[13px] text-text-dim line-through">
                    {formatPersianNumber(product.oldPriceToman)}
                  </span>
                  <span className="rounded-full bg-brand-red/15 px-2 py-0.5 text-[12px] font-bold text-brand-red">
                    {formatPercent(product.discountPercent)}
                  </span>
                </>
              )}
            </div>
          ) : (
            <p className="text-[14px] font-semibold text-text-dim">فعلاً ناموجوده.</p>
          )}
          {forSale && (
            <div className="flex flex-col gap-3 rounded-2xl border border-border bg-surface-alt p-4">
              <div className="flex items-center justify-between">
                <span className="text-[13px] font-semibold">تعداد</span>
                <QuantityStepper value={qty} maximum={maximum} onChange={setQty} />
              </div>
              <Button size="lg" onClick={() => navigate({ screen: "checkout", productId: product.id, qty })}>
                ادامه خرید
              </Button>
              {product.delivery && (
                <p className="text-[12px] text-text-dim">
                  {"اگه امروز سفارش بدی، حدوداً " + product.delivery + " دستته."}
                </p>
              )}
            </div>
          )}
          <div className="grid grid-cols-3 gap-2">
            {ASSURANCES.map((a) => (
              <div key={a.title} className="flex flex-col items-center gap-1 rounded-xl bg-white/4 p-3 text-center">
                <span className="text-accent">{a.icon}</span>
                <span className="text-[12px] font-semibold">{a.title}</span>
                <span className="text-[11px] text-text-dim">{a.text}</span>
              </div>
            ))}
          </div>
          <div className="grid grid-cols-2 gap-2">
            {product.dimensions && <Tile label="ابعاد" value={product.dimensions} />}
            {!!product.weightGrams && <Tile label="وزن" value={formatPersianNumber(product.weightGrams) + " گرم"} />}
            {!!product.leadTimeDays && (
              <Tile label="آمادهسازی" value={toPersianDigits(product.leadTimeDays) + " روز کاری"} />
            )}
            <Tile label="ارسال" value={catalog.shippingToman === 0 ? "رایگان" : formatToman(catalog.shippingToman)} />
          </div>
          {product.features.length > 0 && (
            <section className="flex flex-col gap-2">
              <h2 className="text-[15px] font-bold">ویژگیها</h2>
              <ul className="flex flex-col gap-1.5">
                {product.features.map((f, i) => (
                  <li key={i} className="flex items-center gap-2 text-[13px]">
                    <Check size={15} className="shrink-0 text-success" aria-hidden />
                    {f}
                  </li>
                ))}
              </ul>
            </section>
          )}
          {product.description && (
            <section className="flex flex-col gap-2">
              <h2 className="text-[15px] font-bold">توضیحات</h2>
              <ProductDescription text={product.description} />
            </section>
          )}
        </div>
      </div>
    </ScreenFrame>
  );
}

export function ProductScreen({ productId }: { productId: number }) {
  const { data, error, loading, reload } = useShopData<ShopCatalog>(CATALOG_PATH, readCatalog);
  const navigate = useRouterStore((s) => s.navigate);
  if (!data) return <LoadState loading={loading} error={error} fallback="محصول باز نشد." onRetry={reload} />;
  const product = data.products.find((p) => p.id === productId);
  if (!product) {
    return (
      <div className="screen-in flex h-full flex-col items-center justify-center gap-3 p-10">
        <p className="text-[14px] text-text-dim">این محصول دیگه فروخته نمیشه.</p>
        <Button variant="subtle" onClick={() => navigate({ screen: "shop" })}>
          برگشت به فروشگاه
        </Button>
      </div>
    );
  }
  return <ProductBody product={product} catalog={data} />;
}
