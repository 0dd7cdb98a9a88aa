#!/usr/bin/env bash
# A sound server of the tests' own, with no sound card, in an empty folder: a stock PulseAudio
# with its null sink as it comes, or PipeWire with its PulseAudio server (its own D-Bus session
# bus, pipewire, wireplumber, pipewire-pulse), whose null sink is loaded as a user would.
# Usage: sound-server.sh pulseaudio|pipewire <folder>
# Runs until SIGTERM, then stops what it started by their ids, in reverse order. Once the
# server answers it writes <folder>/address (for PULSE_SERVER) and <folder>/server.pid (the
# process that speaks the PulseAudio protocol, for tests that kill or freeze it).
set -uo pipefail
kind=$1 dir=$2
mkdir -p -m 700 "$dir"
pids=()
stop() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -CONT "${pids[i]}" 2>/dev/null
    kill -TERM "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  exit 0
}
trap stop TERM INT
until_there() {  # until_there <path> <tenths of a second>
  local _
  for _ in $(seq "$2"); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}
export XDG_RUNTIME_DIR=$dir HOME=${HOME:-/root}
address=unix:$dir/pulse/native
case $kind in
pulseaudio)
  mkdir -p -m 700 "$dir/pulse"
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --log-target=file:"$dir/pa.log" \
    --load="module-null-sink sink_name=test_sink rate=48000 channels=2" \
    --load="module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" &
  pids+=($!)
  until_there "$dir/pulse/native" 100 || { echo "pulseaudio did not start" >&2; stop; }
  ;;
pipewire)
  export XDG_STATE_HOME=$dir/state XDG_CONFIG_HOME=$dir/config
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
  dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile 2>"$dir/dbus.log" &
  pids+=($!)
  until_there "$dir/bus" 100 || { echo "dbus-daemon did not start" >&2; stop; }
  pipewire 2>"$dir/pipewire.log" &
  pids+=($!)
  until_there "$dir/pipewire-0" 100 || { echo "pipewire did not start" >&2; stop; }
  wireplumber 2>"$dir/wireplumber.log" &
  pids+=($!)
  pipewire-pulse 2>"$dir/pipewire-pulse.log" &
  pids+=($!)
  export PULSE_SERVER=$address
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl load-module module-null-sink sink_name=test_sink rate=48000 channels=2 >/dev/null &&
    pactl set-default-sink test_sink || { echo "pipewire-pulse did not start" >&2; stop; }
  ;;
*)
  echo "unknown sound server: $kind" >&2
  exit 2
  ;;
esac
echo "${pids[-1]}" >"$dir/server.pid"
echo "$address" >"$dir/address.tmp" && mv "$dir/address.tmp" "$dir/address"
# Woken by SIGTERM; a server that was killed leaves the others to the trap.
while :; do wait; sleep 0.2; done
