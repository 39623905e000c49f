#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked GNOME keyring (Secret Service),
# in a fresh temporary home. The keyring daemon ends with the session.
# Usage: with-keyring.sh <command> [args...]
set -eu
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/home" "$T/data" "$T/runtime"
chmod 700 "$T/runtime"
export HOME="$T/home" XDG_DATA_HOME="$T/data" XDG_RUNTIME_DIR="$T/runtime"
# An empty password makes the daemon ask through a prompt; "test" unlocks the new keyring.
dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' sh "$@"
