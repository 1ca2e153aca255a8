// National-internet mode's banner: quick play into the best open LAN lobby, the provider choice and, while the
// service's LAN network is on, the user's ping to it.
import { Network } from "lucide-react";
import { useState } from "react";
import { classNames } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { inDesktopShell } from "../../../shared/platform/shell";
import { showToast } from "../../../shared/state/toast";
import { Button } from "../../../shared/ui/Button";
import { PingBadge } from "../../../shared/ui/PingBadge";
import { useRelayPingStore } from "../../../domains/lobby/relayPing";
import { useSettingsStore } from "../../../shared/state/settings";
import { quickMatch, requestJoin } from "../../../domains/lobby/actions";
import { rememberIsp } from "../isp";
import { PROVIDERS, providerLabel, type Provider } from "../../../domains/lobby/vocab";
import { useBusy } from "../../../shared/ui/useBusy";

interface BannerProps {
  isp: Provider | null;
  onIsp: (isp: Provider) => void;
  networkMode: boolean;
}

/** Quick play: joins the lobby the service picks and opens it, or offers to make one. */
export async function quickPlay(isp: string | null, networkMode: boolean): Promise<void> {
  const ping = networkMode ? useRelayPingStore.getState().myPing : null;
  const result = await quickMatch(isp, ping);
  if (!result) return;
  if (result.lobbyId !== null && result.lobbyId !== undefined) {
    if (!result.alreadyInParty) await requestJoin(result.lobbyId);
    useRouterStore.getState().navigate({ screen: "lobby", lobbyId: result.lobbyId });
    return;
  }
  showToast("success", "الان لابی مناسبی باز نیست.", "یکی بساز؛ هر کی «بازی سریع» بزنه میاد توی لابی تو.");
  useSettingsStore.getState().setCreateLobbyOpen(true);
}

/** The user's ping to the relay; the probe needs the desktop shell. */
function MyPing() {
  const myPing = useRelayPingStore((s) => s.myPing);
  const probing = useRelayPingStore((s) => s.probing);
  const [forced, setForced] = useState(false);
  const retest = async () => {
    setForced(true);
    try {
      await useRelayPingStore.getState().probe(true);
    } finally {
      setForced(false);
    }
  };
  return (
    <div className="flex items-center gap-2 text-[12px] text-text-dim">
      <span>پینگت تا شبکهٔ وارکولین:</span>
      {forced && probing ? <span>در حال تست…</span> : myPing !== null ? <PingBadge ms={myPing} /> : <span>—</span>}
      <button
        type="button"
        disabled={probing}
        onClick={() => void retest()}
        className="font-semibold text-accent hover:underline disabled:opacity-50"
      >
        تست دوباره
      </button>
    </div>
  );
}

export function NationalInternetBanner({ isp, onIsp, networkMode }: BannerProps) {
  const { any: busy, run } = useBusy();
  const openCreate = () => useSettingsStore.getState().setCreateLobbyOpen(true);
  const play = () => run("play", () => quickPlay(isp, networkMode));
  return (
    <section className="screen-in flex flex-col gap-3 rounded-2xl border border-primary/40 bg-primary/10 p-5">
      <div className="flex items-center gap-2 text-[12px] font-semibold text-accent">
        <Network size={14} aria-hidden />
        حالت اینترنت ملی
      </div>
      <h2 className="text-[20px] font-bold">بازی سریع LAN</h2>
      <p className="text-[13px] leading-6 text-text-dim">
        {networkMode
          ? "بهترین لابی «باز» رو برات پیدا میکنیم: کمپینگتر و پرتر، با هر اپراتوری. یه کلیک و توی تیمی؛ اگه پینگ خوب نبود یه لابی دیگه رو امتحان کن."
          : "بهترین لابی «باز» رو برات پیدا میکنیم: هماپراتور و پرتر. یه کلیک و توی تیمی. لابیهای خصوصی رو از لیست پایین درخواست بده."}
      </p>
      {networkMode && inDesktopShell && <MyPing />}
      <div role="group" aria-label="اپراتور اینترنتت" className="flex flex-wrap items-center gap-1.5">
        <span className="text-[12px] text-text-dim">{networkMode ? "اپراتورت (اختیاری):" : "اپراتورت:"}</span>
        {PROVIDERS.map((p) => (
          <button
            key={p}
            type="button"
            aria-pressed={isp === p}
            onClick={() => {
              rememberIsp(p);
              onIsp(p);
            }}
            className={classNames(
              "h-7 rounded-full border px-3 text-[12px] font-semibold transition-colors",
              isp === p
                ? "border-primary bg-primary text-white"
                : "border-border bg-white/4 text-text-dim hover:text-text",
            )}
          >
            {providerLabel(p)}
          </button>
        ))}
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <Button size="lg" disabled={busy} onClick={() => void play()}>
          {busy ? "در حال پیدا کردن…" : "بازی سریع"}
        </Button>
        <Button size="lg" variant="ghost" onClick={openCreate}>
          یا خودت لابی بساز
        </Button>
      </div>
    </section>
  );
}
