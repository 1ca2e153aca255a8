import { Terminal } from "lucide-react";
import type { Lobby, LobbyRoom } from "../../../domains/lobby";
import { Button } from "../../../shared/ui/Button";
import { copyText } from "../../../shared/platform/clipboard";
import { providerLabel } from "../../../domains/lobby";
import { useSettingsStore } from "../../../shared/state/settings";
import { Card } from "./Card";
import { CopyIcon } from "./LobbyDetails";

const FIELDS = [
  ["tool", "برنامه"],
  ["network", "اسم شبکه"],
  ["password", "رمز شبکه"],
  ["hostAddress", "آیپی هاست"],
] as const;

/** The network details the host typed in, for players on their own LAN program. */
export function ManualNetworkCard({ lobby, room, secondary }: { lobby: Lobby; room: LobbyRoom; secondary: boolean }) {
  const setEditLobbyId = useSettingsStore((s) => s.setEditLobbyId);
  const rows = FIELDS.map(([key, label]) => ({ label, value: room.lan?.[key]?.trim() ?? "" })).filter((r) => r.value);
  if (secondary && rows.length === 0) return null;
  const hostAddress = room.lan?.hostAddress?.trim();
  const command = hostAddress ? "connect " + hostAddress : null;

  return (
    <Card
      title={secondary ? "یا با برنامهٔ LAN خودت" : "شبکهٔ مجازی"}
      label={secondary ? "یا با برنامهٔ LAN خودت" : "شبکهٔ مجازی"}
      className={secondary ? undefined : "border-success/50"}
      end={"اپراتور میزبان: " + providerLabel(room.isp)}
    >
      {rows.length === 0 ? (
        lobby.myStatus === "HOST" ? (
          <div className="flex flex-col gap-2">
            <p className="text-[13px] text-text-dim">هنوز اطلاعات شبکه رو ننوشتی.</p>
            <Button variant="subtle" onClick={() => setEditLobbyId(lobby.id)}>
              اضافه کردن اطلاعات شبکه
            </Button>
          </div>
        ) : (
          <p className="text-[13px] text-text-dim">میزبان هنوز اطلاعات شبکه رو ننوشته؛ توی چت لابی ازش بپرس.</p>
        )
      ) : (
        <div className="flex flex-col gap-1.5">
          {rows.map((r) => (
            <div key={r.label} className="flex items-center justify-between gap-2 text-[13px]">
              <span className="text-text-dim">{r.label}</span>
              <span className="flex items-center gap-1">
                <span dir="ltr" className="selectable font-semibold">
                  {r.value}
                </span>
                <CopyIcon text={r.value} label={r.label} />
              </span>
            </div>
          ))}
        </div>
      )}
      {command && (
        <Button variant="subtle" onClick={() => void copyText(command)}>
          <Terminal size={16} aria-hidden />
          کپی دستور اتصال توی کنسول دوتا
          <code dir="ltr" className="font-mono text-[12px]">
            {command}
          </code>
        </Button>
      )}
    </Card>
  );
}
