import {
  ChartBar,
  MessagesSquare,
  Package,
  Plus,
  Settings,
  ShoppingBag,
  Swords,
  User,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { apiRequest } from "../../shared/platform/api";
import {
  buildPaletteItems,
  normalizeQuery,
  type PaletteItem,
  type PaletteLobby,
  type PalettePlayer,
  type PageIcon,
} from "./items";
import { modifierKeyLabel } from "../../shared/platform/shell";
import { useAuthStore } from "../../shared/state/session";
import { useRouterStore } from "../../shared/state/navigation";
import { useSettingsStore } from "../../shared/state/settings";
import { classNames } from "../../shared/text/format";
import { Avatar } from "../../shared/ui/Avatar";

export const REMOTE_SEARCH_DELAY_MS = 250;

const PAGE_ICONS: Record<PageIcon, LucideIcon> = {
  lobbies: Swords,
  players: Users,
  meta: ChartBar,
  shop: ShoppingBag,
  orders: Package,
  messages: MessagesSquare,
  profile: User,
  settings: Settings,
};

/** Players from the web service for queries of two characters or more, 250 ms after the last change. */
function useRemotePlayers(query: string): PalettePlayer[] {
  const [found, setFound] = useState<{ query: string; players: PalettePlayer[] }>({ query: "", players: [] });
  useEffect(() => {
    if (query.length < 2) return;
    const ctl = new AbortController();
    const timer = setTimeout(() => {
      apiRequest<{ players?: PalettePlayer[] }>("/api/players?query=" + encodeURIComponent(query), {
        signal: ctl.signal,
      }).then(
        (d) => setFound({ query, players: Array.isArray(d?.players) ? d.players : [] }),
        () => {},
      );
    }, REMOTE_SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      ctl.abort();
    };
  }, [query]);
  // What an earlier query found is never shown for this one.
  return found.query === query ? found.players : [];
}

interface PaletteProps {
  shopOn: boolean;
  friends: PalettePlayer[];
  lobbies: PaletteLobby[];
}

export function CommandPalette({ shopOn, friends, lobbies }: PaletteProps) {
  const [input, setInput] = useState("");
  const [selected, setSelected] = useState(0);
  const query = normalizeQuery(input);
  const remotePlayers = useRemotePlayers(query);
  const userId = useAuthStore((s) => s.user?.id);
  const close = () => useSettingsStore.getState().setPaletteOpen(false);
  const listRef = useRef<HTMLDivElement>(null);

  const items = useMemo(
    () => buildPaletteItems({ input, modifierKeyLabel, ownUserId: userId, shopOn, friends, remotePlayers, lobbies }),
    [input, userId, shopOn, friends, remotePlayers, lobbies],
  );

  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [selected]);

  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    close();
    if (item.kind === "createLobby") useSettingsStore.getState().setCreateLobbyOpen(true);
    else useRouterStore.getState().navigate(item.route);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setSelected((i) => Math.max(0, Math.min(i + 1, items.length - 1)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setSelected((i) => Math.max(i - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      run(items[selected]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
  };

  return (
    <div
      className="fade-in fixed inset-0 z-[900] bg-black/60"
      onMouseDown={(e) => e.target === e.currentTarget && close()}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="جستجو"
        className="pop-in mx-auto mt-[12vh] flex max-h-[70vh] w-[600px] flex-col overflow-hidden rounded-xl border border-white/10 bg-[#1c1e24] shadow-2xl"
      >
        <div className="flex items-center gap-2 border-b border-border px-4">
          <input
            autoFocus
            value={input}
            onChange={(e) => {
              setInput(e.target.value);
              setSelected(0);
            }}
            onKeyDown={onKeyDown}
            placeholder="اسم بازیکن، لابی یا صفحه…"
            dir="auto"
            className="h-12 flex-1 bg-transparent text-[14px] outline-none"
          />
          <kbd dir="ltr" className="rounded border border-border px-1.5 text-[11px] font-sans text-text-dim">
            Esc
          </kbd>
        </div>
        <div ref={listRef} role="listbox" className="overflow-y-auto p-2">
          {items.length === 0 && (
            <p className="p-4 text-center text-[13px] text-text-dim">{"چیزی با «" + input + "» پیدا نشد."}</p>
          )}
          {items.map((item, i) => {
            const Icon = item.kind === "page" ? PAGE_ICONS[item.icon] : item.kind === "createLobby" ? Plus : Swords;
            return (
              <div key={item.kind + item.label + i}>
                {(i === 0 || items[i - 1].group !== item.group) && (
                  <div className="px-2 pb-1 pt-2 text-[11px] font-bold text-text-dim">{item.group}</div>
                )}
                <div
                  role="option"
                  aria-selected={i === selected}
                  onMouseMove={() => setSelected(i)}
                  onClick={() => run(item)}
                  className={classNames(
                    "flex cursor-pointer items-center gap-3 rounded-lg px-2 py-2 text-[13px]",
                    i === selected && "bg-white/8",
                  )}
                >
                  {item.kind === "player" ? (
                    <Avatar
                      name={item.player.displayName}
                      url={item.player.avatarUrl}
                      size={32}
                      online={item.player.online}
                    />
                  ) : (
                    <Icon size={18} className="text-text-dim" />
                  )}
                  <span className="flex-1">{item.label}</span>
                  {"hint" in item && <span className="text-[11px] text-text-dim">{item.hint}</span>}
                </div>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

export function CommandPaletteHost({ shopOn, friends, lobbies }: PaletteProps) {
  const open = useSettingsStore((s) => s.paletteOpen);
  return open ? <CommandPalette shopOn={shopOn} friends={friends} lobbies={lobbies} /> : null;
}
