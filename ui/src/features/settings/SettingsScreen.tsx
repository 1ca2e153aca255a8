import { BookOpen, ExternalLink, LifeBuoy, LogOut, Network, Star, Volume2 } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Avatar } from "../../shared/ui/Avatar";
import { Button } from "../../shared/ui/Button";
import { Switch } from "../../shared/ui/Switch";
import { useAutostartSetting } from "./useAutostartSetting";
import { siteUrl } from "../../shared/platform/api";
import { serviceOrigin } from "../../shared/platform/config";
import { classNames, toPersianDigits } from "../../shared/text/format";
import { inDesktopShell, isLinux, isMac, modifierKeyLabel, openExternal } from "../../shared/platform/shell";
import { previewSound, sessionTokenRemembered, TEXT_PREVIEW_SENT } from "./desktop";
import { useAuthStore } from "../../shared/state/session";
import { useSettingsStore } from "../../shared/state/settings/store";

const openSite = (path: string) => void openExternal(siteUrl(path)).catch(() => {});

const siteLinks = [
  { label: "وبلاگ و راهنما", path: "/blog", Icon: BookOpen },
  { label: "علاقهمندیها", path: "/dashboard/favorites", Icon: Star },
  { label: "راهنمای LAN", path: "/lan-guide", Icon: Network },
  { label: "پشتیبانی", path: "/contact", Icon: LifeBuoy },
];

const shortcutList = [
  { keys: modifierKeyLabel + " K", text: "جستجوی بازیکن، لابی یا صفحه" },
  { keys: modifierKeyLabel + " N", text: "ساخت لابی" },
  { keys: "Alt ←", text: "برگشت به صفحهٔ قبل" },
  { keys: "Esc", text: "بستن پنجرههای باز" },
];

/** A text that names a feature of the platform: the macOS, the Linux or the Windows form. */
function byPlatform(texts: { mac: string; linux: string; windows: string }): string {
  return isMac ? texts.mac : isLinux ? texts.linux : texts.windows;
}

/** Inside the desktop shell: false when signing in lasts only for this run (no keyring to keep the session). */
function useSessionRemembered(): boolean {
  const [remembered, setRemembered] = useState(true);
  useEffect(() => {
    if (!inDesktopShell) return;
    let live = true;
    sessionTokenRemembered()
      .then((r) => live && setRemembered(r))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return remembered;
}

function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="rounded-xl border border-border bg-surface-alt p-4" aria-label={title}>
      <h2 className="mb-3 text-[14px] font-bold">{title}</h2>
      <div className="flex flex-col divide-y divide-border">{children}</div>
    </section>
  );
}

function SettingsRow({ title, description, children }: { title: string; description: string; children?: ReactNode }) {
  return (
    <div className="flex items-center gap-4 py-3">
      <div className="min-w-0 flex-1">
        <div className="text-[13px] font-semibold">{title}</div>
        <div className="mt-1 text-[12px] leading-5 text-text-dim">{description}</div>
      </div>
      {children}
    </div>
  );
}

function VolumeRow() {
  const { sound, volume, setVolume } = useSettingsStore();
  const title = "بلندی صدا وقتی اپ بستهست";
  // what the last test gave: the program cannot tell whether the system has a sound output, so the row says what
  // to check when nothing was heard
  const [tested, setTested] = useState(false);
  const test = (level: number) => void previewSound(level).then(setTested);
  const release = () => test(useSettingsStore.getState().volume);
  return (
    <SettingsRow
      title={title}
      description={
        isLinux
          ? "صدایی که وقتی اپ توی سینی سیستمه با اعلانهای جدید پخش میشه. با دکمهٔ کنارش امتحانش کن."
          : "صدایی که وقتی اپ کنار ساعت ویندوزه با اعلانهای جدید پخش میشه. با دکمهٔ کنارش امتحانش کن."
      }
    >
      <div className="flex max-w-[300px] flex-col items-end gap-1">
        <div className={classNames("flex items-center gap-3", !sound && "opacity-40")}>
          <span className="w-10 text-[12px] tabular-nums">{toPersianDigits(volume) + "٪"}</span>
          <input
            type="range"
            min={0}
            max={100}
            step={5}
            value={volume}
            disabled={!sound}
            aria-label={title}
            onChange={(e) => setVolume(Number(e.target.value))}
            onPointerUp={release}
            onKeyUp={release}
            className="w-36 accent-[var(--color-primary)]"
          />
          <Button size="sm" variant="subtle" disabled={!sound} aria-label="امتحان صدا" onClick={() => test(volume)}>
            <Volume2 size={14} />
            امتحان
          </Button>
        </div>
        <p role="status" className="text-[12px] leading-5 text-text-dim empty:hidden" data-testid="sound-test-note">
          {tested ? TEXT_PREVIEW_SENT : ""}
        </p>
      </div>
    </SettingsRow>
  );
}

