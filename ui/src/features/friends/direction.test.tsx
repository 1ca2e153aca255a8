// @vitest-environment jsdom
// Text a player wrote takes its direction from its own letters: a Latin-script message reads left to right.
import { afterEach, describe, expect, it } from "vitest";
import { mount, type Mounted } from "../../shared/ui/testing";
import { ChatMessageList } from "../../shared/ui/ChatMessageList";
import { ConversationList } from "./ConversationList";

const LATIN = "ara 9 shab?";
let mounted: Mounted | undefined;
afterEach(() => mounted?.unmount());

/** The innermost elements whose whole text is the given one. */
const holders = (el: HTMLElement, text: string) =>
  [...el.querySelectorAll<HTMLElement>("*")].filter((e) => e.textContent === text && e.children.length === 0);

describe("player-written text", () => {
  it.each([
    [
      "a chat bubble and its sender",
      () => (
        <ChatMessageList
          ownUserId={1}
          messages={[{ id: 1, senderId: 2, senderName: "Kaveh", text: LATIN, at: Date.UTC(2026, 0, 1) }]}
        />
      ),
      [LATIN, "Kaveh"],
    ],
    [
      "the conversation list",
      () => (
        <ConversationList
          loaded
          chosenId={null}
          conversations={[
            {
              conversationId: 4,
              userId: 9,
              displayName: "Kaveh",
              avatarUrl: null,
              lastMessage: LATIN,
              lastMessageAt: "2026-01-01T10:00:00Z",
              unread: true,
            },
          ]}
        />
      ),
      [LATIN, "Kaveh"],
    ],
  ])("%s takes its direction from its text", (_, view, texts) => {
    mounted = mount(view());
    for (const text of texts) {
      const found = holders(mounted.el, text);
      expect(found.length, text).toBeGreaterThan(0);
      expect(found.map((e) => e.getAttribute("dir"))).toEqual(found.map(() => "auto"));
    }
  });
});
