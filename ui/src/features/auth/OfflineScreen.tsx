import { RefreshCw, WifiOff } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../../shared/ui/Button";
import { StatusCard } from "../../shared/ui/StatusCard";
import { useAuthStore } from "../../shared/state/session/store";

export const OFFLINE_RETRY_MS = 20_000;

export function OfflineScreen() {
  const bootstrap = useAuthStore((s) => s.bootstrap);
  const [trying, setTrying] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const timer = setInterval(() => void bootstrap(), OFFLINE_RETRY_MS);
    const onOnline = () => void bootstrap();
    window.addEventListener("online", onOnline);
    return () => {
      mounted.current = false;
      clearInterval(timer);
      window.removeEventListener("online", onOnline);
    };
  }, [bootstrap]);

  const retry = useCallback(async () => {
    setTrying(true);
    try {
      await bootstrap();
    } finally {
      if (mounted.current) setTrying(false);
    }
  }, [bootstrap]);

  return (
    <StatusCard
      icon={<WifiOff size={26} className="text-text-dim" />}
      title="به سرور وارکولین وصل نشدیم"
      text="اینترنتت رو چک کن. اگه فیلترشکن روشنه یا اینترنت ملی وصله، یه بار خاموش و روشنش کن."
    >
      <Button onClick={retry} disabled={trying}>
        <RefreshCw size={16} />
        {trying ? "در حال تلاش…" : "دوباره امتحان کن"}
      </Button>
    </StatusCard>
  );
}
