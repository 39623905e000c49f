#!/bin/sh
# Runs a check that mounts (tmpfs, read-only binds) inside a private mount namespace, so its
# mounts are seen by it alone and vanish with it. Without the right to make one, the check
# runs as it is and skips its mounting cases, saying so.
if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
  ORVEX_IN_MOUNT_NAMESPACE=1 exec unshare -m --propagation private "$@"
fi
exec "$@"
