// The composer under a conversation: one line that grows with its text, Enter sends, Shift+Enter breaks the line.
// The text is kept until the service took the message; what was typed meanwhile stays.
import { SendHorizontal } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { textAfterSend } from "../../shared/text/format";
import { Button } from "../../shared/ui/Button";
import { sendDirectMessage } from "../../domains/friends/messages";

export const MAX_MESSAGE_CHARS = 1_000;
const MAX_COMPOSER_HEIGHT_PX = 140;

export function DirectMessageComposer({ conversationId, name }: { conversationId: number; name: string | undefined }) {
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const inFlight = useRef(false);
  const field = useRef<HTMLTextAreaElement>(null);

  useEffect(() => field.current?.focus(), []);

  // grow with the content up to a fixed height, then scroll
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = Math.min(el.scrollHeight, MAX_COMPOSER_HEIGHT_PX) + "px";
  }, [text]);

  const trimmed = text.trim();

  const send = async () => {
    if (trimmed === "" || inFlight.current) return;
    const typed = text;
    inFlight.current = true;
    setSending(true);
    const sent = await sendDirectMessage(conversationId, trimmed);
    inFlight.current = false;
    setSending(false);
    if (sent) setText((current) => textAfterSend(current, typed));
    field.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <form
      className="flex items-end gap-2 border-t border-border p-3"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <textarea
        ref={field}
        rows={1}
        value={text}
        maxLength={MAX_MESSAGE_CHARS}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
        placeholder={name ? "پیام به " + name + "…" : "پیامت رو بنویس…"}
        aria-label="پیام"
        dir="auto"
        className="min-h-10 flex-1 resize-none rounded-lg bg-surface-alt px-3 py-2.5 text-[13px] leading-5 outline-none focus:ring-1 focus:ring-primary"
      />
      <Button type="submit" disabled={trimmed === "" || sending}>
        <SendHorizontal size={16} aria-hidden className="rotate-180" />
        فرستادن
      </Button>
    </form>
  );
}
