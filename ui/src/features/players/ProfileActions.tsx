// What the user can do on another player's profile: invite, befriend, message, and the "more" menu with commend,
// the game platform's profile, unfriend, block or unblock, and report.
import { Ban, UserPlus } from "lucide-react";
import { useState } from "react";
import { useDataStore } from "../../domains/store";
import { openExternal } from "../../shared/platform/shell";
import { Button } from "../../shared/ui/Button";
import { Dialog } from "../../shared/ui/Dialog";
import { removeFriend } from "../../domains/friends/friendship";
import { hostsOpenLobby, inviteToLobby } from "../../domains/lobby";
import { blockUser, commendsAfterCommend, unblockUser, type ProfileUpdate } from "./actions";
import { CommendDialog } from "./CommendDialog";
import { FriendButton, MessageButton } from "./FriendButton";
import { isSteamProfileUrl } from "./links";
import { MoreMenu, type MenuItem } from "./MoreMenu";
import { ReportDialog } from "./ReportDialog";
import type { PlayerProfile } from "./types";

const T = {
  invite: "دعوت به لابیم",
  blockedMark: "مسدودش کردی",
  commend: "کامند به این همتیمی",
  steam: "پروفایل استیم",
  unfriend: "حذف از دوستان",
  unblock: "رفع مسدودیت",
  block: "مسدود کردن",
  report: "گزارش تخلف",
  blockTitle: " مسدود بشه؟",
  blockDescription: "دیگه نمیتونه بهت پیام بده یا درخواست دوستی بفرسته، و اگه دوست بودید از لیست هم حذف میشه.",
  blockText: "هر وقت خواستی از همین منو رفع مسدودیت کن.",
  blockConfirm: "مسدود کن",
  cancel: "انصراف",
};

type OpenDialog = "commend" | "report" | "block" | null;
const NO_FRIEND = { state: "NONE", requestId: null } as const;

export function ProfileActions({
  profile,
  onChange,
}: {
  profile: PlayerProfile;
  onChange: (update: ProfileUpdate) => void;
}) {
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [inviting, setInviting] = useState(false);
  const canInvite = useDataStore((s) => hostsOpenLobby(s.lobbies));
  const { id, displayName: name } = profile;

  const items: MenuItem[] = [{ label: T.commend, run: () => setDialog("commend") }];
  const steamUrl = profile.steamProfileUrl;
  if (isSteamProfileUrl(steamUrl))
    items.push({ label: T.steam, run: () => void openExternal(steamUrl).catch(() => {}) });
  if (profile.friend?.state === "FRIENDS") {
    items.push({
      label: T.unfriend,
      run: async () => {
        if (await removeFriend(id)) onChange({ friend: NO_FRIEND });
      },
    });
  }
  if (profile.blockedByMe) {
    items.push({
      label: T.unblock,
      run: async () => {
        if (await unblockUser(id)) onChange({ blockedByMe: false });
      },
    });
  } else {
    items.push({ label: T.block, danger: true, run: () => setDialog("block") });
  }
  items.push({ label: T.report, danger: true, run: () => setDialog("report") });

  const block = async () => {
    setDialog(null);
    if (await blockUser(id)) onChange({ blockedByMe: true, friend: NO_FRIEND });
  };

  return (
    <div className="flex flex-wrap items-center gap-2">
      {canInvite && !profile.blockedByMe ? (
        <Button
          disabled={inviting}
          onClick={async () => {
            setInviting(true);
            await inviteToLobby(id, name);
            setInviting(false);
          }}
        >
          <UserPlus size={15} aria-hidden />
          {T.invite}
        </Button>
      ) : null}
      {profile.blockedByMe ? (
        <span className="inline-flex items-center gap-1.5 rounded-lg bg-danger-soft px-3 py-2 text-[12px] font-semibold text-[#ff6b5a]">
          <Ban size={14} aria-hidden />
          {T.blockedMark}
        </span>
      ) : (
        <>
          <FriendButton userId={id} link={profile.friend ?? NO_FRIEND} onChange={(friend) => onChange({ friend })} />
          <MessageButton userId={id} name={name} />
        </>
      )}
      <MoreMenu items={items} />

      {dialog === "commend" ? (
        <CommendDialog
          userId={id}
          name={name}
          onSent={() => void commendsAfterCommend(id, profile.commends?.total ?? 0).then(onChange)}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog === "report" ? <ReportDialog userId={id} name={name} onClose={() => setDialog(null)} /> : null}
      <Dialog
        open={dialog === "block"}
        onClose={() => setDialog(null)}
        title={name + T.blockTitle}
        description={T.blockDescription}
        footer={
          <>
            <Button className="bg-danger hover:bg-danger/85" onClick={block}>
              {T.blockConfirm}
            </Button>
            <Button variant="ghost" onClick={() => setDialog(null)}>
              {T.cancel}
            </Button>
          </>
        }
      >
        <p className="text-[13px] leading-6">{T.blockText}</p>
      </Dialog>
    </div>
  );
}
