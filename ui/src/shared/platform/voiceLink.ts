// Voice links of the game platform's groups and chats: the service puts its own group there for a lobby's voice.

/** The game platform's short chat host and its community host. */
export const STEAM_CHAT_HOST = "s.team";
export const STEAM_COMMUNITY_HOST = "steamcommunity.com";

const escape = (host: string) => host.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const STEAM_LINK = new RegExp(
  `^https://(?:${escape(STEAM_CHAT_HOST)}/chat|${escape(STEAM_COMMUNITY_HOST)}/(?:groups|chat))/`,
  "i",
);

export const isSteamVoiceLink = (text: string | null | undefined): boolean => STEAM_LINK.test(text ?? "");
