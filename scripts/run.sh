#!/usr/bin/env bash
# Installs what is missing, builds the program alone (not the tests and the
# benchmark, so a first start is quick) and starts it. It builds in build-run/,
# apart from build/, where the tests build with warnings as errors, so neither
# build reconfigures or rebuilds the other.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-run -j"$(nproc)" --target sorvane
exec build-run/sorvane