export function SettingsScreen() {
  const user = useAuthStore((s) => s.user);
  const signOut = useAuthStore((s) => s.signOut);
  const { lite, sound, setLite, setSound } = useSettingsStore();
  const [autostart, setAutostart] = useAutostartSetting();
  const remembered = useSessionRemembered();
  const autostartTitle = byPlatform({
    mac: "اجرا با روشن شدن مک",
    linux: "اجرا با ورود به سیستم",
    windows: "اجرا با روشن شدن ویندوز",
  });

  return (
    <div className="h-full overflow-y-auto">
      <div className="screen-in mx-auto flex max-w-[720px] flex-col gap-4 p-6">
        <h1 className="text-[22px] font-bold">تنظیمات</h1>

        {user && (
          <SettingsSection title="حساب">
            <div className="flex items-center gap-3 py-3">
              <Avatar name={user.displayName} url={user.avatarUrl} size={48} />
              <div className="min-w-0 flex-1">
                <div className="text-[14px] font-bold">{user.displayName}</div>
                {(user.email || user.phone) && (
                  <div dir="ltr" className="text-end text-[12px] text-text-dim">
                    {user.email || user.phone}
                  </div>
                )}
              </div>
              <Button variant="subtle" onClick={() => openSite("/dashboard/settings")}>
                <ExternalLink size={16} />
                تنظیمات حساب در سایت
              </Button>
            </div>
            <SettingsRow
              title="خروج از حساب"
              description={byPlatform({
                mac: "توکن ورود از Keychain مک پاک میشه.",
                linux: "توکن ورود از keyring سیستم پاک میشه.",
                windows: "توکن ورود از Credential Manager ویندوز پاک میشه.",
              })}
            >
              <Button variant="subtle" onClick={() => void signOut()}>
                <LogOut size={16} />
                خروج
              </Button>
            </SettingsRow>
            {!remembered && (
              <p role="note" className="py-3 text-[12px] text-warning">
                keyring سیستم در دسترس نیست؛ ورودت فقط تا بستن برنامه میمونه و دفعهٔ بعد باید دوباره وارد شی.
              </p>
            )}
          </SettingsSection>
        )}

        <SettingsSection title="عملکرد و صدا">
          <SettingsRow
            title="حالت سبک"
            description="انیمیشنها و افکتها خاموش میشن. برای سیستمهای ضعیف، یا وقتی کنار دوتا بازی میکنی."
          >
            <Switch on={lite} onChange={setLite} label="حالت سبک" />
          </SettingsRow>
          <SettingsRow
            title="صدای اعلان"
            description={
              isLinux
                ? "اعلانهای جدید با صدا میان؛ توی اپ یه صدای کوتاه و آروم، و وقتی اپ بستهست یه صدای بلندتر که حتی با «مزاحم نشوید» دسکتاپ هم شنیده بشه."
                : "اعلانهای جدید با صدا میان؛ توی اپ یه صدای کوتاه و آروم، و وقتی اپ بستهست یه صدای بلندتر که حتی با «مزاحم نشوید» ویندوز هم شنیده بشه."
            }
          >
            <Switch on={sound} onChange={setSound} label="صدای اعلان" />
          </SettingsRow>
          {inDesktopShell && <VolumeRow />}
        </SettingsSection>

        <SettingsSection title="بقیهٔ وارکولین (توی سایت)">
          <div className="grid grid-cols-3 gap-2 py-2">
            {siteLinks.map(({ label, path, Icon }) => (
              <Button key={path} variant="subtle" onClick={() => openSite(path)}>
                <Icon size={16} />
                {label}
              </Button>
            ))}
          </div>
        </SettingsSection>

        <SettingsSection title="برنامه">
          <SettingsRow
            title={autostartTitle}
            description={byPlatform({
              mac: "وارکولین بیصدا توی نوار منوی بالای صفحه باز میشه تا از همون اول پیامها و درخواستها برسه.",
              linux: "وارکولین بیصدا توی سینی سیستم باز میشه تا از همون اول پیامها و درخواستها برسه.",
              windows: "وارکولین بیصدا کنار ساعت ویندوز باز میشه تا از همون اول پیامها و درخواستها برسه.",
            })}
          >
            {inDesktopShell && autostart !== null && (
              <Switch on={autostart} onChange={setAutostart} label={autostartTitle} />
            )}
          </SettingsRow>
          <SettingsRow
            title="اعلانها"
            description={byPlatform({
              mac: "وقتی اپ پشت پنجرههای دیگهست یا بستهست، درخواستها و پیامهای جدید گوشهٔ پایین صفحه میان، حتی وسط بازی، بدون اینکه بازی از دستت دربیاد. با کلیک روشون همون صفحه توی اپ باز میشه.",
              linux:
                "وقتی اپ پشت پنجرههای دیگهست یا توی سینی سیستم، درخواستها و پیامهای جدید گوشهٔ پایین صفحه میان، حتی وسط بازی، بدون اینکه بازی از دستت دربیاد. با کلیک روشون همون صفحه توی اپ باز میشه و توی اعلانهای دسکتاپ هم میمونن.",
              windows:
                "وقتی اپ پشت پنجرههای دیگهست یا کنار ساعت، درخواستها و پیامهای جدید گوشهٔ پایین صفحه میان، حتی وسط بازی، بدون اینکه بازی از دستت دربیاد. با کلیک روشون همون صفحه توی اپ باز میشه و توی مرکز اعلانهای ویندوز هم میمونن.",
            })}
          />
          <SettingsRow
            title="بستن پنجره"
            description={byPlatform({
              mac: "با بستن پنجره، وارکولین توی نوار منوی بالا میمونه که اعلانها برسه؛ با کلیک روی آیکونش یا Dock برمیگرده. برای خروج کامل ⌘Q یا «خروج» از همون آیکون.",
              linux:
                "با زدن ×، برنامه توی سینی سیستم (tray) میمونه که اعلانها برسه. برای خروج کامل، منوی آیکونش رو باز کن و «خروج» رو بزن. اگه دسکتاپت سینی سیستم نداره، بستن پنجره برنامه رو کامل میبنده.",
              windows:
                "با زدن ×، برنامه کنار ساعت ویندوز (tray) میمونه که اعلانها برسه. برای خروج کامل، روی آیکونش راستکلیک کن و «خروج» رو بزن.",
            })}
          />
          {!inDesktopShell && (
            <p className="py-3 text-[12px] text-warning">
              الان توی مرورگر اجرا شده؛ قابلیتهای دسکتاپ فقط توی خود برنامه کار میکنن.
            </p>
          )}
          <p dir="ltr" className="py-3 text-start text-[11px] text-text-dim">
            {serviceOrigin}
          </p>
        </SettingsSection>

        <SettingsSection title="میانبرهای کیبورد">
          <div className="grid grid-cols-2 gap-2 py-2">
            {shortcutList.map(({ keys, text }) => (
              <div
                key={keys}
                className="flex items-center justify-between gap-2 rounded-lg bg-white/4 px-3 py-2 text-[12px]"
              >
                <span>{text}</span>
                <kbd dir="ltr" className="rounded border font-sans border-border bg-bg px-2 py-0.5 text-[11px]">
                  {keys}
                </kbd>
              </div>
            ))}
          </div>
        </SettingsSection>
      </div>
    </div>
  );
}
