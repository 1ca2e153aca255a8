import { CircleCheck, CircleX, Info, X } from "lucide-react";
import { useRouterStore } from "../shared/state/navigation";
import { useToastStore, type ToastTone } from "../shared/state/toast";

const toastToneStyles: Record<ToastTone, { Icon: typeof Info; color: string }> = {
  success: { Icon: CircleCheck, color: "var(--color-success)" },
  info: { Icon: Info, color: "var(--color-accent)" },
  error: { Icon: CircleX, color: "#ff6b5a" },
};

export function ToastViewport() {
  const toasts = useToastStore((s) => s.toasts);
  const dismiss = useToastStore((s) => s.dismiss);
  const navigate = useRouterStore((s) => s.navigate);
  return (
    // Under the title bar: at the bottom the toasts covered what a player acts on there (the message composers
    // above the party bar, an order's totals) right when an action there had just been answered.
    <div
      aria-live="polite"
      className="pointer-events-none fixed inset-x-0 top-14 z-[1000] flex flex-col items-center gap-2"
    >
      {toasts.map((t) => {
        const { Icon, color } = toastToneStyles[t.tone];
        return (
          <div
            key={t.id}
            role="status"
            className="pop-in pointer-events-auto flex w-[380px] items-start gap-3 rounded-xl border border-white/10 bg-[#24262f] p-3 shadow-2xl shadow-black/60"
          >
            <Icon size={20} style={{ color }} className="mt-0.5 shrink-0" />
            <div className="min-w-0 flex-1">
              <div className="text-[13px] font-bold">{t.title}</div>
              {t.description && <div className="mt-0.5 text-[12px] text-text-dim">{t.description}</div>}
              {t.action && (
                <button
                  type="button"
                  className="mt-1 text-[12px] font-bold text-accent"
                  onClick={() => {
                    navigate(t.action!.route);
                    dismiss(t.id);
                  }}
                >
                  {t.action.label}
                </button>
              )}
            </div>
            <button
              type="button"
              aria-label="بستن"
              onClick={() => dismiss(t.id)}
              className="text-text-dim hover:text-text"
            >
              <X size={16} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
