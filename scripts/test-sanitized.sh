#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs every test there; any
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
source scripts/sanitizer-options.sh

cd build-asan
ctest --output-on-failure -j"$(nproc)"
