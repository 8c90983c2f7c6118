#!/usr/bin/env bash
# The live demo, after "./run demo" has built build/demo: starts the
# controller simulator on loopback, writes a REZedad.ini whose default
# terminal connects to it, and runs the program on that folder. Arguments go
# to the program. The simulator stops when the program ends, however it ends.
#
#   build/demo/home/             the program's folder (REZEDAD_HOME), kept
#   build/demo/home/REZedad.ini  written afresh on every start
#   build/demo/home/controller/  the simulated controller's files, kept
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/demo"
home="$build/home"
program="$build/src/REZedad"
simulator="$build/sim/REZedadSim"
default_ini="$build/tools/REZedadDefaultIni"

# The preset the default terminal uses: the one after the sixteen defaults.
demo_port=17

needs_display=yes
case "${QT_QPA_PLATFORM:-}" in
  offscreen* | minimal*) needs_display=no ;;
esac
if [ "$needs_display" = yes ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'EOF'
./run demo: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set).
The program is built. Run the demo on a virtual X display:

    xvfb-run -a ./run demo

or, for a quick check that it starts at all (no window to see; Ctrl-C ends it):

    QT_QPA_PLATFORM=offscreen ./run demo
EOF
  exit 1
fi

for f in "$program" "$simulator" "$default_ini"; do
  if [ ! -x "$f" ]; then
    echo "demo: $f is missing; build with ./run demo" >&2
    exit 1
  fi
done

mkdir -p "$home"

sim_pid=
sim_in=
sim_out=
app_pid=

# Closing its input asks the simulator to stop (it stops its FTP side and
# closes its output on the way out); a simulator that does not go within a
# few seconds is terminated, then killed.
# shellcheck disable=SC2317  # run from the EXIT trap
stop_simulator() {
  [ -n "$sim_pid" ] || return 0
  if [ -n "$sim_in" ]; then
    exec {sim_in}>&- 2>/dev/null || true
    sim_in=
  fi
  if [ -n "$sim_out" ]; then
    local signal rest status
    for signal in TERM KILL; do
      status=0
      read -r -d '' -t 5 -u "$sim_out" rest || status=$?
      [ "$status" -gt 128 ] || break  # its output reached its end
      kill -s "$signal" "$sim_pid" 2>/dev/null || break
    done
    exec {sim_out}<&- 2>/dev/null || true
    sim_out=
  fi
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# shellcheck disable=SC2317  # run from the signal traps
on_signal() {  # exit status
  trap - INT TERM HUP
  if [ -n "$app_pid" ]; then
    kill -s TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
  fi
  exit "$1"
}

trap stop_simulator EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

coproc SIMULATOR { exec "$simulator" --tcp 0 --store "$home/controller"; }
# Bash forgets the coprocess's variables once it has ended; keep copies.
sim_pid=$SIMULATOR_PID
sim_out=${SIMULATOR[0]}
sim_in=${SIMULATOR[1]}

line=
read -r -t 10 -u "$sim_out" line || true
read -r word1 word2 tcp_port word4 ftp_port rest <<<"$line" || true
if [ "$word1 $word2 $word4" != "LISTENING TCP FTP" ] || [ -n "${rest:-}" ] ||
   [[ ! "$tcp_port" =~ ^[0-9]+$ ]] || [[ ! "$ftp_port" =~ ^[0-9]+$ ]]; then
  echo "demo: the simulator did not say where it listens (it said: '$line')" >&2
  exit 1
fi
echo "demo: simulator on 127.0.0.1 TCP $tcp_port, FTP $ftp_port; files in $home/controller"

# The default configuration with a terminal at start that connects to the
# simulator. The file has CR LF line ends; the new preset line keeps them.
"$default_ini" | sed \
  -e 's/^DefTerminal=ON\r$/DefTerminal=ne ON\r/' \
  -e 's/^DefName=DefTerminal\r$/DefName=Simulator\r/' \
  -e "s/^DefPort=1\\r\$/DefPort=$demo_port\\r/" \
  -e "/^Port16=/a Port$demo_port=TCP/IP,127.0.0.1,$tcp_port,$ftp_port\\r" \
  >"$home/REZedad.ini.new"
mv -f "$home/REZedad.ini.new" "$home/REZedad.ini"

# Started in the background so that a signal to this script reaches the
# trap at once and is passed on; the program gets none of the simulator's
# descriptors.
REZEDAD_HOME="$home" "$program" "$@" {sim_in}>&- {sim_out}<&- &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=
exit "$status"
