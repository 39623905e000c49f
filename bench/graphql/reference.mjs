// Reference figure for bench_graphql: parses, validates and executes the same documents on the
// same schema and data with graphql-js, timed as the C++ side is timed (wall time of a loop of
// whole requests, after a warm-up), and prints ops/s as JSON.
//   node reference.mjs small|list [seconds]   the figure
//   node reference.mjs small|list --answer    the answer as JSON text, for compare.sh
// graphql is found through NODE_PATH (compare.sh points it at the installed peer), which
// require() honours and import does not.
import { createRequire } from 'node:module';

const { buildSchema, parse, validate, execute, version } = createRequire(import.meta.url)('graphql');

const sdl = `
enum LinkType { STOP AUTOPLAY LOOP }
type Config { name: String  value: String }
type Item { id: ID!  name: String  flags: [Boolean]  link: LinkType  bpm: Float  config: Config  children: [Item] }
input IdArray { ids: [ID] }
type Query { me: String  you: String  item(id: ID!): Item  items: [Item]  bare: Item  count(input: IdArray): Int }
type Mutation { seek(millis: Int!, slot_index: Int): Boolean  addItem(name: String!, folder_id: ID): Item }
type Subscription { playerState: Item }
`;

// Keep these texts and the variables identical to the C++ benchmark's.
const documents = {
  small: { text: 'query Q($id: ID!) { item(id: $id) { id name link bpm } }', variables: () => ({ id: 'NDI=' }) },
  list: { text: '{ items { id name flags link bpm __typename config { name value } children { id } } }', variables: () => ({}) },
};
const itemCount = 100;

// Objects answer through methods, as the C++ records answer through getters; the id is held
// as bytes and sent as Base64, as the C++ library does.
class Config {
  constructor(name, value) { this._name = name; this._value = value; }
  name() { return this._name; }
  value() { return this._value; }
}
class Item {
  constructor(bytes, config) { this.bytes = bytes; this._name = `n${bytes.toString('latin1')}`; this._config = config; }
  id() { return this.bytes.toString('base64'); }
  name() { return this._name; }
  flags() { return [true, null, false]; }
  link() { return 'AUTOPLAY'; }
  bpm() { return 120.5; }
  config() { return this._config; }
  children() { return []; }
}
const root = {
  items() {
    const out = [];
    for (let i = 0; i < itemCount; ++i) {
      const text = String(i);
      out.push(new Item(Buffer.from(text, 'latin1'), new Config(`c${text}`, `v${text}`)));
    }
    return out;
  },
  item({ id }) { return new Item(Buffer.from(id, 'base64'), null); },
};

const schema = buildSchema(sdl);
const which = process.argv[2];
const document = documents[which];
if (!document) {
  console.error('usage: node reference.mjs small|list [seconds | --answer]');
  process.exit(2);
}

function once() {
  const ast = parse(document.text);
  const errors = validate(schema, ast);
  if (errors.length) throw new Error(errors.map((e) => e.message).join('; '));
  const result = execute({ schema, document: ast, rootValue: root, variableValues: document.variables() });
  if (result.errors) throw new Error(result.errors.map((e) => e.message).join('; '));
  return result;
}

if (process.argv[3] === '--answer') {
  console.log(JSON.stringify(once()));
  process.exit(0);
}

const seconds = Number(process.argv[3] || 3);
// Warm up the JIT for about a second.
const warmEnd = process.hrtime.bigint() + 1000000000n;
while (process.hrtime.bigint() < warmEnd) for (let i = 0; i < 20; ++i) once();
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
console.log(JSON.stringify({ implementation: 'graphql-js', version, node_env: process.env.NODE_ENV ?? null,
  document: which, ops, seconds: Number(elapsed.toFixed(3)), ops_per_second: Math.round(ops / elapsed) }));
