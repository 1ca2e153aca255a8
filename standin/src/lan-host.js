// The stand-in's own member on every LAN lobby's network: it sits at the host's address 10.77.0.1 whenever the real
// host is not on the relay, answers pings and echoes UDP datagrams on the game port, so a connected player always has
// someone to reach. Packets are opened and sealed with the lobby key exactly as the members' LAN service does.
import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto';

export const HOST_OCTET = 1;
export const ECHO_PORT = 27015;
export const NONCE_BYTES = 12;
export const TAG_BYTES = 16;
export const SEAL_OVERHEAD = NONCE_BYTES + TAG_BYTES;
/** Sealed packets longer than this are dropped unopened (the members' MTU is far below it). */
export const MAX_SEALED_BYTES = 2048;

const BROADCAST_OCTET = 255;
const PROTO_ICMP = 1;
const PROTO_UDP = 17;
const ICMP_ECHO_REQUEST = 8;
const ICMP_ECHO_REPLY = 0;
const IPV4_HEADER_BYTES = 20;
const UDP_HEADER_BYTES = 8;
const TTL = 64;

// ---- the seal: ChaCha20-Poly1305 (IETF), nonce ‖ ciphertext ‖ tag, the sealing member's octet as associated data ----

export function sealPacket(key, octet, packet, nonce = randomBytes(NONCE_BYTES)) {
  const c = createCipheriv('chacha20-poly1305', key, nonce, { authTagLength: TAG_BYTES });
  c.setAAD(Buffer.from([octet]));
  return Buffer.concat([nonce, c.update(packet), c.final(), c.getAuthTag()]);
}

/** The packet, or null when the sealed bytes are too short or the tag does not verify for this key and sender. */
export function openPacket(key, octet, sealed) {
  if (sealed.length < SEAL_OVERHEAD) return null;
  try {
    const d = createDecipheriv('chacha20-poly1305', key, sealed.subarray(0, NONCE_BYTES), { authTagLength: TAG_BYTES });
    d.setAAD(Buffer.from([octet]));
    d.setAuthTag(sealed.subarray(sealed.length - TAG_BYTES));
    return Buffer.concat([d.update(sealed.subarray(NONCE_BYTES, sealed.length - TAG_BYTES)), d.final()]);
  } catch {
    return null;
  }
}

// ---- IPv4, ICMP and UDP ----

/** The ones' complement sum of 16-bit words used by IPv4, ICMP and UDP, over the given buffers in turn. */
export function internetChecksum(...parts) {
  let sum = 0;
  let odd = null;
  for (const bytes of parts) {
    for (const b of bytes) {
      if (odd === null) odd = b;
      else {
        sum += (odd << 8) | b;
        odd = null;
      }
    }
  }
  if (odd !== null) sum += odd << 8;
  while (sum > 0xffff) sum = (sum & 0xffff) + (sum >>> 16);
  return ~sum & 0xffff;
}

const lanAddress = (octet) => Buffer.from([10, 77, 0, octet]);
const isBroadcast = (addr) => addr.equals(lanAddress(BROADCAST_OCTET)) || addr.equals(Buffer.from([255, 255, 255, 255]));

/** The parts of a well-formed, unfragmented IPv4 packet, or null. */
export function parseIpv4(packet) {
  if (packet.length < IPV4_HEADER_BYTES || packet[0] >> 4 !== 4) return null;
  const headerBytes = (packet[0] & 0x0f) * 4;
  const total = packet.readUInt16BE(2);
  if (total > packet.length || headerBytes < IPV4_HEADER_BYTES || headerBytes > total) return null;
  if ((packet[6] & 0x3f) !== 0 || packet[7] !== 0) return null;
  return {
    protocol: packet[9],
    src: packet.subarray(12, 16),
    dst: packet.subarray(16, 20),
    payload: packet.subarray(headerBytes, total),
  };
}

let nextIpId = 1;

export function buildIpv4(protocol, src, dst, payload) {
  const header = Buffer.alloc(IPV4_HEADER_BYTES);
  header[0] = 0x45;
  header.writeUInt16BE(IPV4_HEADER_BYTES + payload.length, 2);
  header.writeUInt16BE(nextIpId, 4);
  nextIpId = (nextIpId + 1) & 0xffff;
  header[8] = TTL;
  header[9] = protocol;
  src.copy(header, 12);
  dst.copy(header, 16);
  header.writeUInt16BE(internetChecksum(header), 10);
  return Buffer.concat([header, payload]);
}

export function udpChecksum(src, dst, segment) {
  const pseudo = Buffer.concat([src, dst, Buffer.from([0, PROTO_UDP]), Buffer.alloc(2)]);
  pseudo.writeUInt16BE(segment.length, 10);
  return internetChecksum(pseudo, segment) || 0xffff;
}

function icmpEchoReply(payload) {
  if (payload.length < 8 || payload[0] !== ICMP_ECHO_REQUEST || payload[1] !== 0) return null;
  const reply = Buffer.from(payload);
  reply[0] = ICMP_ECHO_REPLY;
  reply.writeUInt16BE(0, 2);
  reply.writeUInt16BE(internetChecksum(reply), 2);
  return reply;
}

function udpEcho(payload, hostAddr, peerAddr) {
  if (payload.length < UDP_HEADER_BYTES) return null;
  const length = payload.readUInt16BE(4);
  if (length < UDP_HEADER_BYTES || length > payload.length || payload.readUInt16BE(2) !== ECHO_PORT) return null;
  const segment = Buffer.alloc(length);
  segment.writeUInt16BE(ECHO_PORT, 0);
  segment.writeUInt16BE(payload.readUInt16BE(0), 2);
  segment.writeUInt16BE(length, 4);
  payload.copy(segment, UDP_HEADER_BYTES, UDP_HEADER_BYTES, length);
  segment.writeUInt16BE(udpChecksum(hostAddr, peerAddr, segment), 6);
  return segment;
}

/**
 * The host's answer to a packet that member `senderOctet` sent: an echo reply to a ping of the host, the datagram
 * back from the echo port for UDP to that port (also when it was broadcast), else null.
 */
export function hostAnswer(packet, senderOctet) {
  const ip = parseIpv4(packet);
  if (!ip) return null;
  const peer = lanAddress(senderOctet);
  const host = lanAddress(HOST_OCTET);
  if (!ip.src.equals(peer)) return null;
  const toHost = ip.dst.equals(host);
  if (ip.protocol === PROTO_ICMP && toHost) {
    const reply = icmpEchoReply(ip.payload);
    return reply && buildIpv4(PROTO_ICMP, host, peer, reply);
  }
  if (ip.protocol === PROTO_UDP && (toHost || isBroadcast(ip.dst))) {
    const reply = udpEcho(ip.payload, host, peer);
    return reply && buildIpv4(PROTO_UDP, host, peer, reply);
  }
  return null;
}

/**
 * Puts the host on the relay: `lobbyKey(lobbyId)` gives the key of an open LAN lobby, or null. The relay hands the
 * host what is sent to its octet, or broadcast, while no real member holds that octet.
 */
export function attachLanHost(relay, lobbyKey) {
  relay.virtualMember = {
    octet: HOST_OCTET,
    receive(lobbyId, senderOctet, sealed) {
      if (sealed.length > MAX_SEALED_BYTES) return;
      const key = lobbyKey(lobbyId);
      if (!key) return;
      const packet = openPacket(key, senderOctet, sealed);
      const answer = packet && hostAnswer(packet, senderOctet);
      if (answer) relay.deliver(lobbyId, HOST_OCTET, senderOctet, sealPacket(key, HOST_OCTET, answer));
    },
  };
}
