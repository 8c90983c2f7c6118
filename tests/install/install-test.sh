#!/usr/bin/env bash
# "cmake --install" of a build into a scratch root, then the checks of an
# installed tree: install-test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: install-test.sh BUILD_DIR}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch" cmake --install "$build" --prefix /usr >/dev/null
"$here/check-install.sh" "$scratch" /usr
