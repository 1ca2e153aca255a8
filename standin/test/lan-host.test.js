import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { startForTest } from './helpers.js';
import { udpClient, wsClient, frame, hello, seal, open } from './relay-clients.js';
import { sealPacket, openPacket } from '../src/lan-host.js';

const T = { WELCOME: 2, FORWARD: 3, DELIVER: 4 };

/** The 16-bit ones' complement sum folded; a buffer that carries its own correct checksum sums to 0xffff. */
function onesSum(...parts) {
  const b = Buffer.concat(parts);
  let sum = 0;
  for (let i = 0; i < b.length; i += 2) sum += (b[i] << 8) | (b[i + 1] ?? 0);
  while (sum > 0xffff) sum = (sum & 0xffff) + (sum >> 16);
  return sum;
}

function withChecksum(bytes, offset, ...prefix) {
  bytes.writeUInt16BE(0, offset);
  bytes.writeUInt16BE(~onesSum(...prefix, bytes) & 0xffff, offset);
  return bytes;
}

const addr = (octet) => [10, 77, 0, octet];

function ipv4(protocol, src, dst, payload) {
  const h = Buffer.from([0x45, 0, 0, 0, 0x12, 0x34, 0x40, 0, 64, protocol, 0, 0, ...src, ...dst]);
  h.writeUInt16BE(20 + payload.length, 2);
  return Buffer.concat([withChecksum(h, 10), payload]);
}

function ping(src, dst, id, seq, data) {
  const icmp = Buffer.concat([Buffer.from([8, 0, 0, 0, id >> 8, id & 255, seq >> 8, seq & 255]), data]);
  return ipv4(1, src, dst, withChecksum(icmp, 2));
}

function udp(src, dst, srcPort, dstPort, data) {
  const seg = Buffer.concat([Buffer.alloc(8), data]);
  seg.writeUInt16BE(srcPort, 0);
  seg.writeUInt16BE(dstPort, 2);
  seg.writeUInt16BE(seg.length, 4);
  const pseudo = Buffer.from([...src, ...dst, 0, 17, seg.length >> 8, seg.length & 255]);
  return ipv4(17, src, dst, withChecksum(seg, 6, pseudo));
}

describe('the seal matches the LAN service\'s', () => {
  test('known answer: key 00..1f, nonce 00..0b, octet 5; and the stand-in opens what it sealed only for that octet', () => {
    const key = Buffer.from([...Array(32).keys()]);
    const packet = Buffer.from('4500001c000040004011000a0a4d00050a4d0002696b6987000800000000', 'hex');
    const sealed = sealPacket(key, 5, packet, Buffer.from([...Array(12).keys()]));
    assert.equal(
      sealed.toString('hex'),
      '000102030405060708090a0bccfb081c2917e540f7923ff992500e66c33db2e5381fc43ee69f2fc575c046ac12a278183b05c2531222d6929819',
    );
    assert.deepEqual(openPacket(key, 5, sealed), packet);
    assert.equal(openPacket(key, 6, sealed), null);
    assert.equal(openPacket(key, 5, sealed.subarray(0, 27)), null);
  });
});

