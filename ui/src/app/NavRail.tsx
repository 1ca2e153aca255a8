import { ChartBar, MessagesSquare, Settings, ShoppingBag, Swords, Users, type LucideIcon } from "lucide-react";
import { useAuthStore } from "../shared/state/session";
import { useUnreadMessages } from "../features/friends";
import { useHostedRequests } from "../features/lobbies";
import { classNames, toPersianDigits } from "../shared/text/format";
import { useRouterStore } from "../shared/state/navigation";
import { navSection, type NavSection, type Route } from "../shared/state/routes";
import { Avatar } from "../shared/ui/Avatar";

interface NavItem {
  id: NavSection;
  label: string;
  Icon: LucideIcon;
  route: Route;
}

export const navItems: NavItem[] = [
  { id: "lobbies", label: "لابیها", Icon: Swords, route: { screen: "lobbies" } },
  { id: "players", label: "بازیکنها", Icon: Users, route: { screen: "players" } },
  { id: "meta", label: "متا", Icon: ChartBar, route: { screen: "meta" } },
  { id: "shop", label: "فروشگاه", Icon: ShoppingBag, route: { screen: "shop" } },
  { id: "messages", label: "پیامها", Icon: MessagesSquare, route: { screen: "messages" } },
];

const BADGE_MAX = 99;

/** A count on a rail item: Persian digits, "99+" above 99, nothing at 0. */
export function badgeText(count: number): string | null {
  if (count <= 0) return null;
  return count > BADGE_MAX ? toPersianDigits(BADGE_MAX) + "+" : toPersianDigits(count);
}

function NavButton({
  item,
  active,
  onClick,
  badge = 0,
}: {
  item: NavItem;
  active: boolean;
  onClick: () => void;
  badge?: number;
}) {
  const { Icon } = item;
  const count = badgeText(badge);
  return (
    <button
      type="button"
      aria-current={active ? "page" : undefined}
      onClick={onClick}
      className={classNames(
        "relative flex w-[68px] flex-col items-center gap-1 rounded-lg py-2 text-[11px] transition-colors",
        active ? "bg-white/8 text-text" : "text-text-dim hover:bg-white/5 hover:text-text",
      )}
    >
      {active && <span className="absolute inset-y-2 start-0 w-[3px] rounded-full bg-primary" />}
      <span className="relative">
        <Icon size={22} className={active ? "text-accent" : undefined} />
        {count && (
          <span className="absolute -top-1.5 end-[-10px] min-w-4 rounded-full bg-brand-red px-1 text-center text-[10px] font-bold leading-4 text-white">
            {count}
          </span>
        )}
      </span>
      <span>{item.label}</span>
    </button>
  );
}

/** The navigation rail. `shopOn` is the shop flag: the shop item shows only while it is known to be on. */
export function NavRail({ shopOn }: { shopOn: boolean | null }) {
  const route = useRouterStore((s) => s.route);
  const navigate = useRouterStore((s) => s.navigate);
  const user = useAuthStore((s) => s.user);
  const section = navSection(route, user?.id);
  const badges: Partial<Record<NavSection, number>> = {
    lobbies: useHostedRequests(),
    messages: useUnreadMessages(),
  };
  const settings: NavItem = { id: "settings", label: "تنظیمات", Icon: Settings, route: { screen: "settings" } };
  return (
    <nav className="flex w-[84px] shrink-0 flex-col items-center gap-1 border-e border-border bg-bg-alt py-3">
      {navItems
        .filter((i) => i.id !== "shop" || shopOn === true)
        .map((item) => (
          <NavButton
            key={item.id}
            item={item}
            active={section === item.id}
            badge={badges[item.id]}
            onClick={() => navigate(item.route)}
          />
        ))}
      <div className="flex-1" />
      <NavButton item={settings} active={section === "settings"} onClick={() => navigate(settings.route)} />
      {user && (
        <button
          type="button"
          title="پروفایل من"
          aria-label="پروفایل من"
          onClick={() => navigate({ screen: "profile", playerId: user.id })}
          className={classNames("mt-2 rounded-full p-0.5", section === "me" ? "ring-2 ring-primary" : "")}
        >
          <Avatar name={user.displayName} url={user.avatarUrl} size={38} online />
        </button>
      )}
    </nav>
  );
}
