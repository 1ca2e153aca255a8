// The title bar's bell: the unread count on a badge, and a list of the notifications that opens under it. A press
// outside the bell and its list, or Escape, closes the list.
import { Bell } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useDataStore } from "../../domains/store";
import { markAllNotificationsRead } from "./actions";
import { NotificationItem } from "./NotificationItem";
import { bellBadge, bellLabel, unreadCount } from "./rules";
import { TEXT } from "./texts";

export function NotificationBell() {
  const notifications = useDataStore((s) => s.notifications);
  const unread = unreadCount(notifications);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const bell = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLElement>(null);

  // the open list takes the focus; closed from within (Escape, a choice) it gives the focus back to the bell
  const closeToBell = () => {
    setOpen(false);
    bell.current?.focus();
  };
  useEffect(() => {
    if (open) list.current?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setOpen(false);
      bell.current?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const label = bellLabel(unread);
  return (
    <div ref={root} dir="rtl" className="relative">
      <button
        ref={bell}
        type="button"
        title={label}
        aria-label={label}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="relative flex h-10 w-10 items-center justify-center text-text-dim transition-colors hover:bg-white/10 hover:text-text"
      >
        <Bell size={17} aria-hidden />
        {unread > 0 && (
          <span
            aria-hidden
            className="absolute end-1 top-1.5 min-w-4 rounded-full bg-brand-red px-1 text-center text-[10px] font-bold leading-4 text-white"
          >
            {bellBadge(unread)}
          </span>
        )}
      </button>
      {open && (
        <section
          ref={list}
          tabIndex={-1}
          aria-label={TEXT.heading}
          data-no-drag
          className="pop-in absolute right-0 top-full z-[800] mt-1 w-[400px] overflow-hidden rounded-xl border border-white/10 bg-[#1c1e24] shadow-2xl shadow-black/60"
        >
          <header className="flex items-center justify-between border-b border-border px-4 py-3">
            <h2 className="text-[14px] font-bold">{TEXT.heading}</h2>
            {unread > 0 && (
              <button
                type="button"
                onClick={() => void markAllNotificationsRead()}
                className="text-[12px] font-bold text-accent hover:underline"
              >
                {TEXT.markAll}
              </button>
            )}
          </header>
          {notifications.length === 0 ? (
            <p className="px-4 py-8 text-center text-[13px] text-text-dim">{TEXT.empty}</p>
          ) : (
            <div className="max-h-[440px] overflow-y-auto">
              {notifications.map((n) => (
                <NotificationItem key={n.id} notification={n} onDone={closeToBell} />
              ))}
            </div>
          )}
        </section>
      )}
    </div>
  );
}
