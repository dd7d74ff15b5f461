#!/usr/bin/env bash
# Configures build/ and builds everything there; arguments go to cmake --build,
# e.g. --target sorvane for the program alone.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" "$@"
