import { Headphones, Lock } from "lucide-react";
import { useState } from "react";
import { apiRequest } from "../../../shared/platform/api";
import { copyText } from "../../../shared/platform/clipboard";
import { isLobbyFull, isMemberStatus, type Lobby, type LobbyRoom } from "../../../domains/lobby";
import { clockTime, relativeTime, toPersianDigits } from "../../../shared/text/format";
import { openExternal } from "../../../shared/platform/shell";
import { showToast } from "../../../shared/state/toast";
import { Button } from "../../../shared/ui/Button";
import { isSteamVoiceLink } from "../../../shared/platform/voiceLink";
import { gameModeLabel, providerLabel, regionsLabel } from "../../../domains/lobby";
import { Card } from "./Card";
import { isWebLink } from "./roomRules";

/** Where a player without TeamSpeak gets it. */
export const TEAMSPEAK_DOWNLOAD_URL = "https://www.teamspeak.com/en/downloads/";

interface VoiceAccess {
  link: string;
  address: string;
  channel: string;
  password: string;
}

const open = (url: string) => void openExternal(url).catch(() => {});

function Row({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3 text-[13px]">
      <span className="text-text-dim">{label}</span>
      <span className="flex items-center gap-2 font-semibold">{children}</span>
    </div>
  );
}

function Chip({ children }: { children: React.ReactNode }) {
  return <span className="rounded-full bg-white/8 px-2 py-0.5 text-[11px] text-text-dim">{children}</span>;
}

export function LobbyDetails({ lobby, room }: { lobby: Lobby; room: LobbyRoom | undefined }) {
  const lan = lobby.kind === "LAN";
  const voiceLink = room?.voiceLink;
  const steam = isSteamVoiceLink(voiceLink);
  return (
    <Card title="مشخصات" label="مشخصات">
      <div className="flex flex-col gap-2">
        <Row label="حالت بازی">{gameModeLabel(lobby.gameMode)}</Row>
        {lan ? (
          <Row label="اپراتور میزبان">{providerLabel(lobby.isp)}</Row>
        ) : (
          <Row label="سرور">{regionsLabel(lobby.regions ?? [])}</Row>
        )}
        <Row label="پارتی">{`${toPersianDigits(lobby.memberCount)} از ${toPersianDigits(lobby.partySize)} نفر`}</Row>
        <Row label="ساخته شده">{relativeTime(Date.parse(lobby.createdAt))}</Row>
      </div>
      <div className="flex flex-wrap gap-2">
        <Chip>{lobby.hasVoice ? "ویس داره" : "بدون ویس"}</Chip>
        {lobby.autoAccept && <Chip>پذیرش خودکار</Chip>}
        {lobby.startAt && <Chip>{"شروع ساعت " + clockTime(Date.parse(lobby.startAt))}</Chip>}
      </div>
      {room?.teamspeak && lobby.hasVoice && !room.isInvited && <TeamspeakVoice lobby={lobby} />}
      {isWebLink(voiceLink) && (
        <Button variant="subtle" onClick={() => open(voiceLink)}>
          <Headphones size={16} aria-hidden />
          {steam ? "ویس توی گروه استیم وارکولین" : "ورود به ویس"}
        </Button>
      )}
      {isLobbyFull(lobby) && isMemberStatus(lobby.myStatus) && (
        <p className="text-[13px] font-semibold text-success">همه هستن؛ برید توی بازی. GL HF!</p>
      )}
    </Card>
  );
}

function TeamspeakVoice({ lobby }: { lobby: Lobby }) {
  const [access, setAccess] = useState<VoiceAccess | null>(null);
  const [running, setRunning] = useState(false);

  const enter = async () => {
    setRunning(true);
    try {
      const answer = await apiRequest<VoiceAccess>(`/api/posts/${encodeURIComponent(lobby.id)}/voice`, {
        method: "POST",
      });
      setAccess(answer);
      open(answer.link);
    } catch (e) {
      showToast("error", e instanceof Error && e.message ? e.message : "نشد وارد ویس بشی.");
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="flex flex-col gap-2 rounded-xl bg-black/15 p-3">
      <Button disabled={running} onClick={() => void enter()}>
        <Headphones size={16} aria-hidden />
        {running ? "در حال آمادهسازی…" : "ورود به ویس تیماسپیک"}
      </Button>
      <p className="flex items-center gap-1.5 text-[11px] text-text-dim">
        <Lock size={12} aria-hidden />
        {`چنل اختصاصی با رمز؛ فقط اعضای همین پارتی (تا ${toPersianDigits(lobby.partySize)} نفر)`}
      </p>
      {access && (
        <div className="flex flex-col gap-2 text-[12px]">
          <p className="text-text-dim">
            تیماسپیک باز نشد؟{" "}
            <button type="button" className="font-semibold text-accent" onClick={() => open(TEAMSPEAK_DOWNLOAD_URL)}>
              نصبش کن
            </button>{" "}
            و دوباره بزن، یا دستی وصل شو:
          </p>
          <Row label="آدرس سرور">
            <span dir="ltr" className="selectable">
              {access.address}
            </span>
            <CopyIcon text={access.address} label="آدرس سرور" />
          </Row>
          <Row label="چنل">
            <span className="selectable">{access.channel}</span>
          </Row>
          <Row label="رمز چنل">
            <span dir="ltr" className="selectable">
              {access.password}
            </span>
            <CopyIcon text={access.password} label="رمز چنل" />
          </Row>
        </div>
      )}
    </div>
  );
}

export function CopyIcon({ text, label }: { text: string; label: string }) {
  return (
    <Button variant="ghost" size="sm" title="کپی" aria-label={"کپی " + label} onClick={() => void copyText(text)}>
      کپی
    </Button>
  );
}
