#!/usr/bin/env bash
# Builds Corvane and starts the window from the repository root, where the
# start-up picture eagle_filtered.png and data/ are at hand. Without a display
# it says so and runs corvane-cli on the sample network instead.
cd "$(dirname "$0")"
source tools/setup.sh
corvane_install "${corvane_packages[@]}" || exit 1
corvane_build build || exit 1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are empty), so no window;" \
       "running corvane-cli on data/sample.txt instead." >&2
  exec build/cli/corvane-cli data/sample.txt "$@"
fi
exec build/app/corvane-demo "$@"
