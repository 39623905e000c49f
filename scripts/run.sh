#!/usr/bin/env bash
# Installs the dependencies, builds everything and starts orvex-virtual.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -x build/simulator/orvex-virtual ]; then
  exec build/simulator/orvex-virtual "$@"
fi
echo "orvex-virtual is not built yet: the desktop shell does not exist in this version." >&2
echo "The libraries built above are exercised by scripts/test.sh." >&2
exit 1
