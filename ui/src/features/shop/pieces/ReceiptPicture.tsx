// A sent receipt's picture. The bytes are fetched from the service's own origin with the session token in the
// request only, and shown from an object URL that is freed when the picture goes.
import { LoaderCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { getApiToken } from "../../../shared/platform/api";
import { receiptFileUrl } from "../orders/receipt";
import { BlobPicture } from "./BlobPicture";

export const TEXT_RECEIPT_PICTURE_FAILED = "عکس فیش باز نشد.";

type Loaded = { id: number; blob: Blob } | { id: number; failed: true };

export function ReceiptPicture({ receiptId }: { receiptId: number }) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const url = receiptFileUrl(receiptId);

  useEffect(() => {
    if (!url) return;
    const abort = new AbortController();
    const token = getApiToken();
    fetch(url, {
      headers: token ? { Authorization: "Bearer " + token } : {},
      signal: abort.signal,
      cache: "no-store",
      credentials: "omit",
      // the token goes to the service only: a redirect elsewhere is a failure, never followed
      redirect: "error",
    })
      .then((res) => {
        if (!res.ok) throw new Error(`receipt ${receiptId}: ${res.status}`);
        return res.blob();
      })
      .then(
        (blob) => setLoaded({ id: receiptId, blob }),
        () => {
          if (!abort.signal.aborted) setLoaded({ id: receiptId, failed: true });
        },
      );
    return () => abort.abort();
  }, [url, receiptId]);

  const current = loaded?.id === receiptId ? loaded : null;
  if (!url || (current && "failed" in current)) {
    return <p className="text-[12px] text-text-dim">{TEXT_RECEIPT_PICTURE_FAILED}</p>;
  }
  if (!current) {
    return <LoaderCircle size={22} className="animate-spin text-text-dim" aria-label="در حال بارگذاری" />;
  }
  return (
    <BlobPicture
      blob={current.blob}
      alt="فیش واریز"
      className="max-h-[260px] w-auto rounded-lg object-contain"
      onError={() => setLoaded({ id: receiptId, failed: true })}
    />
  );
}
