#!/usr/bin/env bash
# Installs every build, run and test dependency from Debian 12's packages.
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config python3
  # Qt 6.4 (the SQLite driver is only a Recommends of the Sql module: name it)
  qt6-base-dev libqt6sql6-sqlite qt6-websockets-dev qt6-multimedia-dev
  qt6-5compat-dev qt6-pdf-dev qt6-qpa-plugins
  # network, JSON, grammar, database
  libwebsockets-dev libcpp-httplib-dev rapidjson-dev tao-pegtl-dev
  libsqlite3-dev sqlite3
  # media tools started as child processes
  ffmpeg
  # tests, fuzzing and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth wrk
  clang libclang-rt-14-dev
  # audio: output analysis in tests and the mixer benchmark's peer; a null sink for the Qt output
  sox pulseaudio
  # network clients used by the server and shell tests
  python3-websockets curl
  # desktop shell: translations, tray and window checks under Xvfb
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n trayer xdotool x11-utils
  # screenshots of the boxes and menus under a window manager
  openbox
  # prompter: keychain, bundled fonts; keyring and picture tools for its tests
  qtkeychain-qt6-dev libsecret-1-0 fonts-dejavu-core fonts-material-design-icons-iconfont fonts-noto-cjk
  dbus-daemon gnome-keyring libsecret-tools imagemagick
)
# The WebSocket client tests run a node client; Debian's node serves when none is installed.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
