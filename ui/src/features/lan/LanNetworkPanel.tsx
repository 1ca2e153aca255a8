import { Copy, LoaderCircle, Router, ShieldCheck, Terminal } from "lucide-react";
import { useEffect } from "react";
import { siteUrl } from "../../shared/platform/api";
import { copyText } from "../../shared/platform/clipboard";
import type { Lobby, LobbyRoom } from "../../domains/lobby";
import { classNames, toPersianDigits } from "../../shared/text/format";
import { inDesktopShell, openExternal } from "../../shared/platform/shell";
import { Button } from "../../shared/ui/Button";
import { PingBadge } from "../../shared/ui/PingBadge";
import { connectedCount, panelModel, sameFailuresText } from "./panel";
import { useLanStore } from "./store";

const LAN_GUIDE_PATH = "/lan-guide";

function Spinner() {
  return <LoaderCircle size={16} className="shrink-0 animate-spin text-accent" aria-hidden />;
}

/** The one-click network of a LAN lobby: install, connect, state, route, address and the way into the game. */
export function LanNetworkPanel({ lobby, room }: { lobby: Lobby; room: LobbyRoom }) {
  const lan = useLanStore();
  const model = panelModel(lan, lobby.id);
  const checkSetup = useLanStore((s) => s.checkSetup);

  useEffect(() => {
    void checkSetup();
  }, [checkSetup]);

  const connected = model.phase === "connected";
  return (
    <section
      aria-label="شبکهٔ وارکولین"
      data-phase={model.phase}
      className={classNames(
        "flex flex-col gap-3 rounded-2xl border bg-surface-alt p-4",
        connected ? "border-success/60" : "border-primary/60",
      )}
    >
      <header className="flex items-center gap-2">
        <Router size={18} className="text-accent" aria-hidden />
        <h3 className="text-[14px] font-bold">شبکهٔ وارکولین</h3>
        <span className="ms-auto text-[12px] text-text-dim">
          {`${toPersianDigits(connectedCount(room))} از ${toPersianDigits(lobby.memberCount)} نفر وصلن`}
        </span>
      </header>
      <PanelBody lobby={lobby} model={model} />
    </section>
  );
}

function PanelBody({ lobby, model }: { lobby: Lobby; model: ReturnType<typeof panelModel> }) {
  const { setup, address, transport, rttMs, error, errorDetail, sameFailures, connect, disconnect } = useLanStore();

  if (!inDesktopShell) return <p className="text-[13px] text-text-dim">این بخش فقط توی اپ وارکولین کار میکنه.</p>;
  if (setup?.supported === false) {
    return (
      <p className="text-[13px] leading-6 text-text-dim">
        اتصال یهکلیکی روی مک بهزودی میاد. فعلاً با برنامهٔ LAN خودت و اطلاعات شبکهٔ لابی (پایین همینجا) وصل شو؛ پینگ بقیه
        رو همینجا میبینی.
      </p>
    );
  }
  if (model.phase === "installing" || model.phase === "connecting") {
    return (
      <p className="flex items-center gap-2 text-[13px] leading-6">
        <Spinner />
        {model.phase === "installing"
          ? "سیستم داره رمزت رو میخواد؛ توی پنجرهای که باز شد رمز کاربرت رو وارد کن. فقط همین یه بار لازمه."
          : "در حال وصل شدن… بار اول چند ثانیه طول میکشه."}
      </p>
    );
  }
  if (model.phase === "connected" || model.phase === "reconnecting") {
    const isHost = lobby.myStatus === "HOST";
    return (
      <div className="flex flex-col gap-3">
        <p className="flex items-center gap-2 text-[13px] font-semibold">
          {model.phase === "reconnecting" ? (
            <>
              <Spinner />
              <span>اتصال لحظهای قطع شد؛ داره دوباره وصل میشه…</span>
            </>
          ) : (
            <>
              <span className="h-2 w-2 rounded-full bg-success" aria-hidden />
              <span>وصلی</span>
              {rttMs !== null && <PingBadge ms={rttMs} />}
              <span className="ms-auto text-[12px] text-text-dim" data-route={transport ?? ""}>
                {transport === "ws" ? "مسیر جایگزین" : "مستقیم"}
              </span>
            </>
          )}
        </p>
        <p className="flex items-center gap-2 text-[13px]">
          <span className="text-text-dim">آدرس تو</span>
          <span dir="ltr" className="selectable font-mono font-semibold" data-testid="lan-address">
            {address ?? "—"}
          </span>
        </p>
        {isHost ? (
          <p className="text-[13px] leading-6">
            تو میزبانی: بازی LAN رو توی دوتا بساز. بقیه با{" "}
            <code dir="ltr" className="selectable rounded bg-black/30 px-1.5 py-0.5 font-mono">
              {model.consoleCommand}
            </code>{" "}
            بهت وصل میشن.
          </p>
        ) : (
          <Button variant="subtle" onClick={() => void copyText(model.consoleCommand)}>
            <Terminal size={16} aria-hidden />
            وقتی میزبان بازی رو ساخت، توی کنسول دوتا بزن
            <Copy size={14} aria-hidden />
          </Button>
        )}
        <div className="flex flex-wrap gap-2">
          <Button variant="ghost" size="sm" onClick={() => void openExternal(siteUrl(LAN_GUIDE_PATH)).catch(() => {})}>
            راهنمای بازی LAN
          </Button>
          <Button variant="ghost" size="sm" onClick={() => void disconnect()}>
            قطع اتصال
          </Button>
        </div>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-3">
      <p className="text-[13px] leading-6 text-text-dim">
        {model.elsewhere
          ? "الان به شبکهٔ یه لابی دیگه وصلی؛ با زدن دکمه میای روی شبکهٔ این لابی."
          : "بدون PacketRaft: یه کلیک و توی شبکهٔ این لابیای."}
      </p>
      {model.phase === "error" && error && (
        <div role="alert" className="flex flex-col gap-2 rounded-lg border border-danger/50 bg-danger-soft p-3">
          <p className="text-[13px] leading-6">{error}</p>
          {sameFailures > 1 && (
            <p className="text-[12px] text-text-dim" data-testid="lan-same-failures">
              {sameFailuresText(sameFailures)}
            </p>
          )}
          {errorDetail && (
            <code
              dir="ltr"
              data-testid="lan-error-detail"
              className="selectable block rounded bg-black/30 px-2 py-1 text-start font-mono text-[12px] break-all"
            >
              {errorDetail}
            </code>
          )}
        </div>
      )}
      <Button onClick={() => void connect(lobby.id)}>
        <Router size={16} aria-hidden />
        {model.mainLabel}
      </Button>
      {!setup?.installed && (
        <p className="flex items-start gap-2 text-[12px] leading-5 text-text-dim">
          <ShieldCheck size={16} className="mt-0.5 shrink-0" aria-hidden />
          بار اول سیستم یه بار رمزت رو میخواد تا کارت شبکهٔ مجازی نصب بشه. به خود دوتا و استیم هیچ دستی زده نمیشه.
        </p>
      )}
    </div>
  );
}
