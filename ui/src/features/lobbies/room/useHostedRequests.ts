import { useDataStore } from "../../../domains/store";

/** The open requests of the lobby the user hosts (the first hosted one of the list), for the rail's badge. */
export const useHostedRequests = (): number =>
  useDataStore((s) => s.lobbies.find((l) => l.myStatus === "HOST")?.pendingCount ?? 0);
