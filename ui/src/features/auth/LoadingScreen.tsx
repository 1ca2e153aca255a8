import { Logo } from "../../shared/ui/Logo";

export function LoadingScreen() {
  return (
    <div className="flex h-full items-center justify-center" aria-busy="true">
      <Logo size={80} className="soft-pulse" />
    </div>
  );
}
