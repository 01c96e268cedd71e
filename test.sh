#!/usr/bin/env bash
# Builds Corvane and runs every test.
cd "$(dirname "$0")"
source tools/setup.sh
corvane_install "${corvane_packages[@]}"
corvane_build build
cd build && ctest --output-on-failure -j "$(nproc)"
