#!/usr/bin/env bash
# Walks the OPL corpus (../shared/corpus-opl) through tonecap-cli with every
# chip chosen and second chips on (--chips all --dual --dry-run --report),
# and prints per file the format it was read as (the Processing line: "VGM
# v1.51", "AdPlug: DOSBox Raw OPL v2.0", ...), the OPL instruments first met
# in it (two operators, four, rhythm drums; a patch met in an earlier file of
# the run joins that entry and is not counted again), or the reason it was
# not walked; then a table of instruments per kind of file.
#
# The corpus keeps its files flat, named <path with / as __>; AdPlug finds
# companion files (standard.bnk, insts.dat, patch.003) by their own names
# beside the song, so each folder is laid out again under the original
# names, as links, in a temporary folder first (as validate-adplug.sh does).
#
# Passes when every file was walked or refused by AdPlug's loaders with
# their message; a helper crash, hang or unreadable answer fails it, except
# on the fuzzer-made files (test__fuzzing__*), where it is reported.
#
#   tools/validate-opl.sh [build-dir]     (default: build/release)
#
# CORPUS overrides the corpus folder. Needs jq.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
corpus=${CORPUS:-$root/../shared/corpus-opl}
cli=$build/cli/tonecap-cli
[[ -x $cli ]] || { echo "validate-opl: no $cli (build it with: make build)" >&2; exit 1; }
command -v jq >/dev/null || { echo "validate-opl: needs jq" >&2; exit 1; }
[[ -d $corpus ]] || { echo "validate-opl: no corpus at $corpus" >&2; exit 1; }
corpus=$(cd "$corpus" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

while IFS= read -r -d '' f; do
  rel=${f#$corpus/}
  dir=$(dirname "$rel")
  base=$(basename "$rel")
  orig=${base##*__}
  mkdir -p "$work/in/$dir"
  [[ -e $work/in/$dir/$orig ]] && orig=$base
  ln -s "$f" "$work/in/$dir/$orig"
done < <(find "$corpus" -type f -print0 | sort -z)

status=0
(cd "$work" && "$cli" -r --chips all --dual --dry-run --report report.json in >log.txt 2>err.txt) || status=$?
if ((status > 1)); then
  echo "validate-opl: tonecap-cli failed (status $status)" >&2
  cat "$work/err.txt" >&2
  exit 1
fi

# path <TAB> format, from the Processing lines.
sed -n "s/^OK: Processing '\(.*\)' (\(.*\))$/\1\t\2/p" "$work/log.txt" >"$work/formats.tsv"
# path <TAB> 2-op <TAB> 4-op <TAB> drums, for every file walked.
jq -r '. as $r | $r.files as $f
  | [range(0; $f | length)] | map(. as $i | {path: $f[$i], id: $i}) as $files
  | ($r.instruments | map(select(.family == "OPL")) | group_by(.file_id)
     | map({key: (.[0].file_id | tostring),
            value: [([.[] | select(.ops == 2 and .rhythm == "")] | length),
                    ([.[] | select(.ops == 4)] | length),
                    ([.[] | select(.rhythm != "")] | length)]}) | from_entries) as $n
  | $files[] | [.path] + ($n[.id | tostring] // [0, 0, 0]) | @tsv' "$work/report.json" >"$work/counts.tsv"
jq -r '.run.problems[] | [.path, .reason] | @tsv' "$work/report.json" >"$work/problems.tsv"

failures=0
printf '%-6s %-62s %-40s %5s %5s %5s\n' result file format 2-op 4-op drums
declare -A kindFiles kindTwo kindFour kindDrums
while IFS=$'\t' read -r path format; do
  name=${path#in/}
  reason=$(awk -F'\t' -v p="$path" '$1 == p { print $2 }' "$work/problems.tsv")
  if [[ -n $reason ]]; then
    verdict=refused
    if [[ $reason == tonecap-adplug* || $reason == "cannot start"* ]]; then
      if [[ $name == *test__fuzzing__* ]]; then verdict=helper; else verdict=FAIL; failures=$((failures + 1)); fi
    fi
    printf '%-6s %-62s %s\n' "$verdict" "$name" "$reason"
    continue
  fi
  read -r two four drums < <(awk -F'\t' -v p="$path" '$1 == p { print $2, $3, $4 }' "$work/counts.tsv")
  printf '%-6s %-62s %-40s %5s %5s %5s\n' ok "$name" "$format" "${two:-0}" "${four:-0}" "${drums:-0}"
  kind=${format%% v[0-9]*}
  [[ $kind == VGM* ]] && kind="VGM/VGZ"
  kindFiles[$kind]=$((${kindFiles[$kind]:-0} + 1))
  kindTwo[$kind]=$((${kindTwo[$kind]:-0} + ${two:-0}))
  kindFour[$kind]=$((${kindFour[$kind]:-0} + ${four:-0}))
  kindDrums[$kind]=$((${kindDrums[$kind]:-0} + ${drums:-0}))
done <"$work/formats.tsv"

echo
printf '%-48s %5s %6s %6s %6s\n' kind files 2-op 4-op drums
for kind in "${!kindFiles[@]}"; do
  printf '%-48s %5s %6s %6s %6s\n' "$kind" "${kindFiles[$kind]}" "${kindTwo[$kind]}" "${kindFour[$kind]}" \
    "${kindDrums[$kind]}"
done | sort
echo
echo "$(wc -l <"$work/formats.tsv") files, $(jq '[.instruments[] | select(.family == "OPL")] | length' \
  "$work/report.json") OPL instruments, $(jq '.summary.opl_groups' "$work/report.json") groups"
if ((failures > 0)); then
  echo "validate-opl: $failures file(s) failed in the helper" >&2
  exit 1
fi
