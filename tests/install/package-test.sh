#!/usr/bin/env bash
# Checks a built Debian package: package-test.sh REZedad_<version>_<arch>.deb
# It is unpacked into a scratch root (no root rights, nothing installed on
# this machine) and checked as an installed tree; its dependencies must
# have been computed from the binaries.
set -euo pipefail
deb=${1:?usage: package-test.sh DEB}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

dpkg-deb -x "$deb" "$scratch"
"$here/check-install.sh" "$scratch" /usr || status=1

[ "$(dpkg-deb -f "$deb" Package)" = rezedad ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libcurl4 libqt6core6 libqt6widgets6 libqt6dbus6 libqt6svg6 qt6-qpa-plugins; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# Nothing of the build machine or the tests comes along.
unexpected=$(dpkg-deb -c "$deb" | awk '{print $6}' |
  grep -v -E '^\./usr/(bin/REZedad(Cli)?|share/(REZedad|applications|metainfo|icons|man)(/.*)?)?/?$|^\./(usr/(bin|share)/?)?$' || true)
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"
[ $status -eq 0 ] && echo "package ok: $deb"
exit $status
