// The friends column beside every signed-in screen: online count, search, incoming requests, online and offline
// friends, and the way to the player search.
import { Check, UserSearch, X } from "lucide-react";
import { useState, type MouseEvent } from "react";
import { useDataStore } from "../../domains/store";
import { type Friend, type FriendRequest } from "../../domains/friends";
import { classNames, toPersianDigits } from "../../shared/text/format";
import { useRouterStore } from "../../shared/state/navigation";
import { Avatar } from "../../shared/ui/Avatar";
import { Button } from "../../shared/ui/Button";
import { answerFriendRequest } from "../../domains/friends/friendship";
import { FriendRow } from "./FriendRow";
import { IconButton } from "./IconButton";
import { hostsOpenLobby } from "../../domains/lobby";
import { normalizeQuery, splitFriends } from "./rules";
import { SearchBox } from "./SearchBox";
import { useBusy } from "../../shared/ui/useBusy";
import { isRepeatClick, useHeldOrder } from "../../shared/ui/useHeldOrder";

const TEXT_NO_MATCH = "کسی با این اسم بین دوستات نیست.";
const TEXT_NO_FRIENDS = "هنوز دوستی نداری. از صفحهٔ بازیکنها همتیمی پیدا کن و درخواست بده.";

const requestKey = (r: FriendRequest) => r.requestId;

function SectionTitle({ title, count }: { title: string; count: number }) {
  return (
    <h3 className="px-2 pb-1 pt-3 text-[11px] font-semibold text-text-dim">
      {title} — {toPersianDigits(count)}
    </h3>
  );
}

/** One incoming request; an answered one stays in its place, inert, while the pointer is on the list. */
function RequestRow({ request, answered }: { request: FriendRequest; answered: boolean }) {
  const navigate = useRouterStore((s) => s.navigate);
  const { any: busy, run } = useBusy();
  const name = request.displayName;
  const answer = (accept: boolean) => (e: MouseEvent) => {
    if (!isRepeatClick(e)) void run("answer", () => answerFriendRequest(request.requestId, accept));
  };
  return (
    <div
      className={classNames("flex items-center gap-2.5 px-2 py-1.5", answered && "opacity-50")}
      data-request={request.requestId}
      data-answered={answered || undefined}
    >
      <button
        type="button"
        aria-label={"پروفایل " + name}
        onClick={() => navigate({ screen: "profile", playerId: request.userId })}
        className="rounded-full"
      >
        <Avatar name={name} url={request.avatarUrl} size={34} />
      </button>
      <span dir="auto" className="min-w-0 flex-1 truncate text-[13px] font-semibold">
        {name}
      </span>
      <IconButton
        label={"قبول " + name}
        Icon={Check}
        disabled={busy || answered}
        onClick={answer(true)}
        className="bg-success/15 text-success hover:bg-success/25 hover:text-success"
      />
      <IconButton
        label={"رد " + name}
        Icon={X}
        disabled={busy || answered}
        onClick={answer(false)}
        className="bg-white/6 hover:bg-danger-soft hover:text-text"
      />
    </div>
  );
}

function FriendSection({ title, friends, canInvite }: { title: string; friends: Friend[]; canInvite: boolean }) {
  if (friends.length === 0) return null;
  return (
    <section aria-label={title}>
      <SectionTitle title={title} count={friends.length} />
      {friends.map((f) => (
        <FriendRow key={f.userId} friend={f} canInvite={canInvite} />
      ))}
    </section>
  );
}

export function FriendsPanel() {
  const friends = useDataStore((s) => s.friends);
  const incoming = useDataStore((s) => s.incoming);
  const requests = useHeldOrder(incoming, requestKey);
  const loaded = useDataStore((s) => s.friendsLoaded);
  const canInvite = useDataStore((s) => hostsOpenLobby(s.lobbies));
  const navigate = useRouterStore((s) => s.navigate);
  const [input, setInput] = useState("");

  const query = normalizeQuery(input);
  const onlineCount = friends.filter((f) => f.online).length;
  const { online, offline } = splitFriends(friends, query);
  const none = online.length === 0 && offline.length === 0;

  return (
    <aside
      aria-label="دوستان"
      className="flex w-[272px] shrink-0 flex-col border-s border-border bg-bg-alt"
      data-panel="friends"
    >
      <header className="flex items-center justify-between px-4 pb-2 pt-4">
        <h2 className="text-[15px] font-bold">دوستان</h2>
        <span className="rounded-full bg-success/15 px-2 py-0.5 text-[11px] font-semibold text-success">
          {toPersianDigits(onlineCount)} آنلاین
        </span>
      </header>
      <SearchBox value={input} onChange={setInput} placeholder="جستجوی دوست…" />
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        {requests.shown.length > 0 && query === "" && (
          <section aria-label="درخواست دوستی" {...requests.listProps}>
            <h3 className="px-2 pb-1 pt-2 text-[11px] font-semibold text-accent">
              درخواست دوستی — {toPersianDigits(incoming.length)}
            </h3>
            {requests.shown.map(({ item, gone }) => (
              <RequestRow key={item.requestId} request={item} answered={gone} />
            ))}
          </section>
        )}
        <FriendSection title="آنلاین" friends={online} canInvite={canInvite} />
        <FriendSection title="آفلاین" friends={offline} canInvite={canInvite} />
        {loaded && none && (
          <p className="px-3 py-6 text-center text-[12px] leading-6 text-text-dim">
            {query ? TEXT_NO_MATCH : TEXT_NO_FRIENDS}
          </p>
        )}
      </div>
      <footer className="border-t border-border p-3">
        <Button variant="subtle" className="w-full" onClick={() => navigate({ screen: "players" })}>
          <UserSearch size={16} aria-hidden />
          پیدا کردن همتیمی
        </Button>
      </footer>
    </aside>
  );
}
