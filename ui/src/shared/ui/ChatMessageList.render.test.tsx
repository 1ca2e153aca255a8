// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { ChatMessageList, TEXT_SEEN } from "./ChatMessageList";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("ChatMessageList", () => {
  it("shows markup and addresses as plain text, line breaks kept, and the seen mark on own messages only", async () => {
    const host = document.createElement("div");
    const root = createRoot(host);
    const at = Date.UTC(2024, 4, 1, 20, 0);
    const text = '<img src=x onerror="alert(1)"> ببین https://evil.example/x\nخط دوم';
    await act(() =>
      root.render(
        <ChatMessageList
          ownUserId={1}
          seenUpTo={at + 10}
          messages={[
            { id: 1, senderId: 1, text, at },
            { id: 2, senderId: 2, senderName: "کاوه", text: "جواب", at: at + 5 },
          ]}
        />,
      ),
    );
    expect(host.querySelector("img, a")).toBeNull();
    expect(host.textContent).toContain(text);
    expect(host.textContent).toContain("کاوه");
    expect(host.textContent?.split(TEXT_SEEN.trim()).length).toBe(2);
    await act(() => root.unmount());
  });
});
