#!/usr/bin/env bash
# Fuzzes one target with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer
# for SECONDS (default 60): "request", the request handler (the default), or
# "device", what comes in on the serial line. 0 only replays the target's seed
# corpus. New inputs go to build-fuzz/corpus/TARGET/, findings to
# build-fuzz/findings/TARGET/.
#   scripts/fuzz.sh [SECONDS] [request|device]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
target="${2:-request}"
case "$target" in
request | device) ;;
*)
    echo "usage: scripts/fuzz.sh [SECONDS] [request|device]" >&2
    exit 2
    ;;
esac
scripts/install-deps.sh fuzz
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "sorvane_fuzz_$target"
source scripts/sanitizer-options.sh

fuzzer="build-fuzz/fuzz/sorvane_fuzz_$target"
seeds="fuzz/corpus/$target"
if [ "$seconds" -eq 0 ]; then
    # Given files rather than folders, libFuzzer runs each once and stops.
    exec "$fuzzer" "$seeds"/*
fi
mkdir -p "build-fuzz/corpus/$target" "build-fuzz/findings/$target"
exec "$fuzzer" -max_total_time="$seconds" -dict="fuzz/$target.dict" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target/" "build-fuzz/corpus/$target" "$seeds"
