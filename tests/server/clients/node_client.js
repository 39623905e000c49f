// The legacy subscription client (over ws) subscribes to the player state while the test
// posts the stop mutation five times; a subscription that does not validate is rejected with
// its reason; then it unsubscribes and closes.
const { SubscriptionClient } = require('subscriptions-transport-ws');
const WebSocket = require('ws');

const [httpPort, wsPort] = process.argv.slice(2).map(Number);
const payloads = [];
const errors = [];

function post(query) {
  return fetch(`http://127.0.0.1:${httpPort}/`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ query }),
  }).then((r) => r.text());
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const client = new SubscriptionClient(`ws://127.0.0.1:${wsPort}/`, { reconnect: false }, WebSocket);
  client.onError((e) => errors.push(String(e && e.message ? e.message : e)));
  const subscription = client
    .request({ query: 'subscription { playerState { status progress duration } }' })
    .subscribe({ next: (value) => payloads.push(value), error: (e) => errors.push(JSON.stringify(e)) });
  // The acknowledgement comes only after the start has been registered.
  for (let i = 0; i < 50 && client.status !== WebSocket.OPEN; ++i) await sleep(100);
  await sleep(500);
  for (let i = 0; i < 5; ++i) {
    await post('mutation { stop }');
    await sleep(200);
  }
  await sleep(500);
  // A document that does not validate: the client's subscription is rejected with the reason.
  const refused = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), 5000);
    client.request({ query: 'subscription { playerState { stauts } }' }).subscribe({
      next: () => { clearTimeout(timer); resolve({ data: true }); },
      error: (e) => { clearTimeout(timer); resolve(e); },
    });
  });
  subscription.unsubscribe();
  client.close();
  await sleep(300);
  const rejected = refused !== null && typeof refused.message === 'string' && refused.message.includes('stauts');
  const ok = payloads.length === 5 && errors.length === 0 && rejected
    && payloads.every((p) => p.data.playerState.status === 'STOP'
      && p.data.playerState.progress === 0 && p.data.playerState.duration === 0);
  console.log(JSON.stringify({ payloads: payloads.length, errors, refused }));
  process.exit(ok ? 0 : 1);
}

main().catch((e) => { console.error(e); process.exit(1); });
