#!/usr/bin/env bash
# Installs what is missing, builds the program alone (not the tests and the
# benchmark, so a first start is quick) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --target sorvane
exec build/sorvane
