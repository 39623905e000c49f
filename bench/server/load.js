// One autocannon run: 16 connections, one request at a time each, 10 s. Prints req/s and p99.
const autocannon = require('autocannon');
const [url, body, seconds] = process.argv.slice(2);
autocannon({
  url, method: 'POST', body, headers: { 'Content-Type': 'application/json' },
  connections: 16, pipelining: 1, duration: Number(seconds || 10),
}, (err, result) => {
  if (err) { console.error(err); process.exit(1); }
  console.log(JSON.stringify({ rps: result.requests.average, p99: result.latency.p99, errors: result.errors, non2xx: result.non2xx }));
});
