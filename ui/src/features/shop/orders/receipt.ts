// Receipt pictures: what may be sent, and where the service serves a sent one.
import { serviceOrigin } from "../../../shared/platform/config";

export const RECEIPT_TYPES = ["image/jpeg", "image/png", "image/webp"] as const;
export const MAX_RECEIPT_BYTES = 5_242_880;
export const TEXT_RECEIPT_TYPE = "فرمت فایل مجاز نیست؛ فقط عکس JPG، PNG یا WEBP.";
export const TEXT_RECEIPT_SIZE = "حجم عکس فیش نباید بیشتر از ۵ مگابایت باشه.";

/** Why a chosen file cannot be sent, or null. */
export function receiptFileError(file: { type: string; size: number }): string | null {
  if (!(RECEIPT_TYPES as readonly string[]).includes(file.type)) return TEXT_RECEIPT_TYPE;
  if (file.size > MAX_RECEIPT_BYTES) return TEXT_RECEIPT_SIZE;
  return null;
}

/** The service's address of a receipt's picture; only a positive whole id makes one. */
export function receiptFileUrl(id: unknown): string | undefined {
  if (typeof id !== "number" || !Number.isSafeInteger(id) || id <= 0) return undefined;
  return `${serviceOrigin}/api/shop/receipts/${id}/file`;
}
