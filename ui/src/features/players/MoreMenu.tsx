// The "more" menu of a profile: a square button that opens a floating list of actions.
import { MoreHorizontal } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
} from "react";
import { createPortal } from "react-dom";
import { classNames } from "../../shared/text/format";

const T = { more: "کارهای بیشتر" };

export interface MenuItem {
  label: string;
  danger?: boolean;
  run: () => void;
}

const LIST_WIDTH = 224;
const GAP = 6;
const MARGIN = 8;

/** Where the list goes: below the button when it fits above the window's bottom margin, else above it. */
export function menuPlacement(
  button: { top: number; bottom: number; left: number },
  listHeight: number,
  window: { width: number; height: number },
): { top: number; left: number } {
  const below = button.bottom + GAP;
  const top = below + listHeight <= window.height - MARGIN ? below : Math.max(MARGIN, button.top - GAP - listHeight);
  const left = Math.min(Math.max(button.left, MARGIN), window.width - MARGIN - LIST_WIDTH);
  return { top, left: Math.max(MARGIN, left) };
}

export function MoreMenu({ items }: { items: readonly MenuItem[] }) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);

  // The list is fixed to the window: placed when it opens and again whenever the page under it scrolls or the window
  // changes size, so it stays beside its button while the profile below is still loading.
  const placeList = useCallback(() => {
    if (!button.current || !list.current) return;
    const rect = button.current.getBoundingClientRect();
    setPlace(menuPlacement(rect, list.current.offsetHeight, { width: window.innerWidth, height: window.innerHeight }));
  }, []);

  useLayoutEffect(() => {
    if (open) placeList();
  }, [open, placeList]);

  // an open menu takes the focus on its first item
  useEffect(() => {
    if (open && place) list.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [open, place]);

  /** Arrow keys, Home and End move between the items, round the ends. */
  const onMenuKey = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const items = [...(list.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next: Record<string, number> = {
      ArrowDown: (at + 1) % items.length,
      ArrowUp: (at - 1 + items.length) % items.length,
      Home: 0,
      End: items.length - 1,
    };
    if (!(e.key in next) || items.length === 0) return;
    e.preventDefault();
    items[next[e.key]].focus();
  };

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onPress = (e: MouseEvent) => {
      const target = e.target as Node;
      if (!button.current?.contains(target) && !list.current?.contains(target)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      close();
      button.current?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    window.addEventListener("resize", placeList);
    window.addEventListener("scroll", placeList, true);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
      window.removeEventListener("resize", placeList);
      window.removeEventListener("scroll", placeList, true);
    };
  }, [open, placeList]);

  return (
    <>
      <button
        ref={button}
        type="button"
        title={T.more}
        aria-label={T.more}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => {
          setPlace(null);
          setOpen((o) => !o);
        }}
        className="flex h-10 w-10 items-center justify-center rounded-lg bg-white/6 hover:bg-white/10"
      >
        <MoreHorizontal size={18} aria-hidden />
      </button>
      {open
        ? createPortal(
            <div
              ref={list}
              role="menu"
              aria-label={T.more}
              onKeyDown={onMenuKey}
              className="pop-in fixed z-[900] flex flex-col rounded-xl border border-white/10 bg-[#24262f] p-1 shadow-2xl"
              style={{
                width: LIST_WIDTH,
                top: place?.top ?? 0,
                left: place?.left ?? 0,
                visibility: place ? "visible" : "hidden",
              }}
            >
              {items.map((item) => (
                <button
                  key={item.label}
                  type="button"
                  role="menuitem"
                  tabIndex={-1}
                  onClick={() => {
                    setOpen(false);
                    button.current?.focus();
                    item.run();
                  }}
                  className={classNames(
                    "rounded-lg px-3 py-2 text-start text-[13px] font-semibold hover:bg-white/8",
                    item.danger ? "text-[#ff6b5a]" : "text-text",
                  )}
                >
                  {item.label}
                </button>
              ))}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
