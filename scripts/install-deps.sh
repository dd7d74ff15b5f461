#!/usr/bin/env bash
# Installs what building and testing Sorvane needs on Debian, and generates the
# German locale that one test pass runs under (its decimal separator is a comma);
# with the argument "fuzz", also what the fuzzer needs. Does nothing when
# everything is there.
set -euo pipefail

packages=(build-essential cmake libgtest-dev libgmock-dev qt6-base-dev qt6-serialport-dev
          qt6-svg-dev libqt6svg6 qt6-qpa-plugins locales)
if [ "${1:-}" = fuzz ]; then
    packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
german() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }
[ ${#missing[@]} -eq 0 ] && german && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -ne 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}"
fi
if ! german; then
    # Enabled in locale.gen rather than only built with localedef, as locale-gen
    # rebuilds every locale from that list and drops the others.
    $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
    grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen
fi
