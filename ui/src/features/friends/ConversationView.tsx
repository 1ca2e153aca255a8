// One conversation: who it is with, the messages (polled while shown), and the composer unless messages are blocked.
import { useEffect, useRef } from "react";
import { useDataStore } from "../../domains/store";
import { type ConversationSummary, type DirectMessage } from "../../domains/friends";
import { relativeTime } from "../../shared/text/format";
import { useRouterStore } from "../../shared/state/navigation";
import { isWindowInactive } from "../../shared/platform/shell";
import { useApiData } from "../../shared/platform/useApiData";
import { Avatar } from "../../shared/ui/Avatar";
import { Button } from "../../shared/ui/Button";
import { ChatMessageList, type MessageListItem } from "../../shared/ui/ChatMessageList";
import { useAuthStore } from "../../shared/state/session";
import { loadThread } from "../../domains/friends/messages";
import { DirectMessageComposer } from "./DirectMessageComposer";
import { hostsOpenLobby, inviteToLobby } from "../../domains/lobby";

export const THREAD_POLL_MS = 4_000;

interface ConversationMeta {
  other: { id: number; displayName: string; avatarUrl: string | null };
  blocked: boolean;
}

interface Person {
  id: number;
  displayName: string;
  avatarUrl: string | null;
}

const toItems = (messages: readonly DirectMessage[]): MessageListItem[] =>
  messages.map((m) => ({ id: m.id, senderId: m.senderId, text: m.body, at: Date.parse(m.createdAt) }));

/** Polls the thread while the view is shown, telling the service whether the user is looking; a last load on leaving. */
function useThreadPoll(conversationId: number) {
  useEffect(() => {
    const poll = () => void loadThread(conversationId, !isWindowInactive());
    poll();
    const timer = setInterval(poll, THREAD_POLL_MS);
    return () => {
      clearInterval(timer);
      void loadThread(conversationId, false);
    };
  }, [conversationId]);
}

function Header({ person, canInvite }: { person: Person | undefined; canInvite: boolean }) {
  const navigate = useRouterStore((s) => s.navigate);
  const friend = useDataStore((s) => (person ? s.friends.find((f) => f.userId === person.id) : undefined));
  if (!person) return <header className="h-[62px] shrink-0 border-b border-border" />;
  return (
    <header className="flex h-[62px] shrink-0 items-center gap-3 border-b border-border px-4">
      <Avatar name={person.displayName} url={person.avatarUrl} size={38} online={friend?.online} />
      <div className="min-w-0 flex-1">
        <h2 dir="auto" className="truncate text-[14px] font-bold">
          {person.displayName}
        </h2>
        {friend && (
          <p className={friend.online ? "text-[11px] text-success" : "text-[11px] text-text-dim"}>
            {friend.online ? "آنلاین" : "آفلاین"}
          </p>
        )}
      </div>
      {canInvite && (
        <Button size="sm" variant="subtle" onClick={() => void inviteToLobby(person.id, person.displayName)}>
          دعوت به لابیم
        </Button>
      )}
      <Button size="sm" variant="ghost" onClick={() => navigate({ screen: "profile", playerId: person.id })}>
        پروفایل
      </Button>
    </header>
  );
}

export function ConversationView({
  conversationId,
  summary,
}: {
  conversationId: number;
  summary: ConversationSummary | undefined;
}) {
  const { data: meta } = useApiData<ConversationMeta>("/api/conversations/" + conversationId);
  const thread = useDataStore((s) => s.threads[conversationId]);
  const canInvite = useDataStore((s) => hostsOpenLobby(s.lobbies));
  const ownUserId = useAuthStore((s) => s.user?.id ?? 0);
  useThreadPoll(conversationId);

  const person: Person | undefined = meta?.other
    ? meta.other
    : summary
      ? { id: summary.userId, displayName: summary.displayName, avatarUrl: summary.avatarUrl }
      : undefined;

  const count = thread?.messages.length ?? 0;
  const body = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = body.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [count]);

  const last = thread?.messages[count - 1];
  const seenUpTo = thread?.otherLastReadAt ? Date.parse(thread.otherLastReadAt) : null;

  return (
    <section aria-label="گفتگو" className="flex min-w-0 flex-1 flex-col">
      {/* no invitation where no message can pass either */}
      <Header person={person} canInvite={canInvite && !meta?.blocked} />
      <div
        ref={body}
        role="log"
        aria-label="پیامهای گفتگو"
        tabIndex={0}
        className="min-h-0 flex-1 overflow-y-auto px-5 py-4 focus-visible:outline-2 focus-visible:outline-primary"
        data-thread={conversationId}
      >
        {thread && count === 0 && (
          <div className="flex h-full flex-col items-center justify-center gap-3 text-center">
            <Avatar name={person?.displayName ?? ""} url={person?.avatarUrl} size={64} />
            <p className="text-[15px] font-bold">شروع گفتگو با {person?.displayName}</p>
            <p className="text-[12px] text-text-dim">یه سلام بده یا بپرس امشب کی آنلاینه.</p>
          </div>
        )}
        {thread && last && (
          <>
            <p className="mb-2 text-center text-[11px] text-text-dim">
              آخرین پیام {relativeTime(Date.parse(last.createdAt))}
            </p>
            <ChatMessageList messages={toItems(thread.messages)} ownUserId={ownUserId} seenUpTo={seenUpTo} />
          </>
        )}
      </div>
      {meta?.blocked ? (
        <p className="border-t border-border p-4 text-center text-[13px] text-text-dim">
          امکان پیام دادن تو این گفتگو نیست.
        </p>
      ) : (
        <DirectMessageComposer conversationId={conversationId} name={person?.displayName} />
      )}
    </section>
  );
}
