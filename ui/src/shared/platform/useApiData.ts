// useApiData: the one web-service record a screen or dialog shows, loaded when it is first shown and again when its
// path changes. Only the newest load's outcome counts; a failed load keeps the data and sets the error. A new path
// starts from empty data and no error, so one record is never shown while another one loads; nothing is written
// once the component is gone.
import { useCallback, useEffect, useRef, useState, type SetStateAction } from "react";
import { apiRequest, ApiError } from "./api";
import { TEXT_SOMETHING_WRONG } from "./action";

export interface ApiData<T> {
  data: T | null;
  setData: (next: SetStateAction<T | null>) => void;
  error: ApiError | null;
  loading: boolean;
  reload: () => void;
}

interface Held<T> {
  path: string | null;
  data: T | null;
  error: ApiError | null;
  loading: boolean;
}

const fresh = <T>(path: string | null): Held<T> => ({ path, data: null, error: null, loading: path !== null });

/** The message of a reply that is not the record asked for. */
export const TEXT_UNREADABLE_REPLY = TEXT_SOMETHING_WRONG;

/**
 * `read` checks the reply and gives the record with defaults for what is missing, or null when the reply cannot be
 * shown at all (that load then fails like one without an answer). It must be a function that does not change
 * between renders (a module's own).
 */
export function useApiData<T>(path: string | null | undefined, read?: (raw: unknown) => T | null): ApiData<T> {
  const key = path ?? null;
  const [held, setHeld] = useState<Held<T>>(() => fresh<T>(key));
  const counter = useRef(0);
  const mounted = useRef(false);

  // A new path: drop what the old one showed before anything else renders.
  let current = held;
  if (held.path !== key) {
    current = fresh<T>(key);
    setHeld(current);
  }

  // Requests the path; the state shows loading already (a new path starts so, a reload sets it).
  const request = useCallback(() => {
    const n = ++counter.current;
    if (key === null) return;
    const stillNewest = () => mounted.current && n === counter.current;
    // a failure keeps the data shown for this path
    const fail = (error: ApiError) =>
      setHeld((h) => ({ path: key, data: h.path === key ? h.data : null, error, loading: false }));
    apiRequest<unknown>(key).then(
      (raw) => {
        if (!stillNewest()) return;
        const data = read ? read(raw) : (raw as T);
        if (data === null && read) fail(new ApiError(TEXT_UNREADABLE_REPLY, 0, null));
        else setHeld({ path: key, data, error: null, loading: false });
      },
      (e: unknown) => {
        if (stillNewest()) fail(e instanceof ApiError ? e : new ApiError(TEXT_SOMETHING_WRONG, 0, null));
      },
    );
  }, [key, read]);

  useEffect(() => {
    mounted.current = true;
    request();
    return () => {
      mounted.current = false;
      // outcomes of loads started for this path no longer count
      counter.current += 1;
    };
  }, [request]);

  const reload = useCallback(() => {
    if (key === null) return;
    setHeld((h) => (h.path === key ? { ...h, loading: true } : h));
    request();
  }, [key, request]);

  const setData = useCallback(
    (next: SetStateAction<T | null>) =>
      setHeld((h) => ({
        ...h,
        data: typeof next === "function" ? (next as (prev: T | null) => T | null)(h.data) : next,
      })),
    [],
  );

  return { data: current.data, setData, error: current.error, loading: current.loading, reload };
}
