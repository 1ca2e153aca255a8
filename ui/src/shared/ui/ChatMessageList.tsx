// A chat's messages: lobby chat and direct messages. Every text is shown as text; addresses stay plain text, save a
// system message that names a game-platform group, which gets a card with a button to join it.
import { openExternal } from "../platform/shell";
import { clockTime, classNames, SEPARATOR } from "../text/format";
import { chatRows, type ChatRow, type MessageListItem } from "./ChatMessageListRows";
import { Button } from "./Button";

export type { MessageListItem } from "./ChatMessageListRows";

export const TEXT_SEEN = SEPARATOR + "دیده شد";
export const TEXT_JOIN_STEAM_GROUP = "جوین گروه استیم";

interface ChatMessageListProps {
  messages: readonly MessageListItem[];
  ownUserId: number;
  /** The other side has read up to this time (ms since the epoch). */
  seenUpTo?: number | null;
}

function SteamGroupCard({ text, url }: { text: string; url: string }) {
  return (
    <div className="mx-auto my-2 flex max-w-[85%] flex-col items-center gap-2 rounded-xl border border-border bg-surface-alt p-3 text-center">
      {text && (
        <p dir="auto" className="selectable whitespace-pre-wrap text-[12px] text-text-dim">
          {text}
        </p>
      )}
      <Button size="sm" onClick={() => void openExternal(url).catch(() => undefined)}>
        {TEXT_JOIN_STEAM_GROUP}
      </Button>
    </div>
  );
}

function Row({ row }: { row: ChatRow }) {
  if (row.kind === "steamGroup") return <SteamGroupCard text={row.text} url={row.url} />;
  if (row.kind === "system") {
    return (
      <p className="selectable my-2 text-center text-[11px] text-text-dim" data-system>
        {row.text + SEPARATOR + clockTime(row.at)}
      </p>
    );
  }
  return (
    <div
      className={classNames("flex flex-col", row.own ? "items-start" : "items-end", row.startsGroup ? "mt-3" : "mt-1")}
      data-own={row.own || undefined}
    >
      {row.startsGroup && !row.own && row.senderName && (
        <span dir="auto" className="mb-1 px-1 text-[11px] font-semibold text-text-dim">
          {row.senderName}
        </span>
      )}
      <div
        className={classNames(
          "selectable max-w-[75%] rounded-2xl px-3 py-2 text-[13px]",
          row.own ? "bg-primary text-white" : "bg-surface",
        )}
      >
        <p dir="auto" className="whitespace-pre-wrap break-words">
          {row.text}
        </p>
        <p className={classNames("mt-1 text-[10px]", row.own ? "text-white/70" : "text-text-dim")}>
          {clockTime(row.at)}
          {row.seen && TEXT_SEEN}
        </p>
      </div>
    </div>
  );
}

export function ChatMessageList({ messages, ownUserId, seenUpTo = null }: ChatMessageListProps) {
  return (
    <div className="flex flex-col">
      {chatRows(messages, ownUserId, seenUpTo).map((row) => (
        <Row key={row.id} row={row} />
      ))}
    </div>
  );
}
