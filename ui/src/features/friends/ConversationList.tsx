// The conversations beside the open one: search by name, newest first as the service sends them, unread marked.
import { useState } from "react";
import type { ConversationSummary } from "../../domains/friends";
import { classNames, clockTime } from "../../shared/text/format";
import { useRouterStore } from "../../shared/state/navigation";
import { Avatar } from "../../shared/ui/Avatar";
import { nameMatches, normalizeQuery } from "./rules";
import { SearchBox } from "./SearchBox";

interface ConversationListProps {
  conversations: readonly ConversationSummary[];
  chosenId: number | null;
  loaded: boolean;
}

function ConversationRow({ summary, chosen }: { summary: ConversationSummary; chosen: boolean }) {
  const navigate = useRouterStore((s) => s.navigate);
  const { unread } = summary;
  return (
    <button
      type="button"
      aria-current={chosen ? "true" : undefined}
      onClick={() => navigate({ screen: "messages", conversationId: summary.conversationId })}
      className={classNames(
        "flex w-full items-center gap-3 rounded-lg px-2.5 py-2 text-start transition-colors",
        chosen ? "bg-white/10" : "hover:bg-white/5",
      )}
      data-conversation={summary.conversationId}
    >
      <Avatar name={summary.displayName} url={summary.avatarUrl} size={42} />
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-2">
          <span
            dir="auto"
            className={classNames("min-w-0 flex-1 truncate text-[13px]", unread ? "font-bold" : "font-medium")}
          >
            {summary.displayName}
          </span>
          <span className="shrink-0 text-[11px] text-text-dim">{clockTime(Date.parse(summary.lastMessageAt))}</span>
        </span>
        <span className="flex items-center gap-2">
          <span
            dir="auto"
            className={classNames("min-w-0 flex-1 truncate text-[12px]", unread ? "text-text" : "text-text-dim")}
          >
            {summary.lastMessage}
          </span>
          {unread && (
            <span role="img" aria-label="خوندهنشده" title="خوندهنشده" className="h-2 w-2 rounded-full bg-brand-red" />
          )}
        </span>
      </span>
    </button>
  );
}

export function ConversationList({ conversations, chosenId, loaded }: ConversationListProps) {
  const [input, setInput] = useState("");
  const query = normalizeQuery(input);
  const shown = conversations.filter((c) => nameMatches(query, c.displayName));
  return (
    <section aria-label="گفتگوها" className="flex w-[300px] shrink-0 flex-col border-e border-border">
      <h1 className="px-4 pb-2 pt-5 text-[20px] font-bold">پیامها</h1>
      <SearchBox value={input} onChange={setInput} placeholder="جستجوی گفتگو…" />
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        {shown.map((c) => (
          <ConversationRow key={c.conversationId} summary={c} chosen={c.conversationId === chosenId} />
        ))}
        {loaded && shown.length === 0 && (
          <p className="px-3 py-6 text-center text-[12px] text-text-dim">
            {query ? "گفتگویی با این اسم نیست." : "هنوز با کسی حرف نزدی."}
          </p>
        )}
      </div>
    </section>
  );
}
