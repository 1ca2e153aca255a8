// The start screen: header with figures, quick play in national-internet mode, the previous lobby, filters and the
// lobby cards.
import { useEffect, useMemo, useState } from "react";
import squad from "../../../assets/squad.svg";
import { activeLobby, isMemberStatus, type Lobby } from "../../../domains/lobby";
import { useDataStore } from "../../../domains/store";
import { classNames, toPersianDigits } from "../../../shared/text/format";
import { useRouterStore } from "../../../shared/state/navigation";
import { Button } from "../../../shared/ui/Button";
import { useAuthStore } from "../../../shared/state/session";
import { useRelayPingStore } from "../../../domains/lobby/relayPing";
import { useSettingsStore } from "../../../shared/state/settings";
import { useHeldOrder } from "../../../shared/ui/useHeldOrder";
import { loadLobbies } from "../../../domains/lobby";
import { readRememberedIsp } from "../isp";
import { LobbyCard } from "./LobbyCard";
import { NationalInternetBanner } from "./NationalInternetBanner";
import { FilterChip, PositionIcon } from "../../../domains/lobby/parts";
import { PreviousLobbyCard } from "./PreviousLobbyCard";
import { lobbyFigures, visibleLobbies } from "../../../domains/lobby/rules";
import {
  GAME_MODES,
  gameModeColor,
  gameModeLabel,
  LAN_GAME_MODES,
  POSITIONS,
  positionLabel,
  type Provider,
} from "../../../domains/lobby/vocab";
import { ScreenFrame } from "../../../shared/ui/ScreenFrame";

const lobbyKey = (l: Lobby) => l.id;

function Figure({ value, label }: { value: number; label: string }) {
  return (
    <div className="flex flex-col">
      <span className="text-[20px] font-bold">{toPersianDigits(value)}</span>
      <span className="text-[12px] text-text-dim">{label}</span>
    </div>
  );
}

function EmptyState({ filtered }: { filtered: boolean }) {
  return (
    <div className="flex flex-col items-center gap-3 rounded-2xl border border-dashed border-border p-10 text-center">
      <div className="flex gap-2 text-text-dim" aria-hidden>
        {POSITIONS.map((p) => {
          return <PositionIcon key={p} position={p} size={20} />;
        })}
      </div>
      <h2 className="text-[15px] font-bold">{filtered ? "لابیای با این فیلترها نیست." : "الان لابی بازی نیست."}</h2>
      <p className="text-[13px] text-text-dim">
        {filtered ? "فیلترها رو بردار، یا خودت یه لابی بساز." : "اولین نفر باش؛ یه لابی بساز تا بقیه پیدات کنن."}
      </p>
      <Button onClick={() => useSettingsStore.getState().setCreateLobbyOpen(true)}>ساخت لابی</Button>
    </div>
  );
}

