#!/usr/bin/env bash
# Installs the graphql-js reference (package.json, package-lock.json) for compare.sh, outside
# the source tree: into PEER_DIR, by default <build dir>/bench/graphql/peer. The one step that
# needs the npm registry; compare.sh itself installs nothing.
# Usage: bench/graphql/install-peer.sh <build dir>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: install-peer.sh <build dir>}" && pwd)"
peer="${PEER_DIR:-$build/bench/graphql/peer}"

mkdir -p "$peer"
cp "$here/package.json" "$here/package-lock.json" "$peer/"
(cd "$peer" && npm ci --no-audit --no-fund >/dev/null)
echo "graphql-js $(cd "$peer" && node -p 'require("graphql").version') installed in $peer"
