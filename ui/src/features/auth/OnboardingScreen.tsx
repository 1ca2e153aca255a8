import { ExternalLink, RefreshCw } from "lucide-react";
import { useState } from "react";
import { Button } from "../../shared/ui/Button";
import { Logo } from "../../shared/ui/Logo";
import { StatusCard } from "../../shared/ui/StatusCard";
import { siteUrl } from "../../shared/platform/api";
import { openExternal } from "../../shared/platform/shell";
import { useAuthStore } from "../../shared/state/session/store";

export function onboardingStepInfo(step: string): { text: string; page: string } {
  switch (step) {
    case "steam":
      return {
        text: "استیمت هنوز وصل نشده. وارکولین با مچهای واقعی کار میکنه؛ وصلش کن و برگرد.",
        page: "/signup/steam",
      };
    case "match":
      return {
        text: "مچهای دوتات مخفیه. توی تنظیمات دوتا «Expose Public Match Data» رو روشن کن و توی سایت تأییدش کن.",
        page: "/signup/steam",
      };
    case "profile":
      return { text: "فقط اسم و پوزیشن اصلیت مونده؛ یه دقیقه بیشتر طول نمیکشه.", page: "/signup/profile" };
    default:
      return { text: "فقط اسم و پوزیشن اصلیت مونده؛ یه دقیقه بیشتر طول نمیکشه.", page: "/dashboard" };
  }
}

export function OnboardingScreen({ step }: { step: string }) {
  const refreshMe = useAuthStore((s) => s.refreshMe);
  const signOut = useAuthStore((s) => s.signOut);
  const [checking, setChecking] = useState(false);
  const { text, page } = onboardingStepInfo(step);

  const check = async () => {
    setChecking(true);
    try {
      await refreshMe();
    } finally {
      setChecking(false);
    }
  };

  return (
    <StatusCard icon={<Logo size={32} />} title="ثبتنامت توی سایت کامل نشده" text={text}>
      <Button onClick={() => void openExternal(siteUrl(page)).catch(() => {})}>
        <ExternalLink size={16} />
        ادامه توی سایت
      </Button>
      <Button variant="subtle" onClick={check} disabled={checking}>
        <RefreshCw size={16} />
        {checking ? "در حال بررسی…" : "تمومش کردم"}
      </Button>
      <button type="button" className="text-[12px] text-text-dim hover:text-text" onClick={() => void signOut()}>
        خروج از این حساب
      </button>
    </StatusCard>
  );
}
