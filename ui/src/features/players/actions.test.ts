import { describe, expect, it, vi } from "vitest";
import { unblockUser } from "./actions";

const api = vi.hoisted(() => ({ request: vi.fn() }));
vi.mock("../../shared/platform/api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/platform/api")>()),
  apiRequest: api.request,
}));

describe("unblocking", () => {
  it("pressed again while the first one is on its way, goes to the service once", async () => {
    let answer!: (v: unknown) => void;
    api.request.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const first = unblockUser(12);
    expect(await unblockUser(12)).toBe(false);
    answer(null);
    expect(await first).toBe(true);
    expect(api.request.mock.calls.map(([path, o]) => [path, o.method])).toEqual([["/api/users/12/block", "DELETE"]]);
  });
});
