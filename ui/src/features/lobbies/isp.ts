// The internet provider the user last picked, remembered in local storage.
import { isProvider, type Provider } from "../../domains/lobby/vocab";

export const ISP_KEY = "varkolin:isp";

export function readRememberedIsp(): Provider | null {
  try {
    const v = window.localStorage.getItem(ISP_KEY);
    return isProvider(v) ? v : null;
  } catch {
    return null;
  }
}

export function rememberIsp(code: Provider): void {
  try {
    window.localStorage.setItem(ISP_KEY, code);
  } catch {
    // the choice is only lost for the next start
  }
}
