// Reference figure for bench_graphql: parses, validates and executes the same nested
// list query (100 items x 10 fields) on the same schema and data with graphql-js, and
// prints ops/s. Run: npm install (in this folder) && node reference.mjs [seconds]
import { buildSchema, parse, validate, execute } from 'graphql';

const sdl = `
enum LinkType { STOP AUTOPLAY LOOP }
type Config { name: String  value: String }
type Item { id: ID!  name: String  flags: [Boolean]  link: LinkType  bpm: Float  config: Config  children: [Item] }
input IdArray { ids: [ID] }
type Query { me: String  you: String  item(id: ID!): Item  items: [Item]  bare: Item  count(input: IdArray): Int }
type Mutation { seek(millis: Int!, slot_index: Int): Boolean  addItem(name: String!, folder_id: ID): Item }
type Subscription { playerState: Item }
`;

// Keep this text identical to the C++ benchmark's document.
const document = `{ items { id name flags link bpm __typename config { name value } children { id } } }`;
const itemCount = 100;

// Objects answer through methods, as the C++ records answer through getters; the id is
// held as bytes and sent as Base64, as the C++ library does.
class Config {
  constructor(n) { this.n = n; }
  name() { return `c${this.n}`; }
  value() { return `v${this.n}`; }
}
class Item {
  constructor(bytes) { this.bytes = bytes; }
  id() { return this.bytes.toString('base64'); }
  name() { return `n${this.bytes.toString('latin1')}`; }
  flags() { return [true, null, false]; }
  link() { return 'AUTOPLAY'; }
  bpm() { return 120.0; }
  config() { return new Config(this.bytes.toString('latin1')); }
  children() { return []; }
}
const root = {
  items() {
    const out = [];
    for (let i = 0; i < itemCount; ++i) out.push(new Item(Buffer.from(String(i), 'latin1')));
    return out;
  },
};

const schema = buildSchema(sdl);

function once() {
  const ast = parse(document);
  const errors = validate(schema, ast);
  if (errors.length) throw new Error(errors.map((e) => e.message).join('; '));
  const result = execute({ schema, document: ast, rootValue: root });
  if (result.errors) throw new Error(result.errors.map((e) => e.message).join('; '));
  return result;
}

const check = once();
if (check.data.items.length !== itemCount) throw new Error('unexpected item count');

const seconds = Number(process.argv[2] || 3);
for (let i = 0; i < 200; ++i) once(); // warm up the JIT
let ops = 0;
const start = process.hrtime.bigint();
const limit = start + BigInt(Math.round(seconds * 1e9));
let now = start;
while (now < limit) {
  for (let i = 0; i < 20; ++i) once();
  ops += 20;
  now = process.hrtime.bigint();
}
const elapsed = Number(now - start) / 1e9;
const opsPerSec = ops / elapsed;
console.log(JSON.stringify({ implementation: 'graphql-js', version: (await import('graphql')).version,
  document_items: itemCount, ops, seconds: Number(elapsed.toFixed(3)), ops_per_second: Math.round(opsPerSec) }));
