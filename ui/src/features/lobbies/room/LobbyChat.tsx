import { Lock, Send } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { isMemberStatus, type Lobby } from "../../../domains/lobby";
import { useDataStore } from "../../../domains/store";
import { textAfterSend } from "../../../shared/text/format";
import { isWindowInactive } from "../../../shared/platform/shell";
import { Button } from "../../../shared/ui/Button";
import { ChatMessageList } from "../../../shared/ui/ChatMessageList";
import { useAuthStore } from "../../../shared/state/session";
import { loadLobbyMessages, sendLobbyMessage } from "../../../domains/lobby/actions";
import { Card } from "./Card";
import { chatItems } from "./roomRules";

/** How often the chat asks for new messages while the user is in the lobby. */
export const CHAT_POLL_MS = 4_000;
export const CHAT_MAX_LENGTH = 1_000;

/** Loads the chat now and every 4 s while `on`; one last load marked not viewing when it stops. */
function useChatPolling(lobbyId: number, on: boolean): void {
  useEffect(() => {
    if (!on) return;
    const load = () => void loadLobbyMessages(lobbyId, !isWindowInactive());
    load();
    const timer = setInterval(load, CHAT_POLL_MS);
    return () => {
      clearInterval(timer);
      void loadLobbyMessages(lobbyId, false);
    };
  }, [lobbyId, on]);
}

export function LobbyChat({ lobby }: { lobby: Lobby }) {
  const member = isMemberStatus(lobby.myStatus);
  useChatPolling(lobby.id, member);
  return (
    <Card title="چت لابی" label="چت لابی" end="فقط اعضای لابی میبینن" className="h-[420px]">
      {member ? (
        <ChatBody lobbyId={lobby.id} />
      ) : (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 text-center text-text-dim">
          <Lock size={22} aria-hidden />
          <p className="text-[13px] font-semibold text-text">چت مخصوص اعضای لابیه</p>
          <p className="text-[12px]">
            {lobby.myStatus === "INVITED" ? "دعوت رو قبول کن تا چت باز بشه." : "وقتی میزبان قبولت کرد، اینجا باز میشه."}
          </p>
        </div>
      )}
    </Card>
  );
}

function ChatBody({ lobbyId }: { lobbyId: number }) {
  const messages = useDataStore((s) => s.lobbyMessages[lobbyId]);
  const userId = useAuthStore((s) => s.user?.id ?? 0);
  const items = useMemo(() => (messages ? chatItems(messages) : null), [messages]);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const list = useRef<HTMLDivElement>(null);
  const count = items?.length ?? 0;

  // only the chat's own list scrolls to its newest message; the room around it stays where the player left it
  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [count]);

  const send = async (e: FormEvent) => {
    e.preventDefault();
    const typed = text;
    const body = typed.trim();
    if (!body || sending) return;
    setSending(true);
    const sent = await sendLobbyMessage(lobbyId, body);
    setSending(false);
    if (sent === true) setText((current) => textAfterSend(current, typed));
  };

  return (
    <>
      <div
        ref={list}
        role="log"
        aria-label="پیامهای چت لابی"
        tabIndex={0}
        // room on the scroll bar's side (the end side, left), so a scroll bar drawn over the content (the desktop
        // webview's) never covers a name or a bubble
        className="min-h-0 flex-1 overflow-y-auto rounded-lg pe-3 [scrollbar-gutter:stable] focus-visible:outline-2 focus-visible:outline-primary"
        data-testid="lobby-chat-list"
      >
        {items &&
          (items.length === 0 ? (
            <p className="py-6 text-center text-[13px] text-text-dim">هنوز کسی چیزی ننوشته. سلام کن!</p>
          ) : (
            <ChatMessageList messages={items} ownUserId={userId} />
          ))}
      </div>
      <form className="flex gap-2" onSubmit={(e) => void send(e)}>
        <input
          value={text}
          maxLength={CHAT_MAX_LENGTH}
          onChange={(e) => setText(e.target.value)}
          placeholder="به همتیمیهات پیام بده…"
          dir="auto"
          className="h-10 min-w-0 flex-1 rounded-lg border border-border bg-black/20 px-3 text-[13px] outline-none focus:border-primary"
        />
        <Button type="submit" aria-label="فرستادن" disabled={!text.trim() || sending}>
          <Send size={16} aria-hidden />
        </Button>
      </form>
    </>
  );
}
