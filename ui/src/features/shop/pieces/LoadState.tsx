import { LoaderCircle } from "lucide-react";
import type { ApiError } from "../../../shared/platform/api";
import { Button } from "../../../shared/ui/Button";

export function Spinner() {
  return (
    <div className="flex h-full items-center justify-center p-10">
      <LoaderCircle size={28} className="animate-spin text-text-dim" aria-label="در حال بارگذاری" />
    </div>
  );
}

/** What a shop screen shows before its data: a spinner, or the failure with a retry. */
export function LoadState({
  loading,
  error,
  fallback,
  onRetry,
}: {
  loading: boolean;
  error: ApiError | null;
  fallback: string;
  onRetry: () => void;
}) {
  if (loading || !error) return <Spinner />;
  return (
    <div className="screen-in flex h-full flex-col items-center justify-center gap-3 p-10 text-center">
      <p className="text-[14px] text-text-dim">{error.message || fallback}</p>
      <Button variant="subtle" onClick={onRetry}>
        دوباره امتحان کن
      </Button>
    </div>
  );
}
