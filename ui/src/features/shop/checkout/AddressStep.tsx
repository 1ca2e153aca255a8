// Step two of the checkout: the saved addresses to choose from, edit or delete, and a new one.
import { MapPin, Pencil, Plus, Trash } from "lucide-react";
import { classNames, toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { Button } from "../../../shared/ui/Button";
import { moveInRadioGroup } from "../../../shared/ui/radioKeys";
import { AddressForm } from "./AddressForm";
import { MAX_ADDRESSES } from "./checkout";
import { addressLine } from "../format";
import type { ShopAddress } from "../types";

export type Editor = { kind: "new" } | { kind: "edit"; id: number } | null;

interface AddressStepProps {
  addresses: ShopAddress[];
  chosen: number | null;
  editor: Editor;
  defaultPhone: string | null;
  onChoose: (id: number) => void;
  onEdit: (editor: Editor) => void;
  onSaved: (address: ShopAddress) => void;
  onDelete: (address: ShopAddress) => void;
}

function AddressCard({
  address,
  chosen,
  onChoose,
  onEdit,
  onDelete,
}: {
  address: ShopAddress;
  chosen: boolean;
  onChoose: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  // The card chooses the address on a press; the radio inside it is the choice for the keyboard and assistive
  // technology, and the edit and delete buttons stand beside it, not inside it.
  return (
    <div
      onClick={onChoose}
      className={classNames(
        "flex cursor-pointer flex-col gap-1 rounded-xl border p-3 transition-colors",
        chosen ? "border-primary bg-primary/10" : "border-border hover:bg-white/4",
      )}
    >
      <button
        type="button"
        role="radio"
        aria-checked={chosen}
        tabIndex={chosen ? 0 : -1}
        onClick={(e) => {
          e.stopPropagation();
          onChoose();
        }}
        className="flex gap-3 rounded-lg text-start"
      >
        <span
          className={classNames(
            "mt-1 h-4 w-4 shrink-0 rounded-full border-2",
            chosen ? "border-primary bg-primary shadow-[inset_0_0_0_2px_var(--color-surface-alt)]" : "border-white/30",
          )}
        />
        <span className="flex min-w-0 flex-1 flex-col gap-1">
          <span className="text-[13px] font-semibold">
            {toPersianDigits(address.recipientName + SEPARATOR + address.recipientPhone)}
          </span>
          <span className="text-[12px] leading-6 text-text-dim">{toPersianDigits(addressLine(address))}</span>
          <span className="text-[12px] text-text-dim">{"کد پستی: " + toPersianDigits(address.postalCode)}</span>
        </span>
      </button>
      <div className="mt-1 flex gap-2 ps-7">
        <Button
          variant="ghost"
          size="sm"
          onClick={(e) => {
            e.stopPropagation();
            onEdit();
          }}
        >
          <Pencil size={13} aria-hidden />
          ویرایش آدرس
        </Button>
        <Button
          variant="ghost"
          size="sm"
          className="text-[#ff6b5a] hover:text-[#ff6b5a]"
          onClick={(e) => {
            e.stopPropagation();
            onDelete();
          }}
        >
          <Trash size={13} aria-hidden />
          حذف آدرس
        </Button>
      </div>
    </div>
  );
}

export function AddressStep(p: AddressStepProps) {
  const close = () => p.onEdit(null);
  return (
    <div className="flex flex-col gap-3">
      {p.addresses.length > 0 && (
        <div
          role="radiogroup"
          aria-label="آدرسهای ذخیرهشده"
          onKeyDown={moveInRadioGroup}
          className="flex flex-col gap-2"
        >
          {p.addresses.map((a) =>
            p.editor?.kind === "edit" && p.editor.id === a.id ? (
              <div key={a.id} className="rounded-xl border border-primary/50 p-3">
                <AddressForm address={a} onSaved={p.onSaved} onCancel={close} />
              </div>
            ) : (
              <AddressCard
                key={a.id}
                address={a}
                chosen={p.chosen === a.id}
                onChoose={() => p.onChoose(a.id)}
                onEdit={() => p.onEdit({ kind: "edit", id: a.id })}
                onDelete={() => p.onDelete(a)}
              />
            ),
          )}
        </div>
      )}
      {p.editor?.kind === "new" ? (
        <div className="flex flex-col gap-3 rounded-xl border border-border p-3">
          <h3 className="flex items-center gap-2 text-[13px] font-bold">
            <MapPin size={15} aria-hidden />
            آدرس جدید
          </h3>
          <AddressForm
            defaultPhone={p.defaultPhone}
            onSaved={p.onSaved}
            onCancel={p.addresses.length > 0 ? close : undefined}
          />
        </div>
      ) : (
        p.addresses.length < MAX_ADDRESSES && (
          <Button variant="subtle" className="self-start" onClick={() => p.onEdit({ kind: "new" })}>
            <Plus size={15} aria-hidden />
            افزودن آدرس جدید
          </Button>
        )
      )}
    </div>
  );
}
