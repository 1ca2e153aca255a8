// The lobby relay: admits members by the tickets the API issued, routes sealed packets between them (it never holds
// a lobby key, so it cannot open them), answers keep-alives and probes. Transports (UDP, WebSocket) only hand frames
// in through `handleFrame` with a link object {id, kind, send(bytes), close()}.
import { randomBytes } from 'node:crypto';
import dgram from 'node:dgram';
import { WebSocketServer } from 'ws';

export const MAGIC = 0x44;
export const VERSION = 0x01;
export const FrameType = Object.freeze({
  HELLO: 1,
  WELCOME: 2,
  FORWARD: 3,
  DELIVER: 4,
  PING: 5,
  PONG: 6,
  BYE: 7,
  PROBE: 8,
  PROBE_REPLY: 9,
  REFUSED: 15,
});
export const RefusalCode = Object.freeze({ BAD_TICKET: 1, EXPIRED: 2, REVOKED: 3, ASK_AGAIN: 4, CLOSED: 5 });

const BROADCAST = 255;
const FRAME_LOG_LIMIT = 2000;
const LOGGED_FRAME_BYTES = 2048;
const WS_MAX_MESSAGE = 64 * 1024;

function frame(type, ...parts) {
  return Buffer.concat([Buffer.from([MAGIC, VERSION, type]), ...parts.map((p) => Buffer.from(p))]);
}

export function refusedFrame(code) {
  return frame(FrameType.REFUSED, [code]);
}

const TYPE_NAMES = Object.fromEntries(Object.entries(FrameType).map(([k, v]) => [v, k]));

export class Relay {
  /**
   * `checkTicket(text)` gives {ok, lobbyId, userId, octet} or {ok: false, code}; `admission(lobbyId, userId)` gives
   * null when the member may be on the lobby's network, else a refusal code.
   */
  constructor({ checkTicket, admission }) {
    this.checkTicket = checkTicket;
    this.admission = admission;
    this.members = new Map(); // "lobby:octet" -> member
    this.byToken = new Map(); // token hex -> member
    this.byLink = new Map(); // link id -> member
    this.timers = new Set();
    this.frameLog = [];
    /** A member without a link ({octet, receive(lobbyId, senderOctet, sealed)}), standing in while its octet is free. */
    this.virtualMember = null;
    this.resetControls();
  }

  /** Test knobs: silent (no answer at all), dropPings, pongDelayMs, refuseCode (every HELLO), udp (on/off). */
  resetControls() {
    this.controls = { silent: false, dropPings: false, pongDelayMs: 0, refuseCode: 0, udp: true };
  }

  setControls(changes) {
    const c = this.controls;
    if (typeof changes.silent === 'boolean') c.silent = changes.silent;
    if (typeof changes.dropPings === 'boolean') c.dropPings = changes.dropPings;
    if (typeof changes.udp === 'boolean') c.udp = changes.udp;
    if (Number.isInteger(changes.pongDelayMs) && changes.pongDelayMs >= 0 && changes.pongDelayMs <= 600000) {
      c.pongDelayMs = changes.pongDelayMs;
    }
    if (Number.isInteger(changes.refuseCode) && changes.refuseCode >= 0 && changes.refuseCode <= 255) {
      c.refuseCode = changes.refuseCode;
    }
    return { ...c };
  }

  /** Forgets every membership and the frame log, closing WebSocket links; controls go back to normal. */
  reset() {
    for (const member of [...this.members.values()]) {
      this.removeMember(member);
      if (member.link.kind === 'ws') member.link.close();
    }
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.frameLog = [];
    this.resetControls();
  }

  log(direction, link, bytes) {
    if (this.frameLog.length >= FRAME_LOG_LIMIT) this.frameLog.shift();
    this.frameLog.push({
      at: Date.now(),
      direction,
      transport: link.kind,
      link: link.id,
      type: bytes.length >= 3 ? TYPE_NAMES[bytes[2]] ?? bytes[2] : null,
      length: bytes.length,
      hex: bytes.subarray(0, LOGGED_FRAME_BYTES).toString('hex'),
    });
  }

  send(link, bytes) {
    this.log('out', link, bytes);
    link.send(bytes);
  }

