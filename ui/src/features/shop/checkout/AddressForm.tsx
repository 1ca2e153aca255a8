// A delivery address, new or edited. The service checks the values; a refusal names the field it refused.
import { useId, useState, type FormEvent, type ReactNode } from "react";
import { ChevronDown } from "lucide-react";
import { classNames } from "../../../shared/text/format";
import { Button } from "../../../shared/ui/Button";
import { MOBILE_EXAMPLE, PROVINCES } from "./checkout";
import { ERROR_LINE, FIELD, FIELD_REFUSED } from "../pieces/fields";
import { errorField, failureText, shopRequest } from "../requests";
import type { ShopAddress } from "../types";

/** A province in the open list: the page's colours, whatever the platform's theme. */
const OPTION = "bg-surface-alt text-text";

export const ADDRESSES_PATH = "/api/shop/addresses";
const POSTAL_CODE_LENGTH = 12;

export type AddressValues = Omit<ShopAddress, "id" | "district" | "unit"> & { district: string; unit: string };
type FieldName = keyof AddressValues;

export function addressValues(address: ShopAddress | undefined, defaultPhone: string): AddressValues {
  if (address) {
    const { id: _id, ...rest } = address;
    return { ...rest, district: address.district ?? "", unit: address.unit ?? "" };
  }
  return {
    recipientName: "",
    recipientPhone: defaultPhone,
    province: "",
    city: "",
    district: "",
    address: "",
    plaque: "",
    unit: "",
    postalCode: "",
  };
}

interface AddressFormProps {
  address?: ShopAddress;
  defaultPhone?: string | null;
  onSaved: (address: ShopAddress) => void;
  onCancel?: () => void;
}

export function AddressForm({ address, defaultPhone, onSaved, onCancel }: AddressFormProps) {
  const [values, setValues] = useState<AddressValues>(() => addressValues(address, defaultPhone ?? ""));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [refused, setRefused] = useState<unknown>(null);

  const idBase = useId();
  const idOf = (name: FieldName) => idBase + name;
  const set = (name: FieldName) => (value: string) => setValues((v) => ({ ...v, [name]: value }));
  const fieldClass = (name: FieldName) => classNames(FIELD, refused === name && FIELD_REFUSED);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    setSaving(true);
    setError(null);
    setRefused(null);
    try {
      const saved = await shopRequest<ShopAddress>(
        address ? `${ADDRESSES_PATH}/${encodeURIComponent(address.id)}` : ADDRESSES_PATH,
        { method: address ? "PATCH" : "POST", body: values },
      );
      onSaved(saved);
    } catch (err) {
      setError(failureText(err));
      setRefused(errorField(err, "field"));
      setSaving(false);
    }
  };

  const labelled = (name: FieldName, label: string, control: ReactNode): ReactNode => (
    <div className="flex flex-col gap-1 text-[12px] text-text-dim">
      <label htmlFor={idOf(name)}>{label}</label>
      {control}
    </div>
  );

  const text = (name: FieldName, label: string, extra: Record<string, unknown> = {}): ReactNode =>
    labelled(
      name,
      label,
      <input
        id={idOf(name)}
        className={fieldClass(name)}
        name={name}
        value={values[name]}
        aria-invalid={refused === name || undefined}
        onChange={(e) => set(name)(e.target.value)}
        dir="auto"
        {...extra}
      />,
    );

  return (
    <form onSubmit={(e) => void save(e)} className="flex flex-col gap-3">
      <div className="grid gap-3 sm:grid-cols-2">
        {text("recipientName", "نام و نام خانوادگی گیرنده")}
        {text("recipientPhone", "موبایل گیرنده", { type: "tel", dir: "ltr", placeholder: MOBILE_EXAMPLE })}
        {labelled(
          "province",
          "استان",
          // drawn by the page, not the platform (whose light field and list took the page's white text), with its
          // list in the page's direction
          <div className="relative">
            <select
              id={idOf("province")}
              className={classNames(fieldClass("province"), "appearance-none bg-surface-alt pe-9 text-text")}
              dir="rtl"
              name="province"
              value={values.province}
              aria-invalid={refused === "province" || undefined}
              onChange={(e) => set("province")(e.target.value)}
            >
              <option value="" className={OPTION}>
                انتخاب کن
              </option>
              {PROVINCES.map((p) => (
                <option key={p} value={p} className={OPTION}>
                  {p}
                </option>
              ))}
            </select>
            <ChevronDown
              size={16}
              aria-hidden
              className="pointer-events-none absolute end-3 top-1/2 -translate-y-1/2 text-text-dim"
            />
          </div>,
        )}
        {text("city", "شهر")}
      </div>
      {text("district", "منطقه / محله (اختیاری)")}
      {labelled(
        "address",
        "آدرس کامل (خیابان، کوچه، …)",
        <textarea
          id={idOf("address")}
          className={classNames(fieldClass("address"), "h-auto py-2")}
          name="address"
          rows={2}
          value={values.address}
          aria-invalid={refused === "address" || undefined}
          onChange={(e) => set("address")(e.target.value)}
          dir="auto"
        />,
      )}
      <div className="grid grid-cols-3 gap-3">
        {text("plaque", "پلاک")}
        {text("unit", "واحد (اختیاری)")}
        {text("postalCode", "کد پستی ۱۰ رقمی", { inputMode: "numeric", dir: "ltr", maxLength: POSTAL_CODE_LENGTH })}
      </div>
      {error && (
        <p role="alert" className={ERROR_LINE}>
          {error}
        </p>
      )}
      <div className="flex gap-2">
        <Button type="submit" disabled={saving}>
          {saving ? "در حال ذخیره…" : address ? "ذخیرهٔ تغییرات" : "ذخیرهٔ آدرس"}
        </Button>
        {onCancel && (
          <Button variant="ghost" onClick={onCancel}>
            انصراف
          </Button>
        )}
      </div>
    </form>
  );
}
