#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs every test there; any
# report fails the run. Then replays each fuzz seed corpus through its libFuzzer
# target when clang can build them (the test run above already replays them
# through a plain driver).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_SANITIZE=ON \
    -DSORVANE_WERROR=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
source scripts/sanitizer-options.sh

status=0
(cd build-asan && ctest --output-on-failure -j"$(nproc)") || status=1

if command -v clang++ >/dev/null &&
    echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
    for target in request device; do
        scripts/fuzz.sh 0 "$target" || status=1
    done
else
    echo "No clang with libFuzzer: the seed corpora ran through the plain driver only."
fi
exit $status
