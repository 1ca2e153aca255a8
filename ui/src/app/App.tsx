import { useEffect, useRef, useState, type ComponentType } from "react";
import { ErrorBoundary } from "../shared/ui/ErrorBoundary";
import { TitleBar } from "./TitleBar";
import { ToastViewport } from "./ToastViewport";
import { useDeepLinks } from "./useDeepLinks";
import { LoadingScreen, LoginScreen, OfflineScreen, OnboardingScreen } from "../features/auth";
import { useAuthStore } from "../shared/state/session";
import { useSettingsStore } from "../shared/state/settings";
import { UpdateBanner, UpdateScreen, useUpdater } from "../features/updates";

// The signed-in frame, with everything it brings, is loaded once the player is signed in: the sign-in screen starts
// with the frame's own modules only. A state says when it is there rather than a suspending component, since a
// suspended frame is revealed after a timer, which never runs in a page whose clock stands still.
let mainLayout: ComponentType | null = null;

function SignedInFrame() {
  const [ready, setReady] = useState(mainLayout !== null);
  useEffect(() => {
    if (ready) return;
    let current = true;
    void import("./MainLayout").then((m) => {
      mainLayout = m.MainLayout;
      if (current) setReady(true);
    });
    return () => {
      current = false;
    };
  }, [ready]);
  const Layout = mainLayout;
  return ready && Layout ? <Layout /> : <LoadingScreen />;
}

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
      return user?.onboardingStep ? <OnboardingScreen step={user.onboardingStep} /> : <SignedInFrame />;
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
