// Checkout: a verified mobile number, a delivery address and a payment method turn a product into an order.
import { useState } from "react";
import { useRouterStore } from "../../../shared/state/navigation";
import { openExternal } from "../../../shared/platform/shell";
import { showToast } from "../../../shared/state/toast";
import { BackLink } from "../../../shared/ui/BackLink";
import { ScreenFrame } from "../../../shared/ui/ScreenFrame";
import { ADDRESSES_PATH } from "./AddressForm";
import { AddressStep, type Editor } from "./AddressStep";
import {
  availableMethods,
  checkoutTotals,
  initialQuantity,
  methodInForce,
  placeBlocker,
  type PlaceBlocker,
} from "./checkout";
import { CheckoutSummary } from "./CheckoutSummary";
import { webUrl } from "../format";
import { PaymentStep } from "./PaymentStep";
import { PhoneVerification } from "./PhoneVerification";
import { LoadState } from "../pieces/LoadState";
import { StepBox } from "../pieces/StepBox";
import { clampQuantity } from "../products";
import { errorField, failureText, shopRequest, useShopData } from "../requests";
import type { CheckoutInfo, PaymentMethod, ShopAddress, ShopOrderPlaced } from "../types";

export const ORDER_PLACE_PATH = "/api/shop/orders";
export const TEXT_CONFIRM_DELETE_ADDRESS = "این آدرس از آدرسهای ذخیرهشدهت حذف بشه؟";
export const TEXT_VERIFY_FIRST = "اول شماره موبایلت رو تایید کن.";
const TEXT_PAYMENT_LOCKED = "بعد از تایید موبایل و انتخاب آدرس، روش پرداخت رو انتخاب کن.";
const TEXT_SOLD_OUT = "این محصول همین الان تموم شد.";
export const TEXT_PAYMENT_PAGE_REFUSED = "صفحهٔ پرداخت باز نشد؛ به پشتیبانی پیام بده.";

const BLOCKER_TEXTS: Record<PlaceBlocker, string> = {
  soldOut: TEXT_SOLD_OUT,
  unverified: TEXT_VERIFY_FIRST,
  address: TEXT_PAYMENT_LOCKED,
  method: TEXT_PAYMENT_LOCKED,
};

export const checkoutPath = (productId: number) =>
  "/api/app/shop/checkout?product=" + encodeURIComponent(String(productId));

interface CheckoutBodyProps {
  info: CheckoutInfo;
  qty: number;
  reload: () => void;
  /** the checkout data is being read again */
  reloading: boolean;
}

