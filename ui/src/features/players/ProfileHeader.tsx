// The top of a profile: a backdrop in the rank's colour with the main hero's art, the player and their actions.
import { BadgeCheck, ExternalLink } from "lucide-react";
import { mediaUrl, siteUrl } from "../../shared/platform/api";
import { toPersianDigits, SEPARATOR } from "../../shared/text/format";
import { rankColor } from "../../shared/text/ranks";
import { openExternal } from "../../shared/platform/shell";
import { Avatar } from "../../shared/ui/Avatar";
import { Button } from "../../shared/ui/Button";
import { RankBadge } from "../../shared/ui/RankBadge";
import { PositionChip } from "../../domains/lobby";
import type { ProfileUpdate } from "./actions";
import { ProfileActions } from "./ProfileActions";
import type { PlayerProfile } from "./types";

const T = {
  mainHero: "هیروی اصلی: ",
  games: " مچ",
  verified: "تأییدشده",
  verifiedHint: "رنک از روی مچهای واقعی تأیید شده",
  online: "آنلاین",
  offline: "آفلاین",
  editOnSite: "ویرایش پروفایل در سایت",
};

const VERIFIED = "VERIFIED";
const SETTINGS_PAGE = "/dashboard/settings";

export function ProfileHeader({
  profile,
  onChange,
}: {
  profile: PlayerProfile;
  onChange: (update: ProfileUpdate) => void;
}) {
  const mainHero = profile.dotaStats?.heroesPlayed?.[0];
  const art = mediaUrl(mainHero?.heroCrop);
  const colour = rankColor(profile.rank);
  return (
    <section className="overflow-hidden rounded-2xl border border-border bg-surface-alt">
      <div
        className="relative h-[170px]"
        style={{
          background: `radial-gradient(circle at 78% 30%, ${colour}66, transparent 60%), radial-gradient(circle at 20% 90%, var(--color-primary), transparent 55%), #0b0c10`,
        }}
      >
        {art ? (
          <img
            src={art}
            alt=""
            draggable={false}
            className="pointer-events-none absolute bottom-0 left-0 h-full max-w-[50%] object-contain object-left-bottom"
          />
        ) : null}
        {mainHero ? (
          <span className="absolute bottom-3 right-4 rounded-full bg-black/55 px-3 py-1 text-[12px] font-semibold backdrop-blur">
            {T.mainHero}
            <span dir="ltr">{mainHero.heroName}</span>
            {SEPARATOR + toPersianDigits(mainHero.games) + T.games}
          </span>
        ) : null}
      </div>
      <div className="flex flex-wrap items-end gap-4 px-6 pb-5">
        <Avatar
          name={profile.displayName}
          url={profile.avatarUrl}
          size={104}
          online={profile.isSelf ? undefined : profile.online}
          className="-mt-12 ring-4 ring-surface-alt"
        />
        <div className="flex min-w-0 flex-1 flex-col gap-2 pt-3">
          <div className="flex items-center gap-2">
            <h1 dir="auto" className="truncate text-[22px] font-black">
              {profile.displayName}
            </h1>
            {profile.rankVerification === VERIFIED ? (
              <span
                title={T.verifiedHint}
                className="inline-flex items-center gap-1 rounded-full bg-accent/15 px-2 py-0.5 text-[11px] font-semibold text-accent"
              >
                <BadgeCheck size={13} aria-hidden />
                {T.verified}
              </span>
            ) : null}
          </div>
          <div className="flex flex-wrap items-center gap-2 text-[12px]">
            <RankBadge rank={profile.rank} />
            {profile.mainPosition ? <PositionChip position={profile.mainPosition} muted /> : null}
            {profile.isSelf ? null : (
              <span className={profile.online ? "text-success" : "text-text-dim"}>
                {profile.online ? T.online : T.offline}
              </span>
            )}
          </div>
          {profile.bio ? (
            <p className="selectable max-w-[640px] text-[13px] leading-6 text-text-dim">{profile.bio}</p>
          ) : null}
        </div>
        {profile.isSelf ? (
          <Button variant="subtle" onClick={() => void openExternal(siteUrl(SETTINGS_PAGE)).catch(() => {})}>
            <ExternalLink size={15} aria-hidden />
            {T.editOnSite}
          </Button>
        ) : (
          <ProfileActions profile={profile} onChange={onChange} />
        )}
      </div>
    </section>
  );
}
