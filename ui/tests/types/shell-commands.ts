// Compile-time checks of the shell bridge's command map, run by `tsc --noEmit` (the "types" step of `npm test`).
// Every line marked @ts-expect-error must fail to compile, and every call in `acceptedCalls` must compile with the
// result type the native side answers; a change of the map that breaks either fails the step.
import type {
  LanReply,
  LanSetupStatus,
  LanStatus,
  LiveSnapshot,
  LiveSummary,
  PopupNotice,
  UpdateOffer,
} from "../../src/shared/platform/commands";
import { invoke, invokeFromPopup, invokeProgram, listen, subscribe } from "../../src/shared/platform/shell";

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;
function sameType<A, B>(_: Equal<A, B>): void {}

const connect = {
  cmd: "connect",
  lobbyId: 42,
  address: "10.77.0.2",
  ticket: "v1.ticket",
  lobbyKey: "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
  relay: { ws: "wss://varkolin.ir/relay", udp: { host: "varkolin.ir", port: 3478 } },
} as const;

export async function acceptedCalls(): Promise<void> {
  sameType<string | null, Awaited<ReturnType<typeof invoke<"session_token_get">>>>(true);
  await invoke("session_token_set", { token: "t" });
  await invoke("session_token_clear");
  sameType<boolean, Awaited<ReturnType<typeof invoke<"autostart_get">>>>(true);
  await invoke("autostart_set", { enabled: false });
  sameType<LiveSnapshot, Awaited<ReturnType<typeof invoke<"live_snapshot">>>>(true);
  await invoke("live_set_sound", { enabled: true });
  await invoke("live_set_volume", { volume: 80 });
  await invoke("sound_preview", { volume: 80 });
  sameType<PopupNotice | null, Awaited<ReturnType<typeof invoke<"popup_current">>>>(true);
  await invoke("popup_dismiss");
  await invoke("popup_open");
  sameType<LanSetupStatus, Awaited<ReturnType<typeof invoke<"lan_setup">>>>(true);
  await invoke("lan_install");
  const reply = await invoke("lan_request", { request: connect });
  sameType<LanReply, typeof reply>(true);
  if (reply.ok && reply.status.state !== "idle") sameType<LanStatus, typeof reply.status>(true);
  await invoke("lan_request", { request: { cmd: "status" } });
  await invoke("lan_request", { request: { cmd: "refresh", ticket: "v1.renewed" } });
  await invoke("lan_request", { request: { cmd: "disconnect" } });
  await invoke("lan_request", { request: { ...connect, relay: { ws: null, udp: null } } });
  sameType<number | null, Awaited<ReturnType<typeof invoke<"lan_probe">>>>(true);
  await invoke("lan_probe", { host: "varkolin.ir", port: 3478 });

  await invoke("plugin:window|start_dragging");
  sameType<boolean, Awaited<ReturnType<typeof invoke<"plugin:window|is_maximized">>>>(true);
  await invoke("plugin:opener|open_url", { url: "https://varkolin.ir/" });
  sameType<string[] | null, Awaited<ReturnType<typeof invoke<"plugin:deep-link|get_current">>>>(true);
  sameType<UpdateOffer | null, Awaited<ReturnType<typeof invoke<"plugin:updater|check">>>>(true);
  await invoke("plugin:updater|check", {});
  await invoke("plugin:updater|download_and_install", { version: "0.4.6" });
  await invoke("plugin:process|restart");
  sameType<boolean, Awaited<ReturnType<typeof invoke<"plugin:tray|host_present">>>>(true);

  await invokeProgram("popup_current");
  sameType<PopupNotice | null, Awaited<ReturnType<typeof invokeFromPopup<"popup_current">>>>(true);
  await invokeFromPopup("popup_open");
  await invokeFromPopup("popup_dismiss");

  await listen("live://summary", (_s) => sameType<LiveSummary, typeof _s>(true));
  subscribe("live://status", (_connected) => sameType<boolean, typeof _connected>(true));
  subscribe("popup://show", (_notice) => sameType<PopupNotice, typeof _notice>(true));
  subscribe("notification://open", (_path) => sameType<string, typeof _path>(true));
  subscribe("deep-link://new-url", (_urls) => sameType<string[], typeof _urls>(true));
  subscribe("tray://host", (_present) => sameType<boolean, typeof _present>(true));
}

