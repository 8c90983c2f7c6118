#!/usr/bin/env bash
# Checks an installed tree: check-install.sh ROOT [PREFIX]
# ROOT is where the tree was put (a scratch folder, or an unpacked
# package); PREFIX the prefix it was installed for (default /usr). Every
# file the menu, the software centre and the shell need is there, the
# desktop entry and the metainfo pass their validators, and the programs
# run from where they were installed.
set -euo pipefail
root=${1:?usage: check-install.sh ROOT [PREFIX]}
prefix=${2:-/usr}
tree="$root$prefix"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

for file in \
  bin/REZedad bin/REZedadCli \
  share/REZedad/CommandHints.txt share/REZedad/REZedad.hlp share/REZedad/CmdRef.hlp \
  share/applications/REZedad.desktop \
  share/icons/hicolor/scalable/apps/REZedad.svg \
  share/metainfo/org.rezedad.REZedad.metainfo.xml \
  share/man/man1/REZedad.1 share/man/man1/REZedadCli.1; do
  [ -f "$tree/$file" ] || fail "$prefix/$file is missing"
done
for program in REZedad REZedadCli; do
  [ -x "$tree/bin/$program" ] || fail "$prefix/bin/$program is not executable"
done

desktop="$tree/share/applications/REZedad.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
  # The entry starts a program that is installed, with an installed icon.
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$tree/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$tree/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
fi
metainfo="$tree/share/metainfo/org.rezedad.REZedad.metainfo.xml"
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate: $metainfo"
  grep -q '<launchable type="desktop-id">REZedad.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch REZedad.desktop"
fi
for page in "$tree"/share/man/man1/*.1; do
  [ -f "$page" ] || continue
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done

# The command line program runs from the tree and tells its usage, and the
# programs find their data in the installed data folder: the prefix's, or
# the one of the tree they run from.
if [ -x "$tree/bin/REZedadCli" ]; then
  "$tree/bin/REZedadCli" --help | grep -q '^Usage: REZedadCli' || fail "REZedadCli --help"
  home=$(mktemp -d)
  data=$(HOME="$home" XDG_DATA_HOME= REZEDAD_HOME= "$tree/bin/REZedadCli" paths |
    sed -n 's/^data folder: //p' || true)
  rm -rf "$home"
  case "$(realpath -m "$data")" in
    "$(realpath -m "$tree/share/REZedad")" | "$prefix/share/REZedad") ;;
    *) fail "the programs look for their data in '$data'" ;;
  esac
fi
exit $status
