import { useEffect, useRef } from "react";
import { ErrorBoundary } from "../shared/ui/ErrorBoundary";
import { TitleBar } from "./TitleBar";
import { ToastViewport } from "./ToastViewport";
import { useDeepLinks } from "./useDeepLinks";
import { MainLayout } from "./MainLayout";
import { LoadingScreen, LoginScreen, OfflineScreen, OnboardingScreen, useAuthStore } from "../features/auth";
import { useSettingsStore } from "../features/settings";
import { UpdateBanner, UpdateScreen, useUpdater } from "../features/updates";

function Content() {
  const status = useAuthStore((s) => s.status);
  const user = useAuthStore((s) => s.user);
  switch (status) {
    case "loading":
      return <LoadingScreen />;
    case "offline":
      return <OfflineScreen />;
    case "signedOut":
      return <LoginScreen />;
    case "signedIn":
      return user?.onboardingStep ? <OnboardingScreen step={user.onboardingStep} /> : <MainLayout />;
  }
}

export function App() {
  const lite = useSettingsStore((s) => s.lite);
  const updater = useUpdater();
  useDeepLinks();

  // Once per page, also where development mode runs effects twice.
  const booted = useRef(false);
  useEffect(() => {
    if (booted.current) return;
    booted.current = true;
    void useAuthStore.getState().bootstrap();
  }, []);

  useEffect(() => {
    document.documentElement.classList.toggle("lite", lite);
  }, [lite]);

  const updating = updater.phase.kind === "installing" || updater.phase.kind === "failed";
  return (
    <div className="flex h-full flex-col">
      <TitleBar />
      <UpdateBanner phase={updater.phase} install={updater.install} dismiss={updater.dismiss} />
      <div className="relative min-h-0 flex-1">
        <ErrorBoundary>
          {updating ? (
            <UpdateScreen phase={updater.phase} retry={updater.install} skip={updater.dismiss} />
          ) : (
            <Content />
          )}
        </ErrorBoundary>
      </div>
      <ToastViewport />
    </div>
  );
}