  /** Handles one frame that arrived on a link. Malformed and unknown frames are dropped without an answer. */
  handleFrame(link, bytes) {
    this.log('in', link, bytes);
    if (this.controls.silent) return;
    if (bytes.length < 3 || bytes[0] !== MAGIC || bytes[1] !== VERSION) return;
    switch (bytes[2]) {
      case FrameType.HELLO:
        return this.onHello(link, bytes);
      case FrameType.FORWARD:
        return this.onForward(link, bytes);
      case FrameType.PING:
        return this.onPing(link, bytes);
      case FrameType.BYE:
        return this.onBye(link, bytes);
      case FrameType.PROBE:
        if (link.kind === 'udp' && bytes.length === 11) this.send(link, frame(FrameType.PROBE_REPLY, bytes.subarray(3, 11)));
        return;
      default:
    }
  }

  onHello(link, bytes) {
    if (bytes.length < 5) return;
    const n = bytes.readUInt16BE(3);
    const refusal = this.controls.refuseCode || (bytes.length !== 5 + n ? RefusalCode.BAD_TICKET : 0);
    const checked = refusal ? null : this.checkTicket(bytes.subarray(5).toString('latin1'));
    const code = refusal || (checked.ok ? this.admission(checked.lobbyId, checked.userId) : checked.code);
    // Whatever the outcome, a HELLO replaces the link's membership; a refused one leaves the link without any.
    const previous = this.byLink.get(link.id);
    if (previous && code !== RefusalCode.ASK_AGAIN) this.removeMember(previous);
    if (code) return this.send(link, refusedFrame(code));

    const key = `${checked.lobbyId}:${checked.octet}`;
    const holder = this.members.get(key);
    if (holder) {
      // The member came back on a new link; the old one is stale.
      this.removeMember(holder);
      if (holder.link.kind === 'ws' && holder.link.id !== link.id) holder.link.close();
    }
    const token = randomBytes(16);
    const member = {
      key,
      lobbyId: checked.lobbyId,
      userId: checked.userId,
      octet: checked.octet,
      token: token.toString('hex'),
      link,
      lastRtt: null,
    };
    this.members.set(key, member);
    this.byToken.set(member.token, member);
    this.byLink.set(link.id, member);
    this.send(link, frame(FrameType.WELCOME, token, [checked.octet, 0, 0, 0, 0]));
  }

  /** The member that owns the frame's token on this very link; a token from elsewhere counts as unknown. */
  memberFor(link, bytes) {
    const member = this.byToken.get(bytes.subarray(3, 19).toString('hex'));
    return member && member.link.id === link.id ? member : null;
  }

  onForward(link, bytes) {
    if (bytes.length < 21) return;
    const sender = this.memberFor(link, bytes);
    if (!sender) return;
    const dest = bytes[19];
    const deliver = frame(FrameType.DELIVER, [sender.octet], bytes.subarray(20));
    if (dest === BROADCAST) {
      for (const member of this.members.values()) {
        if (member.lobbyId === sender.lobbyId && member !== sender) this.send(member.link, deliver);
      }
      this.toVirtual(sender, dest, bytes.subarray(20));
      return;
    }
    const target = this.members.get(`${sender.lobbyId}:${dest}`);
    if (target && target !== sender) this.send(target.link, deliver);
    else if (!target) this.toVirtual(sender, dest, bytes.subarray(20));
  }

  toVirtual(sender, dest, sealed) {
    const v = this.virtualMember;
    if (!v || (dest !== BROADCAST && dest !== v.octet) || sender.octet === v.octet) return;
    if (this.members.has(`${sender.lobbyId}:${v.octet}`)) return;
    v.receive(sender.lobbyId, sender.octet, Buffer.from(sealed));
  }

  /** Sends a DELIVER from the octet to the member at the other octet, when there is one. */
  deliver(lobbyId, fromOctet, toOctet, sealed) {
    const target = this.members.get(`${lobbyId}:${toOctet}`);
    if (target) this.send(target.link, frame(FrameType.DELIVER, [fromOctet], sealed));
  }

