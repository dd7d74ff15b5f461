#!/usr/bin/env bash
# Fuzzes the request handler with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS (default 60); 0 only replays the seed
# corpus. New inputs go to build-fuzz/corpus/, findings to build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/install-deps.sh fuzz
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target sorvane_fuzz
source scripts/sanitizer-options.sh

fuzzer=build-fuzz/fuzz/sorvane_fuzz
if [ "$seconds" -eq 0 ]; then
    # Given files rather than folders, libFuzzer runs each once and stops.
    exec "$fuzzer" fuzz/corpus/*
fi
mkdir -p build-fuzz/corpus build-fuzz/findings
exec "$fuzzer" -max_total_time="$seconds" -dict=fuzz/request.dict -print_final_stats=1 \
    -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus fuzz/corpus
