#!/usr/bin/env bash
# The window's preview measured through a real audio server and display:
# a PulseAudio daemon of this user with a null sink as the default output
# (nothing is heard; its monitor source records what reaches it), and Xvfb.
#
#   bench/preview-check.sh [release-build-dir] [screenshot.png]
#
# Prints the time from each of 20 presses (on the audio path alone, then of
# Q on the instruments table) to
# the first non-silent sample that reaches the null sink (read back with
# parec), then takes a screenshot of the window holding three notes of a
# slow-attack instrument. Needs pulseaudio, pulseaudio-utils and xvfb; the
# daemon it starts is stopped at the end.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-$root/build/release}
release=$(cd "$release" && pwd)
shot=${2:-$PWD/preview-window.png}
check=$release/bench/tonecap-preview-check
[[ -x $check ]] || { echo "no $check (make build)" >&2; exit 1; }

runtime=$(mktemp -d /tmp/tonecap-pulse.XXXXXX)
export XDG_RUNTIME_DIR=$runtime PULSE_RUNTIME_PATH=$runtime/pulse
pulseaudio --daemonize=yes --exit-idle-time=-1 -n --use-pid-file=yes \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=null" --log-target=file:$runtime/log
trap 'pulseaudio --kill || true; rm -rf "$runtime"' EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink null
echo "audio: PulseAudio $(pulseaudio --version | cut -d' ' -f2), default sink: $(pactl get-default-sink)"

echo "the audio path alone (a QAudioSink, a block at each press):"
xvfb-run -a -s "-screen 0 1024x768x24" "$check" reference null.monitor 20
echo "the window (Q on the instruments table):"
xvfb-run -a -s '-screen 0 1024x768x24' "$check" latency null.monitor 20
xvfb-run -a -s '-screen 0 1024x768x24' "$check" screenshot "$shot"
echo "screenshot: $shot"
