// Shop requests: a 404 from any shop endpoint may mean the shop was switched off, so it re-reads the flag.
import { useEffect } from "react";
import { apiRequest, ApiError, type RequestOptions } from "../../shared/platform/api";
import { TEXT_SOMETHING_WRONG } from "../../shared/platform/action";
import { useApiData, type ApiData } from "../../shared/platform/useApiData";
import { useShopFlagStore } from "./flag";

const NOT_FOUND = 404;

export async function shopRequest<T = unknown>(path: string, options?: RequestOptions): Promise<T> {
  try {
    return await apiRequest<T>(path, options);
  } catch (e) {
    if (e instanceof ApiError && e.status === NOT_FOUND) void useShopFlagStore.getState().refresh();
    throw e;
  }
}

export function useShopData<T>(path: string | null, read?: (raw: unknown) => T | null): ApiData<T> {
  const data = useApiData<T>(path, read);
  const { error } = data;
  useEffect(() => {
    if (error?.status === NOT_FOUND) void useShopFlagStore.getState().refresh();
  }, [error]);
  return data;
}

/** The text a failed shop action shows. */
export function failureText(e: unknown): string {
  return e instanceof Error && e.message ? e.message : TEXT_SOMETHING_WRONG;
}

/** The error data's field of a failed request, when it has one. */
export function errorField(e: unknown, key: string): unknown {
  return e instanceof ApiError ? e.data?.[key] : undefined;
}