export async function refusedCalls(): Promise<void> {
  // @ts-expect-error: no such command
  await invoke("lan_status");
  // @ts-expect-error: names are case-sensitive
  await invoke("Lan_setup");
  // @ts-expect-error: a trailing blank makes another name
  await invoke("lan_setup ");
  // @ts-expect-error: shell commands carry their group
  await invoke("minimize");
  // @ts-expect-error: the shell grants no `exit`
  await invoke("plugin:process|exit");
  // @ts-expect-error: the native side reads `token`
  await invoke("session_token_set", { value: "t" });
  // @ts-expect-error: arguments are required
  await invoke("session_token_set");
  // @ts-expect-error: `enabled` is a bool
  await invoke("autostart_set", { enabled: "yes" });
  // @ts-expect-error: the native side reads `enabled`, not `enable`
  await invoke("live_set_sound", { enable: true });
  // @ts-expect-error: `volume` is a number
  await invoke("live_set_volume", { volume: "80" });
  // @ts-expect-error: `volume` is required
  await invoke("sound_preview", {});
  // @ts-expect-error: a command without arguments takes none
  await invoke("lan_setup", { force: true });
  // @ts-expect-error: the request goes under `request`
  await invoke("lan_request", { cmd: "status" });
  // @ts-expect-error: the service knows no such request
  await invoke("lan_request", { request: { cmd: "STATUS" } });
  const { lobbyId, ...rest } = connect;
  // @ts-expect-error: a connect names its lobby as `lobbyId`
  await invoke("lan_request", { request: { ...rest, lobby_id: lobbyId } });
  const { lobbyKey: _key, ...keyless } = connect;
  // @ts-expect-error: a connect needs its lobby key
  await invoke("lan_request", { request: keyless });
  // @ts-expect-error: a refresh carries its ticket
  await invoke("lan_request", { request: { cmd: "refresh" } });
  // @ts-expect-error: the relay's UDP port is a number
  await invoke("lan_request", { request: { ...connect, relay: { udp: { host: "varkolin.ir", port: "3478" } } } });
  // @ts-expect-error: `port` is a number
  await invoke("lan_probe", { host: "varkolin.ir", port: "3478" });
  // @ts-expect-error: `host` is required
  await invoke("lan_probe", { port: 3478 });
  // @ts-expect-error: the opener reads `url`
  await invoke("plugin:opener|open_url", { href: "https://varkolin.ir/" });
  // @ts-expect-error: the version is a text
  await invoke("plugin:updater|download_and_install", { version: 46 });
  // @ts-expect-error: the popup window may not call window commands
  await invokeFromPopup("plugin:window|minimize");
  // @ts-expect-error: nor open links
  await invokeFromPopup("plugin:opener|open_url", { url: "https://varkolin.ir/" });
  // @ts-expect-error: nor send events to the main page
  await invokeFromPopup("plugin:event|emit", { event: "x" });
  // @ts-expect-error: to any window
  await invokeFromPopup("plugin:event|emit_to", { target: "main", event: "x" });
  // @ts-expect-error: the program's own commands exclude the shell's
  await invokeProgram("plugin:event|emit", { event: "x" });
  // @ts-expect-error: `autostart_get` answers a bool
  const on: string = await invoke("autostart_get");
  void on;
  // @ts-expect-error: no such event
  await listen("live://summaries", () => {});
  // @ts-expect-error: `live://status` carries a bool
  subscribe("live://status", (p: string) => p);
  // @ts-expect-error: the popup commands take no arguments
  await invokeFromPopup("popup_open", { link: "/dashboard/post/1" });
  // @ts-expect-error: nor does dismissing
  await invokeFromPopup("popup_dismiss", { now: true });
  // @ts-expect-error: `popup://show` carries a notice, not a text
  subscribe("popup://show", (p: string) => p);
  // @ts-expect-error: a notice's body may be null
  const body: string = (await invokeFromPopup("popup_current"))!.body;
  void body;
}
