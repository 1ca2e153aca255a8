// The signed-in session every screen reads: the session store, its reset hooks and token refresh, and the reading
// of sign-in links.
export {
  addResetHook,
  installTokenRefresh,
  installUnauthorizedHandler,
  useAuthStore,
  type AuthStatus,
  type SessionUser,
} from "./store";
export { parseAuthLink } from "./session";
