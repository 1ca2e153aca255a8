// Player records as the web service sends them.

export type FriendState = "NONE" | "OUTGOING" | "INCOMING" | "FRIENDS";

export interface FriendLink {
  state: FriendState;
  requestId: number | null;
}

export interface PlayerSummary {
  id: number;
  displayName: string;
  avatarUrl: string | null;
  rank: string;
  mainPosition: string | null;
  online: boolean;
  verified: boolean;
  isSelf: boolean;
  behaviorScore: number;
  friend?: FriendLink;
}

export interface PlayerPage {
  players: PlayerSummary[];
  pageCount: number;
  total: number;
}

export interface HeroPlayed {
  heroId: number;
  heroName: string;
  heroImg: string | null;
  heroCrop: string | null;
  games: number;
  winRate: number;
}

export interface RecentMatch {
  matchId: number;
  heroName: string;
  heroImg: string | null;
  win: boolean;
  duration: number;
  startAt: string;
  kills: number;
  deaths: number;
  assists: number;
}

export interface DotaStats {
  stale: boolean;
  wins: number;
  losses: number;
  winRate: number;
  heroesPlayed: HeroPlayed[];
  matches: RecentMatch[];
}

export interface PlayerProfile {
  id: number;
  displayName: string;
  avatarUrl: string | null;
  rank: string;
  rankVerification: string | null;
  mainPosition: string | null;
  isSelf: boolean;
  online: boolean;
  bio?: string | null;
  friend: FriendLink;
  blockedByMe: boolean;
  syncable: boolean;
  steamProfileUrl: string | null;
  dotaStats: DotaStats | null;
  stats: { teammatesFound: number };
  commends: { total: number };
  behaviorScore: number;
  communicationScore: number;
}

export interface MatchChoice {
  matchId: number;
  heroName: string;
  heroIcon: string | null;
  win: boolean;
  duration: number;
  startAt: string;
  together: boolean;
  sameTeam: boolean;
}

export interface CommendOptions {
  matches: MatchChoice[];
  remainingToday: number;
  blockedReason: string | null;
  notice: string | null;
}

export interface ReportMatches {
  matches: MatchChoice[];
  notice: string | null;
}
