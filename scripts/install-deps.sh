#!/usr/bin/env bash
# Installs what building and testing Sorvane needs on Debian; with the argument
# "fuzz", also what the fuzzer needs. Does nothing when everything is there.
set -euo pipefail

packages=(build-essential cmake libgtest-dev libgmock-dev qt6-base-dev qt6-serialport-dev
          qt6-svg-dev libqt6svg6 qt6-qpa-plugins)
if [ "${1:-}" = fuzz ]; then
    packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
