#!/usr/bin/env bash
# Checks that walking files in parallel changes nothing: tonecap-cli over
# ../shared/corpus with --jobs 1 and with the default (one job per core),
# every chip and format, presets written under a scratch folder. The logs,
# the JSON reports and every file written must be byte-identical (the bank's
# name carries the time, so banks are compared by their order).
#
# With REF_CLI set to another build's tonecap-cli (an earlier release, say),
# its run over the same files is compared too: every file written, the log
# and the report must be the same, but for the report fields the earlier
# build does not write (a capture's history: channel, first_key_on_samples,
# key_ons, note_low, note_high).
#
#   bench/corpus-jobs.sh [release-build-dir]
#   REF_CLI=../old/build/release/cli/tonecap-cli bench/corpus-jobs.sh
#   FORMATS=vgi,tfi bench/corpus-jobs.sh     (default: every OPN and OPM format)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/corpus-setup.sh"
[[ -x $cli ]] || { echo "no $cli (build it with: make build)" >&2; exit 1; }
formats=${FORMATS:-vgi,tfi,tyi,eif,dmp,y12,gyb,opm,fui,opni,wopn,bti}

scratch=$(mktemp -d /tmp/tonecap-jobs.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mapfile -d '' files < <(find "$corpus" -type f \( -iname '*.vgm' -o -iname '*.vgz' -o -iname '*.vgm.gz' \
  -o -iname '*.gym' -o -iname '*.s98' \) -print0 | sort -z)

run() {  # run NAME TOOL [tonecap-cli options]: writes to $scratch/out, then moves it to $scratch/NAME
  local name=$1 tool=$2; shift 2
  (cd "$scratch" && "$tool" "$@" --chips all --dual --formats "$formats" --out-dir out \
     --report report.json "${files[@]}" >log.txt 2>err.txt) || true
  local b
  for b in "$scratch"/out/bank-*; do [[ -e $b ]] && mv "$b" "$(sed 's|/bank-[0-9]*\([^/]*\)$|/bank\1|' <<<"$b")"; done
  sed -i 's/"bank-[0-9]*\.gyb"/"bank"/; s/bank-[0-9]*/bank/g' "$scratch/report.json" "$scratch/log.txt"
  mkdir "$scratch/$name"
  mv "$scratch/out" "$scratch/report.json" "$scratch/log.txt" "$scratch/err.txt" "$scratch/$name/"
}

# The report without the history fields, for a build that does not write them.
timeless_history() {
  python3 - "$1" <<'EOF'
import json, sys
path = sys.argv[1]
with open(path) as f:
    report = json.load(f)
for key in ("instruments", "masters"):
    for entry in report.get(key) or []:
        for field in ("channel", "first_key_on_samples", "key_ons", "note_low", "note_high"):
            entry.pop(field, None)
with open(path, "w") as f:
    json.dump(report, f, indent=2, ensure_ascii=False)
EOF
}

run one "$cli" --jobs 1
run default "$cli"
echo "corpus: ${#files[@]} files; default jobs: $(nproc); formats: $formats"
echo "files written: $(find "$scratch/one/out" -type f | wc -l), log lines: $(wc -l <"$scratch/one/log.txt")"
status=0
if diff -r "$scratch/one" "$scratch/default" >"$scratch/diff.txt"; then
  echo "identical: log, report, standard error and every file written"
else
  echo "DIFFERENT:"; head -20 "$scratch/diff.txt"; status=1
fi

if [[ -n ${REF_CLI:-} ]]; then
  run reference "$REF_CLI"
  mkdir "$scratch/now"
  cp -r "$scratch/one/." "$scratch/now/"
  timeless_history "$scratch/now/report.json"
  timeless_history "$scratch/reference/report.json"
  if diff -r "$scratch/reference" "$scratch/now" >"$scratch/ref-diff.txt"; then
    echo "identical to $REF_CLI: log, report (less the history fields), standard error and every file written"
  else
    echo "DIFFERENT from $REF_CLI:"; diff -rq "$scratch/reference" "$scratch/now" | sed "s|$scratch/||g" || true
    head -40 "$scratch/ref-diff.txt"; status=1
  fi
fi
exit $status
