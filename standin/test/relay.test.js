import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startForTest } from './helpers.js';
import { udpClient, wsClient, frame, hello, u64, u16, seal, open } from './relay-clients.js';

const B64URL = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

const T = { WELCOME: 2, FORWARD: 3, DELIVER: 4, PING: 5, PONG: 6, BYE: 7, PROBE: 8, PROBE_REPLY: 9, REFUSED: 15 };
const LAN_LOBBY = 101;

describe('relay', () => {
  let h;
  let clients = [];
  const track = (c) => (clients.push(c), c);

  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());
  beforeEach(async () => {
    for (const c of clients) c.close();
    clients = [];
    await h.control('reset');
  });

  async function ticketOf(userId, lobbyId = LAN_LOBBY) {
    const r = await h.call(`/api/posts/${lobbyId}/lan/ticket`, { method: 'POST', token: await h.tokenFor(userId) });
    assert.equal(r.status, 200, r.text);
    return r.json.data;
  }

  /** Joins over the given transport; gives the client, its 16-byte token and the ticket reply. */
  async function join(userId, kind, lobbyId = LAN_LOBBY) {
    const t = await ticketOf(userId, lobbyId);
    const c = track(kind === 'udp' ? await udpClient(t.relay.udp.port) : await wsClient(t.relay.ws));
    await c.send(hello(t.ticket));
    const w = await c.next(T.WELCOME);
    assert.equal(w.length, 24);
    assert.equal(w[19], Number(t.address.split('.')[3]));
    return { c, token: w.subarray(3, 19), t };
  }

  test('two members exchange sealed packets the relay cannot open, over UDP and the secure WebSocket', async () => {
    const host = await join(1, 'udp');
    const member = await join(2, 'ws');
    assert.equal(host.t.address, '10.77.0.1');
    assert.equal(member.t.address, '10.77.0.2');
    assert.equal(host.t.lobbyKey, member.t.lobbyKey);
    const key = Buffer.from(host.t.lobbyKey, 'base64');

    const plain = Buffer.from('4500001c0000400040110000', 'hex');
    await host.c.send(frame(T.FORWARD, host.token, [2], seal(key, 1, plain)));
    const d = await member.c.next(T.DELIVER);
    assert.equal(d[3], 1, 'sender octet is the true one');
    assert.deepEqual(open(key, d[3], d.subarray(4)), plain);

    const reply = Buffer.from('reply from the member');
    await member.c.send(frame(T.FORWARD, member.token, [255], seal(key, 2, reply)));
    const back = await host.c.next(T.DELIVER);
    assert.equal(back[3], 2);
    assert.deepEqual(open(key, 2, back.subarray(4)), reply);

    // Nothing the relay handled carries the plain bytes.
    const frames = await h.control('relay/frames', undefined, 'GET');
    assert.ok(frames.length >= 6);
    for (const f of frames) {
      assert.ok(!f.hex.includes(plain.toString('hex')));
      assert.ok(!f.hex.includes(reply.toString('hex')));
    }
  });

  test('broadcast reaches every other member but not the sender; a packet to a free octet goes nowhere', async () => {
    const a = await join(1, 'udp');
    const b = await join(2, 'udp');
    await a.c.send(frame(T.FORWARD, a.token, [255], [9, 9, 9]));
    assert.deepEqual([...(await b.c.next(T.DELIVER))], [0x44, 1, 4, 1, 9, 9, 9]);
    await a.c.send(frame(T.FORWARD, a.token, [7], [1]));
    assert.deepEqual(await a.c.drain(150), []);
    assert.deepEqual(await b.c.drain(0), []);
  });

  test('lobbies are kept apart: nothing crosses from one lobby\'s members to another\'s', async () => {
    const a = await join(1, 'udp'); // lobby 101, octet 1
    const b = await join(2, 'ws'); // lobby 101, octet 2
    const other = await join(3, 'udp', 103); // lobby 103, octet 1
    assert.notEqual(other.t.lobbyKey, a.t.lobbyKey);
    await a.c.send(frame(T.FORWARD, a.token, [255], [1]));
    await b.c.next(T.DELIVER);
    await other.c.send(frame(T.FORWARD, other.token, [2], [2]));
    await other.c.send(frame(T.FORWARD, other.token, [255], [3]));
    assert.deepEqual(await other.c.drain(150), []);
    assert.deepEqual(await a.c.drain(0), []);
    assert.deepEqual(await b.c.drain(0), []);
  });

  test('PING gets a PONG echoing the time; drop, delay and silence controls', async () => {
    const a = await join(1, 'udp');
    const ping = (ms) => frame(T.PING, a.token, u64(ms), u16(65535));
    await a.c.send(ping(123456789));
    const pong = await a.c.next(T.PONG);
    assert.equal(pong.length, 11);
    assert.equal(pong.readBigUInt64BE(3), 123456789n);

    await h.control('relay', { dropPings: true });
    await a.c.send(ping(1));
    assert.deepEqual(await a.c.drain(200), []);

    await h.control('relay', { dropPings: false, pongDelayMs: 300 });
    const sent = Date.now();
    await a.c.send(ping(2));
    await a.c.next(T.PONG);
    assert.ok(Date.now() - sent >= 280);

    await h.control('relay', { pongDelayMs: 0, silent: true });
    await a.c.send(ping(3));
    await a.c.send(hello('v1.x.y'));
    assert.deepEqual(await a.c.drain(200), []);
  });

  test('the last round-trip time a member reports shows as the host ping of the lobby', async () => {
    const a = await join(1, 'udp');
    await a.c.send(frame(T.PING, a.token, u64(5), u16(42)));
    await a.c.next(T.PONG);
    const r = await h.call(`/api/app/lobbies/${LAN_LOBBY}`, { token: await h.tokenFor(2) });
    assert.equal(r.json.data.hostPing, 42);
  });

  test('the lobby room shows who is on the network as the relay sees them, and their last round trip', async () => {
    const MEMBER = 2;
    const INVITED = 57;
    const room = async (userId) => {
      const r = await h.call(`/api/posts/${LAN_LOBBY}/detail`, { token: await h.tokenFor(userId) });
      assert.equal(r.status, 200, r.text);
      return r.json.data;
    };
    const netOf = (r) => ({ host: r.hostNet, member: r.accepted.find((m) => m.userId === MEMBER)?.net });
    const ping = async (m, rtt) => {
      await m.c.send(frame(T.PING, m.token, u64(1), u16(rtt)));
      await m.c.next(T.PONG);
    };

    assert.deepEqual(netOf(await room(1)), { host: null, member: null }, 'nobody is on the network yet');
    const member = await join(MEMBER, 'udp');
    assert.deepEqual(netOf(await room(1)), { host: null, member: { rtt: null } }, 'on it, no round trip yet');
    await ping(member, 42);
    const host = await join(1, 'ws');
    for (const viewer of [1, MEMBER]) {
      assert.deepEqual(netOf(await room(viewer)), { host: { rtt: null }, member: { rtt: 42 } }, `seen by ${viewer}`);
    }
    await ping(host, 31);
    await ping(member, 65535);
    assert.deepEqual(netOf(await room(MEMBER)), { host: { rtt: 31 }, member: { rtt: null } }, '65535 is unknown');

    const invited = await room(INVITED);
    assert.equal(invited.hostNet, null, 'the invited see no network state');
    assert.deepEqual(invited.accepted, []);

    await member.c.send(frame(T.BYE, member.token));
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(netOf(await room(1)), { host: { rtt: 31 }, member: null }, 'a member who left is off it');

    await h.control('summary', { lanNetwork: false });
    const off = await room(1);
    assert.deepEqual([off.lanNetwork, off.hostNet], [false, null], 'no network state while the network is off');
  });

  test('frames with a token of another link, a short length or a wrong version are ignored', async () => {
    const a = await join(1, 'udp');
    const b = await join(2, 'udp');
    const stranger = track(await udpClient(a.t.relay.udp.port));
    await stranger.send(frame(T.FORWARD, a.token, [2], [1, 2, 3])); // a's token, wrong link
    await stranger.send(frame(T.PING, a.token, u64(1), u16(1)));
    await a.c.send(Buffer.from([0x44, 0x02, T.FORWARD, ...a.token, 2, 1])); // version 2
    await a.c.send(frame(T.PING, a.token, u64(1))); // 27 bytes
    await a.c.send(Buffer.from([0x44, 0x01]));
    assert.deepEqual(await stranger.drain(200), []);
    assert.deepEqual(await a.c.drain(0), []);
    assert.deepEqual(await b.c.drain(0), []);
  });

  test('BYE ends the membership', async () => {
    const a = await join(1, 'udp');
    const b = await join(2, 'ws');
    await b.c.send(frame(T.BYE, b.token));
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual((await h.control('relay', undefined, 'GET')).members.map((m) => m.octet), [1]);
    await a.c.send(frame(T.FORWARD, a.token, [2], [1]));
    await b.c.send(frame(T.PING, b.token, u64(1), u16(65535)));
    assert.deepEqual(await b.c.drain(200), []);
  });

  test('a HELLO on the same link renews the membership with a new token', async () => {
    const a = await join(1, 'udp');
    const again = await ticketOf(1);
    await a.c.send(hello(again.ticket));
    const w = await a.c.next(T.WELCOME);
    const token2 = w.subarray(3, 19);
    assert.notDeepEqual(token2, a.token);
    await a.c.send(frame(T.PING, a.token, u64(1), u16(65535)));
    assert.deepEqual(await a.c.drain(150), [], 'old token is gone');
    await a.c.send(frame(T.PING, token2, u64(2), u16(65535)));
    assert.equal((await a.c.next(T.PONG)).readBigUInt64BE(3), 2n);
  });

  test('a refused renewal HELLO ends the link\'s membership, unless it only asks again', async () => {
    for (const [code, left] of [[4, [2]], [1, []]]) {
      await h.control('reset');
      const b = await join(2, 'udp');
      const again = await ticketOf(2);
      await h.control('relay', { refuseCode: code });
      await b.c.send(hello(again.ticket));
      assert.equal((await b.c.next(T.REFUSED))[3], code);
      const members = (await h.control('relay', undefined, 'GET')).members.map((m) => m.octet);
      assert.deepEqual(members, left, `code ${code}`);
    }
  });

  test('PROBE is answered over UDP only', async () => {
    const t = await ticketOf(1);
    const u = track(await udpClient(t.relay.udp.port));
    await u.send(frame(T.PROBE, u64(0xfedcba9876543210n)));
    const r = await u.next(T.PROBE_REPLY);
    assert.deepEqual([...r], [0x44, 1, 9, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10]);
    await u.send(frame(T.PROBE, u64(1), [0])); // 12 bytes: not a probe
    const w = track(await wsClient(t.relay.ws));
    await w.send(frame(T.PROBE, u64(1)));
    assert.deepEqual(await u.drain(200), []);
    assert.deepEqual(await w.drain(0), []);
  });

  describe('refusals', () => {
    const cases = [
      { name: 'tampered ticket', code: 1, ticket: async () => (await ticketOf(1)).ticket.replace(/.$/, (c) => (c === 'A' ? 'B' : 'A')) },
      {
        // The signature's last character with its unused low bit flipped: the same bytes, another text.
        name: 'signature written otherwise',
        code: 1,
        ticket: async () => (await ticketOf(1)).ticket.replace(/.$/, (c) => B64URL[B64URL.indexOf(c) ^ 1]),
      },
      { name: 'not a ticket', code: 1, ticket: async () => 'v1.nothing' },
      {
        name: 'expired ticket',
        code: 2,
        ticket: async () => {
          await h.control('config', { ticketLifetime: -1 });
          const t = (await ticketOf(1)).ticket;
          await h.control('config', { ticketLifetime: 1800 });
          return t;
        },
      },
      {
        name: 'revoked member',
        code: 3,
        ticket: async () => {
          const t = (await ticketOf(2)).ticket;
          await h.control('relay/revoke', { lobbyId: LAN_LOBBY, userId: 2 });
          return t;
        },
      },
      {
        name: 'closed lobby',
        code: 5,
        ticket: async () => {
          const t = (await ticketOf(1)).ticket;
          await h.control('relay/close', { lobbyId: LAN_LOBBY });
          return t;
        },
      },
      {
        name: 'network switched off',
        code: 5,
        ticket: async () => {
          const t = (await ticketOf(2)).ticket;
          await h.control('summary', { lanNetwork: false });
          return t;
        },
      },
      {
        name: 'scripted refusal',
        code: 4,
        ticket: async () => {
          await h.control('relay', { refuseCode: 4 });
          return (await ticketOf(1)).ticket;
        },
      },
    ];
    for (const { name, code, ticket } of cases) {
      test(`${name}: REFUSED ${code}`, async () => {
        const t = await ticket();
        const u = track(await udpClient(h.standin.udpPort()));
        await u.send(hello(t));
        assert.deepEqual([...(await u.next(T.REFUSED))], [0x44, 1, 15, code]);
      });
    }

    test('revoking or closing ends established links with the code', async () => {
      const a = await join(1, 'ws');
      const b = await join(2, 'udp');
      assert.equal((await h.control('relay/revoke', { lobbyId: LAN_LOBBY, userId: 2 })).refused, 1);
      assert.equal((await b.c.next(T.REFUSED))[3], 3);
      assert.equal((await h.control('relay/close', { lobbyId: LAN_LOBBY })).refused, 1);
      assert.equal((await a.c.next(T.REFUSED))[3], 5);
      assert.deepEqual((await h.control('relay', undefined, 'GET')).members, []);
    });

    test('"ask again" keeps the membership', async () => {
      const a = await join(1, 'udp');
      await h.control('relay/refuse', { lobbyId: LAN_LOBBY, code: 4 });
      assert.equal((await a.c.next(T.REFUSED))[3], 4);
      await a.c.send(frame(T.PING, a.token, u64(1), u16(65535)));
      await a.c.next(T.PONG);
    });
  });

  test('UDP off and dropped links: the WebSocket still works, a cut link is closed', async () => {
    await h.control('relay', { udp: false });
    const t = await ticketOf(1);
    const u = track(await udpClient(t.relay.udp.port));
    await u.send(hello(t.ticket));
    assert.deepEqual(await u.drain(200), []);
    const w = await join(1, 'ws');
    assert.equal((await h.control('relay/drop', { transport: 'ws' })).dropped, 1);
    await w.c.whenClosed();
    assert.deepEqual((await h.control('relay', undefined, 'GET')).members, []);
  });

  test('the relay WebSocket lives only at /relay, and text messages are not frames', async () => {
    const t = await ticketOf(1);
    const wrong = new WebSocket(t.relay.ws.replace('/relay', '/other'));
    await assert.rejects(new Promise((resolve, reject) => {
      wrong.once('open', resolve);
      wrong.once('error', reject);
    }));
    const w = track(await wsClient(t.relay.ws));
    w.ws.send(hello(t.ticket).toString('latin1')); // a text message
    assert.deepEqual(await w.drain(200), []);
  });
});