describe('the stand-in hosts its LAN lobbies on the relay', () => {
  let h;
  let clients = [];
  before(async () => {
    h = await startForTest();
  });
  after(() => h.close());
  beforeEach(async () => {
    for (const c of clients) c.close();
    clients = [];
    await h.control('reset');
  });

  /** User 2 is a member of LAN lobby 101, whose host (user 1) is not connected. */
  async function join(userId, kind, lobbyId = 101) {
    const r = await h.call(`/api/posts/${lobbyId}/lan/ticket`, { method: 'POST', token: await h.tokenFor(userId) });
    const t = r.json.data;
    const c = kind === 'udp' ? await udpClient(t.relay.udp.port) : await wsClient(t.relay.ws);
    clients.push(c);
    await c.send(hello(t.ticket));
    const w = await c.next(T.WELCOME);
    return { c, token: w.subarray(3, 19), octet: w[19], key: Buffer.from(t.lobbyKey, 'base64') };
  }

  const forward = (m, dest, sealed) => m.c.send(frame(T.FORWARD, m.token, [dest], sealed));

  for (const kind of ['udp', 'ws']) {
    test(`a ping of 10.77.0.1 gets a sealed echo reply with correct checksums (${kind})`, async () => {
      const m = await join(2, kind);
      assert.equal(m.octet, 2);
      const data = Buffer.from('varkolin ping payload!');
      await forward(m, 1, seal(m.key, 2, ping(addr(2), addr(1), 0x4242, 7, data)));
      const d = await m.c.next(T.DELIVER);
      assert.equal(d[3], 1, 'from the host octet');
      const reply = open(m.key, 1, d.subarray(4));
      assert.equal(reply[0], 0x45);
      assert.equal(reply.readUInt16BE(2), reply.length);
      assert.equal(reply[9], 1);
      assert.deepEqual([...reply.subarray(12, 16)], addr(1));
      assert.deepEqual([...reply.subarray(16, 20)], addr(2));
      assert.equal(onesSum(reply.subarray(0, 20)), 0xffff, 'IPv4 header checksum');
      const icmp = reply.subarray(20);
      assert.deepEqual([icmp[0], icmp[1]], [0, 0], 'echo reply');
      assert.equal(icmp.readUInt16BE(4), 0x4242);
      assert.equal(icmp.readUInt16BE(6), 7);
      assert.deepEqual(icmp.subarray(8), data);
      assert.equal(onesSum(icmp), 0xffff, 'ICMP checksum');
    });

    test(`a datagram to port 27015 comes back from that port (${kind})`, async () => {
      const m = await join(2, kind);
      const data = Buffer.from('odd-length game data');
      for (const dst of [addr(1), addr(255)]) {
        await forward(m, dst[3], seal(m.key, 2, udp(addr(2), dst, 50123, 27015, data)));
        const reply = open(m.key, 1, (await m.c.next(T.DELIVER)).subarray(4));
        assert.equal(onesSum(reply.subarray(0, 20)), 0xffff, 'IPv4 header checksum');
        assert.deepEqual([...reply.subarray(12, 20)], [...addr(1), ...addr(2)]);
        const seg = reply.subarray(20);
        assert.deepEqual([seg.readUInt16BE(0), seg.readUInt16BE(2), seg.readUInt16BE(4)], [27015, 50123, 8 + data.length]);
        assert.deepEqual(seg.subarray(8), data);
        const pseudo = Buffer.from([...addr(1), ...addr(2), 0, 17, 0, seg.length]);
        assert.equal(onesSum(pseudo, seg), 0xffff, 'UDP checksum');
      }
    });
  }

  test('what a member must not get an answer to gets none', async () => {
    const m = await join(2, 'udp');
    const data = Buffer.from('x');
    const cases = {
      'sealed with another key': [1, seal(randomBytes(32), 2, ping(addr(2), addr(1), 1, 1, data))],
      'sealed as another member': [1, seal(m.key, 3, ping(addr(2), addr(1), 1, 1, data))],
      'inner source is not the sender': [1, seal(m.key, 2, ping(addr(5), addr(1), 1, 1, data))],
      'another UDP port': [1, seal(m.key, 2, udp(addr(2), addr(1), 50000, 27016, data))],
      'a ping of the broadcast address': [255, seal(m.key, 2, ping(addr(2), addr(255), 1, 1, data))],
      'to another member\'s address': [7, seal(m.key, 2, ping(addr(2), addr(7), 1, 1, data))],
      'a fragment': [1, seal(m.key, 2, (() => { const p = ping(addr(2), addr(1), 1, 1, data); p[6] |= 0x20; return p; })())],
      'too short to open': [1, Buffer.alloc(20)],
    };
    for (const [dest, sealed] of Object.values(cases)) await forward(m, dest, sealed);
    assert.deepEqual(await m.c.drain(200), [], Object.keys(cases).join(', '));
  });

  test('while the real host is connected, packets to 10.77.0.1 reach the host and the stand-in keeps quiet', async () => {
    const host = await join(1, 'udp');
    const m = await join(2, 'ws');
    const packet = seal(m.key, 2, ping(addr(2), addr(1), 9, 9, Buffer.from('hi')));
    await forward(m, 1, packet);
    const d = await host.c.next(T.DELIVER);
    assert.deepEqual(d.subarray(4), packet);
    assert.deepEqual(await m.c.drain(150), []);

    host.c.close();
    await h.control('relay/drop', { lobbyId: 101, transport: 'udp' });
    await forward(m, 1, seal(m.key, 2, ping(addr(2), addr(1), 9, 10, Buffer.from('hi'))));
    assert.equal((await m.c.next(T.DELIVER))[3], 1, 'the stand-in answers again once the host is gone');
  });
});
