# SPDX-License-Identifier: MIT
# A private PulseAudio: its own folders under DIR, a null sink named SINK, a local socket
# only, no cookie. Sets PA_PID and exports PULSE_SERVER; the caller waits for it to
# answer (its log is DIR/log) and stops it.
# usage: . null_pulse.sh; start_null_pulse DIR SINK
start_null_pulse() {
  local dir=$1 sink=$2
  mkdir -p "$dir"
  cat >"$dir/default.pa" <<PA_CONFIG
load-module module-null-sink sink_name=$sink rate=48000
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
set-default-sink $sink
PA_CONFIG
  HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" \
    pulseaudio -n -F "$dir/default.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=stderr --log-level=error >"$dir/log" 2>&1 &
  PA_PID=$!
  export PULSE_SERVER="unix:$dir/native"
}
