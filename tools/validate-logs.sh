#!/usr/bin/env bash
# Validates the S98 and GYM readers against the shared corpus:
#
#  1. Every GYM file of the corpus walks (exit 0, no rejected file) and
#     yields instruments (tonecap-cli --dry-run --report, default chips).
#  2. Every VGM/VGZ file of the corpus that writes to a YM2203, YM2608 or
#     YM2151 (ALL=1: every file with FM writes S98 can hold) is converted to
#     S98 version 3 with tonecap-vgm2s98, and the first file that writes to
#     one YM2608 and nothing else also to version 1 (the PC-98 format's first
#     version, which has no device table). Each S98 and its VGM are run through tonecap-cli with
#     --chips all, and again with --chips all --dual, each with --dry-run
#     --report; the reports' "instruments" arrays must be equal (every
#     field of every instrument, in capture order) and so must the
#     "masters" arrays apart from their source and output paths.
#     Files that also write to a YM2610 (no S98 device type) or whose
#     YM2151 is a YM2164 (S98 names only the YM2151) are listed and skipped.
#
#   tools/validate-logs.sh [build-dir]     (default: build/release)
#
# The corpus is ../shared/corpus beside the project root (CORPUS overrides).
# Needs jq.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
corpus=${CORPUS:-$root/../shared/corpus}
cli=$build/cli/tonecap-cli
conv=$build/tools/tonecap-vgm2s98
for tool in "$cli" "$conv"; do
  [[ -x $tool ]] || { echo "validate-logs: no $tool (build it with: make build)" >&2; exit 1; }
done
command -v jq >/dev/null || { echo "validate-logs: needs jq" >&2; exit 1; }
[[ -d $corpus ]] || { echo "validate-logs: no corpus at $corpus" >&2; exit 1; }
corpus=$(cd "$corpus" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

echo "== GYM files"
mapfile -d '' gyms < <(find "$corpus" -type f -iname '*.gym' -print0 | sort -z)
((${#gyms[@]} > 0)) || { echo "validate-logs: no GYM file in $corpus" >&2; exit 1; }
for f in "${gyms[@]}"; do
  status=0
  "$cli" --dry-run --report "$work/gym.json" "$f" >"$work/gym.log" 2>&1 || status=$?
  n=$(jq '.instruments | length' "$work/gym.json")
  rejected=$(jq '.run.rejected_files' "$work/gym.json")
  line=$(grep -m1 "^OK: Processing" "$work/gym.log" | sed 's/.*(\(GYMX*\)).*/\1/')
  if ((status == 0 && n > 0 && rejected == 0)); then
    echo "ok    $line  $n instrument(s)  ${f#$corpus/}"
  else
    echo "FAIL  exit $status, $n instrument(s), $rejected rejected  ${f#$corpus/}"
    failures=$((failures + 1))
  fi
done

echo "== VGM files converted to S98"
# The report with the paths taken out of the masters.
summary() { jq -S '{instruments: .instruments, masters: [.masters[] | del(.source, .base_path)]}' "$1"; }
mapfile -d '' vgms < <(find "$corpus" -type f \( -iname '*.vgm' -o -iname '*.vgz' \) -print0 | sort -z)
compared=0 v1done=0
for f in "${vgms[@]}"; do
  chips=$("$conv" --scan "$f")
  [[ -n $chips ]] || continue
  if [[ ${ALL:-0} != 1 && ! $chips =~ YM2203|YM2608|YM2151 ]]; then continue; fi
  if [[ $chips =~ left-out|YM2164 ]]; then
    echo "skip  ($chips)  ${f#$corpus/}"
    continue
  fi
  versions=(3)
  if ((!v1done)) && [[ $chips == YM2608 ]]; then versions+=(1); v1done=1; fi
  for v in "${versions[@]}"; do
    s98=$work/song-v$v.s98
    if ((v == 1)); then "$conv" --v1 "$f" "$s98" 2>/dev/null; else "$conv" "$f" "$s98" 2>/dev/null; fi
    for dual in "" --dual; do
      "$cli" --chips all $dual --dry-run --report "$work/vgm.json" "$f" >/dev/null 2>&1 || true
      "$cli" --chips all $dual --dry-run --report "$work/s98.json" "$s98" >"$work/s98.log" 2>&1 || true
      n=$(jq '.instruments | length' "$work/vgm.json")
      format=$(grep -m1 "^OK: Processing" "$work/s98.log" | sed 's/.*(\(S98 v[0-9]\)).*/\1/')
      if cmp -s <(summary "$work/vgm.json") <(summary "$work/s98.json"); then
        echo "ok    $format ${dual:---single}  $n instrument(s), masters equal  ($chips)  ${f#$corpus/}"
      else
        echo "FAIL  $format ${dual:---single}  instruments or masters differ  ${f#$corpus/}"
        diff <(summary "$work/vgm.json") <(summary "$work/s98.json") | head -20
        failures=$((failures + 1))
      fi
      compared=$((compared + 1))
    done
  done
done
((compared > 0)) || { echo "validate-logs: no VGM file to convert" >&2; exit 1; }

echo "== $failures failure(s)"
((failures == 0))
