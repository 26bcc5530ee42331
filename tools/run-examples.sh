#!/usr/bin/env bash
# The main job on the bundled examples: generate them, run tonecap-cli over
# them into an output folder, and list what it wrote.
set -euo pipefail
build="${1:-build/release}"
examples="$build/examples"
out="$build/examples-out"
rm -rf "$examples" "$out"
"$build/tools/tonecap-examples" "$examples"
echo
echo "== tonecap-cli --formats vgi,tfi,tyi,eif,dmp,y12,gyb --out-dir $out $examples"
status=0
"$build/cli/tonecap-cli" --formats vgi,tfi,tyi,eif,dmp,y12,gyb --out-dir "$out" "$examples" || status=$?
echo
echo "== written to $out:"
ls -l "$out"
exit "$status"