export function LobbiesScreen() {
  const lobbies = useDataStore((s) => s.lobbies);
  const loaded = useDataStore((s) => s.lobbiesLoaded);
  const national = useDataStore((s) => s.nationalInternet);
  const lanNetwork = useDataStore((s) => s.lanNetwork);
  const friendsOnline = useDataStore((s) => s.friends.filter((f) => f.online).length);
  const mainPosition = useAuthStore((s) => s.user?.mainPosition ?? null);
  const myPing = useRelayPingStore((s) => s.myPing);
  const [modeFilter, setModeFilter] = useState<string | null>(null);
  const [positionFilter, setPositionFilter] = useState<string | null>(null);
  const [isp, setIsp] = useState<Provider | null>(readRememberedIsp);
  const networkMode = national && lanNetwork;

  // the signed-in layout loads the list at start; coming back to this screen later loads it again
  useEffect(() => {
    if (useDataStore.getState().lobbiesLoaded) void loadLobbies();
  }, []);
  useEffect(() => {
    if (networkMode) void useRelayPingStore.getState().probe();
  }, [networkMode]);

  const mine = activeLobby(lobbies);
  const hostsOne = lobbies.some((l) => l.myStatus === "HOST");
  const shown = useMemo(
    () => visibleLobbies(lobbies, { national, networkMode, isp, modeFilter, positionFilter }),
    [lobbies, national, networkMode, isp, modeFilter, positionFilter],
  );
  // a card the user acted on stays where it was while the pointer is on the list (a lobby that went is left out)
  const held = useHeldOrder(shown, lobbyKey);
  const cards = held.shown.filter((h) => !h.gone).map((h) => h.item);
  const figures = useMemo(() => lobbyFigures(lobbies, mainPosition, isp), [lobbies, mainPosition, isp]);
  const openCreate = () => useSettingsStore.getState().setCreateLobbyOpen(true);
  const modes: readonly string[] = national ? LAN_GAME_MODES : GAME_MODES;

  let second: { value: number; label: string } | null = null;
  if (networkMode) second = { value: figures.onNetwork, label: "لابی روی شبکهٔ وارکولین" };
  else if (national && isp) second = { value: figures.sameProvider, label: "لابی هماپراتور" };
  else if (mainPosition) second = { value: figures.forMyPosition, label: "دنبال " + positionLabel(mainPosition) };

  return (
    <ScreenFrame>
      <div className="mx-auto flex max-w-[1100px] flex-col gap-5 p-6">
        {national && !mine && <NationalInternetBanner isp={isp} onIsp={setIsp} networkMode={networkMode} />}

        <section className="relative overflow-hidden rounded-2xl border border-border bg-surface-alt p-6">
          <img
            src={squad}
            alt=""
            aria-hidden
            className="pointer-events-none absolute bottom-0 end-0 h-full -scale-x-100 opacity-60 [mask-image:linear-gradient(to_left,black,transparent)]"
          />
          <div className="relative flex max-w-[620px] flex-col gap-3">
            <span className="text-[12px] font-semibold text-accent">پیدا کردن همتیمی</span>
            <h1 className="text-[24px] font-bold">{national ? "یه شبکه، یه تیم." : "پنج نفر، یه هدف."}</h1>
            <p className="text-[13px] leading-6 text-text-dim">
              {national
                ? "اینترنت ملیه: لابی LAN بساز (تا ۱۰ نفر، باز یا خصوصی) یا وارد یکی شو؛ تیمها، آمادهباش و اطلاعات شبکه همه همینجاست."
                : "لابی بساز یا به یکی از لابیهای باز درخواست بده؛ هر وقت قبولت کردن، همینجا و با نوتیف خبردار میشی."}
            </p>
            <div>
              <Button
                size="lg"
                onClick={() =>
                  mine ? useRouterStore.getState().navigate({ screen: "lobby", lobbyId: mine.id }) : openCreate()
                }
              >
                {mine ? "برو به لابیت" : national ? "ساخت لابی LAN" : "ساخت لابی"}
              </Button>
            </div>
            <div className="mt-2 flex flex-wrap gap-8" aria-label="آمار لابیها">
              <Figure value={figures.open} label="لابی جا داره" />
              {second && <Figure value={second.value} label={second.label} />}
              <Figure value={friendsOnline} label="دوست آنلاین" />
            </div>
          </div>
        </section>

        {!mine && !hostsOne && <PreviousLobbyCard national={national} />}

        <div className="flex flex-wrap items-center gap-2">
          <FilterChip active={modeFilter === null} onClick={() => setModeFilter(null)}>
            همهٔ حالتها
          </FilterChip>
          {modes.map((m) => (
            <FilterChip
              key={m}
              active={modeFilter === m}
              colour={gameModeColor(m)}
              onClick={() => setModeFilter(modeFilter === m ? null : m)}
            >
              {gameModeLabel(m)}
            </FilterChip>
          ))}
          {!national && (
            <div role="group" aria-label="فیلتر پوزیشن خالی" className="ms-auto flex items-center gap-1">
              <span className="me-1 text-[12px] text-text-dim">جای خالی برای</span>
              {POSITIONS.map((p) => {
                return (
                  <button
                    key={p}
                    type="button"
                    title={positionLabel(p)}
                    aria-label={positionLabel(p)}
                    aria-pressed={positionFilter === p}
                    onClick={() => setPositionFilter(positionFilter === p ? null : p)}
                    className={classNames(
                      "flex h-8 w-8 items-center justify-center rounded-lg border transition-colors",
                      positionFilter === p
                        ? "border-primary bg-primary/20 text-text"
                        : "border-border text-text-dim hover:text-text",
                    )}
                  >
                    <PositionIcon position={p} size={15} />
                  </button>
                );
              })}
            </div>
          )}
        </div>

        {!loaded ? (
          <div className="grid gap-4 lg:grid-cols-2" aria-label="در حال بارگذاری">
            {Array.from({ length: 4 }, (_, i) => (
              <div key={i} className="skeleton h-[190px] rounded-2xl" />
            ))}
          </div>
        ) : shown.length === 0 ? (
          <EmptyState filtered={lobbies.length > 0} />
        ) : (
          <div className="grid gap-4 lg:grid-cols-2" {...held.listProps}>
            {cards.map((l) => (
              <LobbyCard
                key={l.id}
                lobby={l}
                mainPosition={mainPosition}
                inOtherLobby={mine !== undefined && mine.id !== l.id && !isMemberStatus(l.myStatus)}
                networkMode={networkMode}
                myPing={myPing}
              />
            ))}
          </div>
        )}
      </div>
    </ScreenFrame>
  );
}
