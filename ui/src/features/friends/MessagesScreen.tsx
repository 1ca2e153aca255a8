// The direct messages screen: the conversations and the chosen one (the route's, else the newest). Moving between
// conversations keeps the screen, its search included; each conversation gets a view of its own.
import { MessagesSquare } from "lucide-react";
import { useEffect } from "react";
import { useDataStore } from "../../domains/store";
import { parseId } from "../../shared/platform/ids";
import { useRouterStore } from "../../shared/state/navigation";
import { Button } from "../../shared/ui/Button";
import { loadConversations } from "../../domains/friends/friendship";
import { ConversationList } from "./ConversationList";
import { ConversationView } from "./ConversationView";

function NoConversations() {
  const navigate = useRouterStore((s) => s.navigate);
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center">
      <MessagesSquare size={40} className="text-accent" aria-hidden />
      <h2 className="text-[17px] font-bold">هنوز گفتگویی نداری</h2>
      <p className="text-[13px] text-text-dim">از پروفایل هر بازیکن یا پنل دوستان میتونی پیام بدی.</p>
      <Button onClick={() => navigate({ screen: "players" })}>پیدا کردن بازیکن</Button>
    </div>
  );
}

export function MessagesScreen({ conversationId }: { conversationId?: number }) {
  const conversations = useDataStore((s) => s.conversations);
  const loaded = useDataStore((s) => s.conversationsLoaded);

  useEffect(() => {
    void loadConversations();
  }, []);

  const chosenId = parseId(conversationId) ?? parseId(conversations[0]?.conversationId);
  const summary = conversations.find((c) => c.conversationId === chosenId);

  return (
    <div className="screen-in flex h-full min-h-0" data-screen-messages>
      <ConversationList conversations={conversations} chosenId={chosenId} loaded={loaded} />
      {chosenId !== null ? (
        <ConversationView key={chosenId} conversationId={chosenId} summary={summary} />
      ) : (
        loaded && <NoConversations />
      )}
    </div>
  );
}
