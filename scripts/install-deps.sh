#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the demo need.
# Idempotent: when everything is already there it touches nothing and
# does not go to the network.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-svg-dev
  qt6-serialport-dev qt6-qpa-plugins libqt6opengl6-dev libgl-dev
  libcurl4-openssl-dev libgtest-dev googletest
  python3-pyftpdlib lrzsz socat xvfb xauth dbus
  libemf2svg-dev libwmf-dev pkgconf
  desktop-file-utils appstream dpkg-dev file
)
# Only for "./run fuzz": clang's libFuzzer and sanitizer runtimes.
fuzz_packages=(clang libclang-rt-14-dev)

want=("${packages[@]}")
if [ "${1:-}" = "--fuzz" ]; then
  want+=("${fuzz_packages[@]}")
fi

missing=()
for p in "${want[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
