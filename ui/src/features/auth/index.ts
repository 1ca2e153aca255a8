// Sign-in and the session: the session store, browser sign-in and the start screens.
export {
  addResetHook,
  installTokenRefresh,
  installUnauthorizedHandler,
  useAuthStore,
  type AuthStatus,
  type SessionUser,
} from "./store";
export { parseAuthLink } from "./session";
export { LoadingScreen } from "./LoadingScreen";
export { LoginScreen } from "./LoginScreen";
export { OfflineScreen } from "./OfflineScreen";
export { OnboardingScreen } from "./OnboardingScreen";
