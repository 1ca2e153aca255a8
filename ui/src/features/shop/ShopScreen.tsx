// The catalogue.
import { readCatalog } from "./records";
import { ShoppingBag } from "lucide-react";
import { formatPersianNumber } from "../../shared/text/format";
import { useRouterStore } from "../../shared/state/navigation";
import { Button } from "../../shared/ui/Button";
import { formatPercent, formatToman } from "./format";
import { LoadState } from "./pieces/LoadState";
import { ProductPicture } from "./pieces/ProductPicture";
import { isPurchasable } from "./products";
import { useShopData } from "./requests";
import type { Product, ShopCatalog } from "./types";
import { ScreenFrame } from "../../shared/ui/ScreenFrame";

export const CATALOG_PATH = "/api/app/shop";

function ProductCard({ product, onOpen }: { product: Product; onOpen: () => void }) {
  const forSale = isPurchasable(product);
  return (
    <button
      type="button"
      onClick={onOpen}
      className="lift group flex flex-col overflow-hidden rounded-2xl border border-border bg-surface-alt text-start"
    >
      <div className="relative">
        <ProductPicture
          path={product.images[0] ?? null}
          alt={product.imageAlt ?? product.title}
          className="aspect-[4/3]"
        />
        {forSale && product.oldPriceToman !== null && (
          <span className="absolute top-3 start-3 rounded-full bg-[#d02a18] px-2 py-0.5 text-[11px] font-bold text-white">
            {formatPercent(product.discountPercent) + " تخفیف"}
          </span>
        )}
      </div>
      <div className="flex flex-1 flex-col gap-1.5 p-4">
        <h3 className="text-[15px] font-bold">{product.title}</h3>
        {product.shortDescription && (
          <p className="line-clamp-2 text-[12px] leading-5 text-text-dim">{product.shortDescription}</p>
        )}
        <div className="mt-auto flex items-end justify-between pt-2">
          {forSale ? (
            <div className="flex flex-col">
              {product.oldPriceToman !== null && (
                <span className="text-[11px] text-text-dim line-through">
                  {formatPersianNumber(product.oldPriceToman)}
                </span>
              )}
              <span className="text-[14px] font-bold">{formatToman(product.priceToman ?? 0)}</span>
            </div>
          ) : (
            <span className="text-[13px] font-semibold text-text-dim">ناموجود</span>
          )}
          <span className="text-[12px] font-semibold text-accent opacity-0 transition-opacity group-hover:opacity-100">
            مشاهده
          </span>
        </div>
      </div>
    </button>
  );
}

export function ShopScreen() {
  const { data, error, loading, reload } = useShopData<ShopCatalog>(CATALOG_PATH, readCatalog);
  const navigate = useRouterStore((s) => s.navigate);
  if (!data) return <LoadState loading={loading} error={error} fallback="فروشگاه باز نشد." onRetry={reload} />;
  return (
    <ScreenFrame className="p-6">
      <header className="mb-6 flex flex-wrap items-end justify-between gap-4">
        <div className="flex flex-col gap-1">
          <span className="text-[12px] font-semibold text-accent">فروشگاه وارکولین</span>
          <h1 className="text-[22px] font-bold">محصولات دوتا ۲</h1>
          <p className="max-w-[640px] text-[13px] leading-6 text-text-dim">
            {"آویز، فیگور و اکسسوری با چاپ سهبعدی و رنگآمیزی دستی. " + data.shippingText}
          </p>
        </div>
        <Button variant="subtle" onClick={() => navigate({ screen: "orders" })}>
          <ShoppingBag size={16} aria-hidden />
          سفارشهای من
        </Button>
      </header>
      {data.products.length === 0 ? (
        <p className="py-10 text-center text-[14px] text-text-dim">فعلاً محصولی برای فروش نیست؛ بهزودی برمیگردیم.</p>
      ) : (
        <div className="grid gap-4 [grid-template-columns:repeat(auto-fill,minmax(240px,1fr))]">
          {data.products.map((p) => (
            <ProductCard key={p.id} product={p} onOpen={() => navigate({ screen: "product", productId: p.id })} />
          ))}
        </div>
      )}
    </ScreenFrame>
  );
}
