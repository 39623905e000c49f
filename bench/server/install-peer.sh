#!/usr/bin/env bash
# Installs the peer's node packages (graphql-js, pinned by package-lock.json) under the build
# folder, where compare.sh looks for them: compare.sh itself installs nothing and writes
# nothing into the source tree.
# Usage: bench/server/install-peer.sh <build dir>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: install-peer.sh <build dir>}" && pwd)"
peer="$build/bench/server/peer"
mkdir -p "$peer"
cp "$here/package.json" "$here/package-lock.json" "$here/peer.js" "$peer/"
(cd "$peer" && npm ci --omit=dev --no-audit --no-fund >/dev/null)
echo "peer installed in $peer"
