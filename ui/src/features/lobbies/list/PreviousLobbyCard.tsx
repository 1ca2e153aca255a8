// The user's last expired lobby of the current kind, with a button that publishes it again.
import { RotateCcw } from "lucide-react";
import { useRouterStore } from "../../../shared/state/navigation";
import { useApiData } from "../../../shared/platform/useApiData";
import { Button } from "../../../shared/ui/Button";
import { republishLobby } from "../../../domains/lobby/actions";
import { gameModeLabel, regionsLabel } from "../../../domains/lobby/vocab";
import { toPersianDigits, SEPARATOR } from "../../../shared/text/format";
import { useBusy } from "../../../shared/ui/useBusy";

interface ExpiredPost {
  id: number;
  kind: string;
  gameMode: string;
  partySize: number;
  regions: string[] | null;
  description: string | null;
}

const EXPIRED_POSTS = "/api/dashboard/my-posts?" + new URLSearchParams({ tab: "expired" }).toString();

export function PreviousLobbyCard({ national }: { national: boolean }) {
  const { data } = useApiData<{ posts: ExpiredPost[] }>(EXPIRED_POSTS);
  const { any: busy, run } = useBusy();
  const kind = national ? "LAN" : "STANDARD";
  const post = Array.isArray(data?.posts) ? data.posts.find((p) => p.kind === kind) : undefined;
  if (!post) return null;

  const republish = () =>
    run("republish", async () => {
      const id = await republishLobby(post.id);
      if (id !== null) useRouterStore.getState().navigate({ screen: "lobby", lobbyId: id });
    });
  const where =
    post.kind === "LAN" ? "LAN " + toPersianDigits(post.partySize) + " نفره" : regionsLabel(post.regions ?? []);
  return (
    <section className="flex items-center gap-4 rounded-2xl border border-border bg-surface-alt p-4">
      <div className="min-w-0 flex-1">
        <div className="text-[13px] font-bold">{"لابی قبلیت: " + gameModeLabel(post.gameMode) + SEPARATOR + where}</div>
        {post.description && (
          <p dir="auto" className="mt-1 truncate text-[12px] text-text-dim">
            {post.description}
          </p>
        )}
      </div>
      <Button size="sm" variant="subtle" disabled={busy} onClick={() => void republish()}>
        <RotateCcw size={14} aria-hidden />
        دوباره منتشرش کن
      </Button>
    </section>
  );
}
