import { ArrowRight } from "lucide-react";
import { useRouterStore } from "../state/navigation";
import type { Route } from "../state/routes";

interface BackLinkProps {
  label: string;
  fallback: Route;
  /** Always go to the fallback (the screen's parent), never back through the history. */
  toParent?: boolean;
}

/** Goes back one step, or to the fallback when the screen was reached directly. */
export function goBackOr(fallback: Route, toParent = false): void {
  const router = useRouterStore.getState();
  if (!toParent && router.history.length > 0) router.back();
  else router.navigate(fallback);
}

export function BackLink({ label, fallback, toParent = false }: BackLinkProps) {
  return (
    <button
      type="button"
      onClick={() => goBackOr(fallback, toParent)}
      className="inline-flex items-center gap-1.5 rounded-lg px-2 py-1 text-[13px] font-semibold text-text-dim transition-colors hover:bg-white/6 hover:text-text"
    >
      <ArrowRight size={16} aria-hidden />
      {label}
    </button>
  );
}
