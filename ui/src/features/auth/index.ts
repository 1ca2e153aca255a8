// Sign-in: browser sign-in and the start screens (the session itself is shared: shared/state/session).
export { LoadingScreen } from "./LoadingScreen";
export { LoginScreen } from "./LoginScreen";
export { OfflineScreen } from "./OfflineScreen";
export { OnboardingScreen } from "./OnboardingScreen";