  onPing(link, bytes) {
    if (bytes.length !== 29) return;
    const member = this.memberFor(link, bytes);
    if (!member) return;
    const rtt = bytes.readUInt16BE(27);
    member.lastRtt = rtt === 65535 ? null : rtt;
    if (this.controls.dropPings) return;
    const pong = frame(FrameType.PONG, bytes.subarray(19, 27));
    if (this.controls.pongDelayMs > 0) {
      const t = setTimeout(() => {
        this.timers.delete(t);
        this.send(link, pong);
      }, this.controls.pongDelayMs);
      this.timers.add(t);
    } else {
      this.send(link, pong);
    }
  }

  onBye(link, bytes) {
    if (bytes.length !== 19) return;
    const member = this.memberFor(link, bytes);
    if (member) this.removeMember(member);
  }

  removeMember(member) {
    if (this.members.get(member.key) === member) this.members.delete(member.key);
    this.byToken.delete(member.token);
    if (this.byLink.get(member.link.id) === member) this.byLink.delete(member.link.id);
  }

  /** A link went away (WebSocket closed): its membership ends. */
  linkClosed(link) {
    const member = this.byLink.get(link.id);
    if (member) this.removeMember(member);
  }

  membersOf(lobbyId) {
    return [...this.members.values()].filter((m) => m.lobbyId === lobbyId);
  }

  /** Sends REFUSED with the code to the matching members; any code but "ask again" ends their membership. */
  refuse(lobbyId, code, userId = null) {
    let count = 0;
    for (const member of this.membersOf(lobbyId)) {
      if (userId !== null && member.userId !== userId) continue;
      this.send(member.link, refusedFrame(code));
      if (code !== RefusalCode.ASK_AGAIN) this.removeMember(member);
      count += 1;
    }
    return count;
  }

  /** Drops links without a word: WebSocket links are cut, UDP memberships forgotten. */
  closeLinks({ lobbyId = null, transport = null } = {}) {
    let count = 0;
    for (const member of [...this.members.values()]) {
      if (lobbyId !== null && member.lobbyId !== lobbyId) continue;
      if (transport !== null && member.link.kind !== transport) continue;
      this.removeMember(member);
      if (member.link.kind === 'ws') member.link.close();
      count += 1;
    }
    return count;
  }

  /** What the lobby views show: the member's last reported round-trip time, or null. */
  memberRtt(lobbyId, octet) {
    const member = this.members.get(`${lobbyId}:${octet}`);
    return member ? { connected: true, rtt: member.lastRtt } : null;
  }
}

/** Binds the relay's UDP endpoint. Resolves to the bound socket. */
export function startUdp(relay, { host, port }) {
  const socket = dgram.createSocket('udp4');
  socket.on('message', (msg, rinfo) => {
    if (!relay.controls.udp) return;
    const id = `udp:${rinfo.address}:${rinfo.port}`;
    const link = relay.byLink.get(id)?.link ?? {
      id,
      kind: 'udp',
      send: (bytes) => socket.send(bytes, rinfo.port, rinfo.address),
      close: () => {},
    };
    relay.handleFrame(link, msg);
  });
  return new Promise((resolve, reject) => {
    socket.once('error', reject);
    socket.bind(port, host, () => {
      socket.off('error', reject);
      socket.on('error', () => {});
      resolve(socket);
    });
  });
}

let wsLinkCounter = 0;

/** A WebSocket server (no port of its own) whose connections become relay links. */
export function createRelayWss(relay) {
  const wss = new WebSocketServer({ noServer: true, maxPayload: WS_MAX_MESSAGE, perMessageDeflate: false });
  wss.on('connection', (ws) => {
    wsLinkCounter += 1;
    const link = {
      id: `ws:${wsLinkCounter}`,
      kind: 'ws',
      send: (bytes) => {
        if (ws.readyState === ws.OPEN) ws.send(bytes, { binary: true });
      },
      close: () => ws.terminate(),
    };
    ws.on('message', (data, isBinary) => {
      if (isBinary) relay.handleFrame(link, data);
    });
    ws.on('close', () => relay.linkClosed(link));
    ws.on('error', () => ws.terminate());
  });
  return wss;
}

/** Hands an HTTP upgrade on the relay path to the WebSocket server; other upgrades are refused. */
export function handleUpgrade(wss, req, socket, head) {
  const path = (req.url ?? '').split('?')[0];
  if (path !== '/relay') {
    socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n');
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req));
}
