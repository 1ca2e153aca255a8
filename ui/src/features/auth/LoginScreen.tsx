import { Bell, ExternalLink, Feather, Globe, Radio, ShieldCheck } from "lucide-react";
import loginPicture from "../../assets/login.svg";
import { Button } from "../../shared/ui/Button";
import { Logo } from "../../shared/ui/Logo";
import { siteUrl } from "../../shared/platform/api";
import { toPersianDigits } from "../../shared/text/format";
import { isLinux, isMac, openExternal } from "../../shared/platform/shell";
import { useAuthStore } from "../../shared/state/session/store";

const loginFeatures = [
  { Icon: Radio, text: "لابیها و پیامها زنده، همون لحظه" },
  {
    Icon: Bell,
    text: isMac
      ? "نوتیف حتی وقتی برنامه بستهست"
      : isLinux
        ? "نوتیف دسکتاپ حتی وقتی برنامه بستهست"
        : "نوتیف ویندوز حتی وقتی برنامه بستهست",
  },
  { Icon: Feather, text: "سبک؛ کنار دوتا سیستم رو کند نمیکنه" },
];

function LoginErrorBox({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <div
      role="alert"
      className="rounded-lg border border-danger/40 bg-danger-soft px-3 py-2 text-[12px] text-[#ff8a7a]"
    >
      {error}
    </div>
  );
}

function LoginStart() {
  const beginLogin = useAuthStore((s) => s.beginLogin);
  const loginError = useAuthStore((s) => s.loginError);
  return (
    <div className="flex flex-col gap-4">
      <h1 className="text-[28px] font-black">همتیمیهات منتظرن</h1>
      <p className="text-[13px] leading-6 text-text-dim">
        با همون حساب سایت وارکولین وارد شو. رمزت رو فقط توی سایت میزنی، نه توی اپ.
      </p>
      <Button size="lg" className="w-full" onClick={() => void beginLogin()}>
        <Globe size={18} />
        ورود با سایت
      </Button>
      <LoginErrorBox error={loginError} />
      <p className="flex items-center gap-2 text-[12px] text-text-dim">
        <ShieldCheck size={14} className="text-success" />
        ورود امن از مرورگر؛ اپ هیچوقت رمزت رو نمیبینه.
      </p>
      <div className="flex items-center gap-2 border-t border-border pt-4 text-[12px]">
        <span className="text-text-dim">حساب نداری؟</span>
        <button
          type="button"
          className="font-bold text-accent hover:underline"
          onClick={() => void openExternal(siteUrl("/signup")).catch(() => {})}
        >
          توی سایت ثبتنام کن
        </button>
      </div>
    </div>
  );
}

function LoginWaiting() {
  const beginLogin = useAuthStore((s) => s.beginLogin);
  const cancelLogin = useAuthStore((s) => s.cancelLogin);
  const loginError = useAuthStore((s) => s.loginError);
  const steps = [
    "اگه توی سایت وارد نیستی، اول وارد شو.",
    "«ورود به اپ» رو بزن.",
    "مرورگر میپرسه اپ باز بشه یا نه؛ قبول کن.",
  ];
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center gap-3">
        <Globe size={28} className="soft-pulse text-accent" />
        <h1 className="text-[22px] font-black">برو توی مرورگر</h1>
      </div>
      <ol className="flex flex-col gap-2">
        {steps.map((s, i) => (
          <li key={i} className="flex items-center gap-3 text-[13px]">
            <span className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-white/8 text-[12px] font-bold">
              {toPersianDigits(i + 1)}
            </span>
            {s}
          </li>
        ))}
      </ol>
      <LoginErrorBox error={loginError} />
      <div className="flex gap-2">
        <Button variant="subtle" className="flex-1" onClick={() => void beginLogin()}>
          <ExternalLink size={16} />
          دوباره باز کردن مرورگر
        </Button>
        <Button variant="ghost" onClick={cancelLogin}>
          انصراف
        </Button>
      </div>
    </div>
  );
}

export function LoginScreen() {
  const awaitingBrowser = useAuthStore((s) => s.awaitingBrowser);
  return (
    <div className="relative h-full overflow-hidden">
      <img
        src={loginPicture}
        alt=""
        draggable={false}
        className="absolute inset-0 h-full w-full object-cover"
        style={{ objectPosition: "35% center" }}
      />
      <div
        className="absolute inset-0"
        style={{
          background:
            "linear-gradient(to left, var(--color-bg), color-mix(in srgb, var(--color-bg) 60%, transparent) 30%, transparent)",
        }}
      />
      <div
        className="absolute inset-0"
        style={{
          background: "linear-gradient(to top, color-mix(in srgb, var(--color-bg) 60%, transparent), transparent)",
        }}
      />
      <div className="relative flex h-full items-center px-12">
        <div className="screen-in w-[420px] rounded-[18px] border border-white/10 bg-bg/55 p-7 shadow-2xl shadow-black/50 backdrop-blur-xl">
          <div className="mb-6 flex items-center gap-3">
            <Logo size={44} />
            <span dir="ltr" className="text-[22px] font-black">
              <span className="text-text">Var</span>
              <span style={{ color: "#5d8bff" }}>kolin</span>
            </span>
          </div>
          {awaitingBrowser ? <LoginWaiting /> : <LoginStart />}
        </div>
      </div>
      <div className="absolute bottom-10 left-10 hidden flex-col items-start gap-2 min-[1280px]:flex">
        {loginFeatures.map(({ Icon, text }) => (
          <span
            key={text}
            className="flex items-center gap-2 rounded-full border border-white/10 bg-black/45 px-3 py-1.5 text-[12px] backdrop-blur"
          >
            <Icon size={14} className="text-accent" />
            {text}
          </span>
        ))}
      </div>
    </div>
  );
}
