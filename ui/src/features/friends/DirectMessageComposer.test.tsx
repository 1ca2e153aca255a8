// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, mount, typeInto, type Mounted } from "../../shared/ui/testing";
import { DirectMessageComposer } from "./DirectMessageComposer";

const calls = vi.hoisted(() => ({ send: vi.fn() }));
vi.mock("../../domains/friends/messages", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../domains/friends/messages")>()),
  sendDirectMessage: calls.send,
}));

let mounted: Mounted | undefined;
afterEach(() => mounted?.unmount());

describe("the direct-message composer", () => {
  it.each([
    ["text typed after the sent one stays", "ara 9 shab?\nman hastam", true, "man hastam"],
    ["nothing typed meanwhile: empty", "ara 9 shab?", true, ""],
    ["a failed send keeps everything", "ara 9 shab? man", false, "ara 9 shab? man"],
    ["a change inside the sent text keeps it all", "ara 10 shab?", true, "ara 10 shab?"],
  ])("%s", async (_, typedMeanwhile, succeeds, left) => {
    const answer = deferred<boolean>();
    calls.send.mockReset().mockReturnValue(answer.promise);
    mounted = mount(<DirectMessageComposer conversationId={4} name="نیما" />);
    const field = mounted.el.querySelector("textarea")!;
    typeInto(field, "ara 9 shab?");
    await act(async () => field.form!.requestSubmit());
    expect(calls.send).toHaveBeenCalledWith(4, "ara 9 shab?");
    typeInto(field, typedMeanwhile);
    await act(async () => answer.resolve(succeeds));
    expect(field.value).toBe(left);
  });
});
