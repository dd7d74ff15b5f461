#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmark of the command server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/bench/sorvane_bench "$@"
