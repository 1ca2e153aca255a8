// The live event stream: one summary right after connecting and one on every change of the user's data, with a
// comment line in between often enough that a silent stream never trips a client's read timeout.
import { corsHeaders } from './http.js';

export const KEEPALIVE_MS = 25 * 1000;

export function summaryEvent(summary) {
  return `event: summary\ndata: ${JSON.stringify(summary)}\n\n`;
}

export class EventHub {
  constructor(store, { keepaliveMs = KEEPALIVE_MS, extraOrigins = [] } = {}) {
    this.store = store;
    this.keepaliveMs = keepaliveMs;
    this.extraOrigins = extraOrigins;
    this.clients = new Set();
    this.unsubscribe = store.onChange((userId) => this.changed(userId));
  }

  open(req, res, userId) {
    res.writeHead(200, {
      ...corsHeaders(req, this.extraOrigins),
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-store',
      Connection: 'keep-alive',
      'X-Accel-Buffering': 'no',
    });
    res.socket?.setNoDelay(true);
    const client = { userId, res, timer: null };
    client.timer = setInterval(() => res.write(': ka\n\n'), this.keepaliveMs);
    this.clients.add(client);
    const done = () => this.drop(client);
    res.on('close', done);
    res.on('error', done);
    this.push(client);
  }

  push(client) {
    client.res.write(summaryEvent(this.store.summaryOf(client.userId)));
  }

  changed(userId) {
    for (const client of this.clients) if (userId === null || client.userId === userId) this.push(client);
  }

  drop(client) {
    clearInterval(client.timer);
    this.clients.delete(client);
  }

  /** Ends every open stream (the clients reconnect). */
  closeAll() {
    for (const client of [...this.clients]) {
      this.drop(client);
      client.res.end();
    }
  }

  close() {
    this.unsubscribe();
    this.closeAll();
  }
}
