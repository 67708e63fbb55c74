#!/usr/bin/env bash
# Installs what is missing, builds, prepares an installation folder with an embedded database and
# starts the soundboard. Without a display it runs the program under a virtual X server, writes a
# screenshot of the window and stops it again.
#   ZARPO_INSTALL_DIR  the installation folder (default: install/ZarpoVavizidez in the checkout)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${ZARPO_BUILD_DIR:-$root/build}"
dest="${ZARPO_INSTALL_DIR:-$root/install/ZarpoVavizidez}"
"$root/scripts/prepare-install.sh" "$build" "$dest"

export ZARPO_HOME="$dest"
program="$dest/zarpo-vidizared"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

shot="$dest/screenshot.png"
display=":$(( 90 + RANDOM % 100 ))"
echo "run: no display here; starting the soundboard under a virtual X server ($display)"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" &
app=$!
sleep "${ZARPO_SCREENSHOT_DELAY:-4}"
if ! kill -0 "$app" 2>/dev/null; then
  echo "run: the soundboard exited early" >&2
  exit 1
fi
DISPLAY="$display" import -window root "$shot"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "run: the soundboard started; screenshot of its window: $shot"
