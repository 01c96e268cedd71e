#!/usr/bin/env bash
# Builds Corvane and runs it on the sample network.
cd "$(dirname "$0")"
source tools/setup.sh
corvane_install "${corvane_packages[@]}"
corvane_build build
exec build/cli/corvane-cli data/sample.txt "$@"