function CheckoutBody({ info, qty, reload, reloading }: CheckoutBodyProps) {
  const navigate = useRouterStore((s) => s.navigate);
  const [quantityWanted, setQuantity] = useState(() => initialQuantity(qty, info.maxQty));
  const [phone, setPhone] = useState(info.phone);
  const [verified, setVerified] = useState(info.phoneVerified);
  const [addresses, setAddresses] = useState(info.addresses);
  const [picked, setChosen] = useState<number | null>(info.addresses[0]?.id ?? null);
  const [editorOpen, setEditor] = useState<Editor>(null);
  // the pick while it is in the list, else the first address; without addresses the form for a new one is open
  const chosen = addresses.some((a) => a.id === picked) ? picked : (addresses[0]?.id ?? null);
  const editor: Editor = addresses.length === 0 ? { kind: "new" } : editorOpen;
  const [choice, setChoice] = useState<PaymentMethod | null>(null);
  const [placing, setPlacing] = useState(false);
  // after the service said the price changed, nothing is placed until the new total is on screen (or the new
  // read failed)
  const [refusedWith, setRefusedWith] = useState<CheckoutInfo | null>(null);
  const repricing = refusedWith === info && reloading;

  // The checkout data may be read again after the order was refused; the quantity never exceeds what it allows.
  const quantity = clampQuantity(quantityWanted, info.maxQty);
  const totals = checkoutTotals(info, quantity);
  const available = availableMethods(info, totals.total);
  const method = methodInForce(choice, available);
  const addressReady = chosen !== null && addresses.some((a) => a.id === chosen) && editor === null;
  const soldOut = info.maxQty === 0;

  const saved = (address: ShopAddress) => {
    setAddresses((list) =>
      list.some((a) => a.id === address.id) ? list.map((a) => (a.id === address.id ? address : a)) : [address, ...list],
    );
    setChosen(address.id);
    setEditor(null);
  };

  const remove = async (address: ShopAddress) => {
    if (!window.confirm(TEXT_CONFIRM_DELETE_ADDRESS)) return;
    try {
      await shopRequest(`${ADDRESSES_PATH}/${encodeURIComponent(address.id)}`, { method: "DELETE" });
    } catch (e) {
      showToast("error", failureText(e));
      return;
    }
    // from the list as it is now: an address saved meanwhile stays
    setAddresses((list) => list.filter((a) => a.id !== address.id));
    setEditor((e) => (e?.kind === "edit" && e.id === address.id ? null : e));
  };

  const place = async () => {
    if (placing || repricing) return;
    const blocker = placeBlocker({ soldOut, verified, addressReady, method });
    if (blocker !== null || method === null || chosen === null) {
      showToast("error", BLOCKER_TEXTS[blocker ?? "method"]);
      return;
    }
    setPlacing(true);
    let placed: ShopOrderPlaced;
    try {
      placed = await shopRequest<ShopOrderPlaced>(ORDER_PLACE_PATH, {
        method: "POST",
        body: {
          productId: info.product.id,
          quantity,
          addressId: chosen,
          paymentMethod: method,
          expectedTotal: totals.total,
        },
      });
    } catch (e) {
      setPlacing(false);
      showToast("error", failureText(e));
      const reason = errorField(e, "reason");
      if (reason === "phone_unverified") setVerified(false);
      if (reason === "price_changed") {
        setRefusedWith(info);
        reload();
      }
      return;
    }
    if (method === "GATEWAY") {
      // Only a web page is opened; the order screen shows the order whatever the payment page was.
      const page = webUrl(placed.redirectUrl);
      if (page) void openExternal(page).catch(() => showToast("error", TEXT_PAYMENT_PAGE_REFUSED));
      else showToast("error", TEXT_PAYMENT_PAGE_REFUSED);
    }
    navigate({ screen: "order", orderId: placed.orderId });
  };

  return (
    <ScreenFrame className="p-6">
      <BackLink label="محصول" fallback={{ screen: "product", productId: info.product.id }} />
      <header className="mt-3 mb-5 flex flex-col gap-1">
        <h1 className="text-[22px] font-bold">تکمیل خرید</h1>
        <p className="text-[13px] text-text-dim">سه قدم تا ثبت سفارش: تایید موبایل، آدرس تحویل و پرداخت.</p>
      </header>
      <div className="grid gap-5 lg:grid-cols-[1fr_340px]">
        <div className="flex flex-col gap-4">
          <StepBox number={1} title="تایید شماره موبایل" done={verified} locked={false}>
            <p className="text-[12px] leading-6 text-text-dim">
              برای هماهنگی ارسال، یه شماره موبایل تاییدشده روی حسابت لازمه؛ کد تایید پیامک میشه.
            </p>
            <PhoneVerification
              key={String(verified)}
              accountPhone={phone}
              verified={verified}
              onVerified={(n) => {
                setPhone(n);
                setVerified(true);
              }}
            />
          </StepBox>
          <StepBox number={2} title="آدرس تحویل" done={verified && addressReady} locked={!verified}>
            {verified ? (
              <AddressStep
                addresses={addresses}
                chosen={chosen}
                editor={editor}
                defaultPhone={phone}
                onChoose={(id) => {
                  setChosen(id);
                  setEditor(null);
                }}
                onEdit={setEditor}
                onSaved={saved}
                onDelete={(a) => void remove(a)}
              />
            ) : (
              <p className="text-[12px] text-text-dim">{TEXT_VERIFY_FIRST}</p>
            )}
          </StepBox>
          <StepBox number={3} title="پرداخت" done={false} locked={!verified || !addressReady}>
            {verified && addressReady ? (
              <PaymentStep
                available={available}
                method={method}
                walletBalance={info.walletBalance}
                card={info.card}
                reservationMinutes={info.cardReservationMinutes}
                total={totals.total}
                soldOut={soldOut}
                placing={placing}
                repricing={repricing}
                onChoose={setChoice}
                onPlace={() => void place()}
              />
            ) : (
              <p className="text-[12px] text-text-dim">{TEXT_PAYMENT_LOCKED}</p>
            )}
          </StepBox>
        </div>
        <CheckoutSummary info={info} quantity={quantity} totals={totals} onQuantity={setQuantity} />
      </div>
    </ScreenFrame>
  );
}

export function CheckoutScreen({ productId, qty }: { productId: number; qty: number }) {
  const { data, error, loading, reload } = useShopData<CheckoutInfo>(checkoutPath(productId));
  if (!data) return <LoadState loading={loading} error={error} fallback="صفحهٔ خرید باز نشد." onRetry={reload} />;
  return <CheckoutBody info={data} qty={qty} reload={reload} reloading={loading} />;
}
