#!/usr/bin/env bash
# The main job on the bundled examples: generate them, then open them in the
# desktop program when there is a display, or else run tonecap-cli over them
# into an output folder and list what it wrote.
set -euo pipefail
build="${1:-build/release}"
examples="$build/examples"
out="$build/examples-out"
rm -rf "$examples" "$out"
"$build/tools/tonecap-examples" "$examples"
echo
# With a display, the desktop program opens with the examples processed and
# ready to dump; without one, the headless job runs instead.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/app/tonecap" ]; then
  echo "== tonecap $examples (the window shows them ready to dump; close it to end)"
  exec "$build/app/tonecap" "$examples"
elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running the headless job instead."
else
  echo "The desktop program was not built (TONECAP_GUI=OFF): running the headless job instead."
fi
# Every FM chip a log uses is captured without an option: the YM2612 logs
# and the YM2413 one alike.
echo "== tonecap-cli --dry-run $examples (the masters)"
"$build/cli/tonecap-cli" --dry-run "$examples" | sed -n '/^group/,$p' || true
echo
echo "== tonecap-cli --formats vgi,tfi,tyi,eif,dmp,y12,gyb,sbi,opli --out-dir $out $examples"
status=0
"$build/cli/tonecap-cli" --formats vgi,tfi,tyi,eif,dmp,y12,gyb,sbi,opli --out-dir "$out" "$examples" || status=$?
echo
echo "== written to $out:"
ls -l "$out"
exit "$status"
