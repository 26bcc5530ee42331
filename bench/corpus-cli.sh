#!/usr/bin/env bash
# The whole headless job over ../shared/corpus: `tonecap-cli --dry-run`
# (read, unpack, walk, capture, select the masters) beside `zcat -f` of the
# same files (unpacking alone). Best of five runs each.
#
#   bench/corpus-cli.sh [release-build-dir]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-$root/build/release}
corpus=$root/../shared/corpus
[[ -d $corpus ]] || { echo "no corpus at $corpus" >&2; exit 1; }
mapfile -d '' files < <(find "$corpus" -type f \( -iname '*.vgm' -o -iname '*.vgz' -o -iname '*.vgm.gz' \) -print0 | sort -z)

best() {  # best wall time in seconds of five runs of "$@"
  local b=""
  for _ in 1 2 3 4 5; do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [[ -z $b ]] || (( $(echo "$t < $b" | bc) )); then b=$t; fi
  done
  printf '%.3f' "$b"
}

cli=$(best "$release/cli/tonecap-cli" --dry-run -q "${files[@]}")
zc=$(best zcat -f "${files[@]}")
masters=$("$release/cli/tonecap-cli" --dry-run "${files[@]}" 2>/dev/null | grep -c -- ' -> ' || true)
echo "corpus: ${#files[@]} files, $(cat "${files[@]}" | wc -c) bytes"
echo "tonecap-cli --dry-run: ${cli} s, ${masters} masters"
echo "zcat -f:               ${zc} s"
