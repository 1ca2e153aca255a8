// The LAN side of the desktop shell's commands.
import type { RelaySpec } from "../../shared/data";
import { invokeProgram } from "../../shared/shell";

/** The median round trip to the relay's UDP endpoint in ms; null without a UDP endpoint or an answer. */
export async function probeRelay(relay: RelaySpec): Promise<number | null> {
  const udp = relay.udp;
  if (!udp) return null;
  return invokeProgram("lan_probe", { host: udp.host, port: udp.port });
}
