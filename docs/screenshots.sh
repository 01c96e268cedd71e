#!/usr/bin/env bash
# Takes the README's two screenshots of the real window program under a
# virtual X server: the main window after a Submit on NETWORK, and the
# "Influence Cloud" window after Draw.
#
#   docs/screenshots.sh [BUILD_DIR] [NETWORK]    (default: build data/sample.txt)
#
# Needs Xvfb, xdotool and ImageMagick's import (Debian: xvfb xdotool
# imagemagick); they are not part of the build's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
network="${2:-data/sample.txt}"
display=":${CORVANE_SCREEN:-97}"

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp &
xvfb=$!
trap 'kill "$demo" 2>/dev/null || true; kill "$xvfb"' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Started from the repository root, so that eagle_filtered.png is found and
# Draw's file.png lands there (it is ignored by git).
"$build/app/corvane-demo" &
demo=$!

window_of() {
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && {
      echo "$id"
      return
    }
    sleep 0.1
  done
  echo "no window named $1" >&2
  exit 1
}

main=$(window_of "Corvane Demo")
xdotool windowmove "$main" 0 0
sleep 0.5

# Network field, then Submit; the run is done when the status line is back
# at "Ready.", which a fixed wait stands in for here.
xdotool mousemove --window "$main" 150 50 click 1
xdotool type --delay 20 "$network"
xdotool mousemove --window "$main" 270 372 click 1
sleep "${CORVANE_RUN_SECONDS:-5}"
import -window "$main" docs/main-window.png

xdotool mousemove --window "$main" 360 372 click 1
cloud=$(window_of "Influence Cloud")
sleep 1
import -window "$cloud" docs/influence-cloud.png
echo "wrote docs/main-window.png and docs/influence-cloud.png"
