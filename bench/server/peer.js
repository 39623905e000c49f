// The same schema subset and data as the device answers, with graphql-js 16 on node's http:
// rows exported from the benchmark's database at start, ids as Base64 of the decimal id,
// objects built per call.
const http = require('http');
const fs = require('fs');
const { graphql, buildSchema } = require('graphql');

const [port, rowsFile] = process.argv.slice(2);
const rows = JSON.parse(fs.readFileSync(rowsFile, 'utf8'));

const schema = buildSchema(`
  type Media { id: ID! name: String format: Int length_sec: Int }
  type Query { media(id: ID!): Media  mediaList: [Media] }
`);

const b64 = (id) => Buffer.from(String(id)).toString('base64');
const toMedia = (r) => ({ id: b64(r.id), name: r.name, format: r.format, length_sec: r.length_sec });

const root = {
  media: ({ id }) => {
    const wanted = Buffer.from(id, 'base64').toString();
    const row = rows.find((r) => String(r.id) === wanted);
    return row ? toMedia(row) : null;
  },
  mediaList: () => rows.map(toMedia),
};

http.createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => { body += chunk; });
  req.on('end', async () => {
    try {
      const { query, variables } = JSON.parse(body);
      const result = await graphql({ schema, source: query, rootValue: root, variableValues: variables });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(result));
    } catch (e) {
      res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end('Generic server error');
    }
  });
}).listen(Number(port), '127.0.0.1', () => console.log('peer listening'));
