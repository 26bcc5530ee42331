#!/usr/bin/env bash
# The instrument readers over ../shared/corpus-banks: one dry run of
# tonecap-cli over every file its SOURCES.tsv lists, and per format (the
# table's `format` column) the files, the files read, the entries read, and
# why the others were not read (the report's reasons, counted).
#
#   bench/corpus-banks.sh [release-build-dir]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-$root/build/release}
release=$(cd "$release" && pwd)
cli=$release/cli/tonecap-cli
banks=$root/../shared/corpus-banks
if [[ ! -d $banks ]] && common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
  banks=$common/../../shared/corpus-banks  # a linked worktree: beside the main checkout
fi
banks=$(cd "$banks" 2>/dev/null && pwd) || { echo "no corpus at $banks" >&2; exit 1; }
[[ -x $cli ]] || { echo "no $cli (build it with: make build)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }

python3 - "$cli" "$banks" <<'PY'
import collections, csv, json, os, subprocess, sys, tempfile
cli, banks = sys.argv[1], sys.argv[2]
rows = list(csv.DictReader(open(os.path.join(banks, "SOURCES.tsv")), delimiter="\t"))
paths = [os.path.join(banks, r["path_here"]) for r in rows]
with tempfile.TemporaryDirectory() as tmp:
    report = os.path.join(tmp, "report.json")
    subprocess.run([cli, "--dry-run", "-q", "--jobs", "2", "--report", report] + paths,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    j = json.load(open(report))
entries = collections.Counter(i["file"] for i in j["inputs"])
read = {i["file"] for i in j["inputs"]}
problems = {p["path"]: p["reason"] for p in j["run"]["problems"]}
listed = set(j["files"])
by = collections.defaultdict(list)
for r, p in zip(rows, paths):
    by[r["format"]].append(p)
print("%-8s %6s %6s %8s  %s" % ("format", "files", "read", "entries", "not read: why (files)"))
total = [0, 0, 0]
for fmt in sorted(by, key=lambda f: -len(by[f])):
    files = by[fmt]
    ok = [p for p in files if p in listed and p not in problems]
    n = sum(entries[p] for p in files)
    why = collections.Counter()
    for p in files:
        if p in problems:
            why[problems[p]] += 1
        elif p not in listed:
            why["not taken (no reader)"] += 1
    total[0] += len(files); total[1] += len(ok); total[2] += n
    text = "; ".join("%s (%d)" % (w[:70], c) for w, c in why.most_common(4))
    print("%-8s %6d %6d %8d  %s" % (fmt, len(files), len(ok), n, text))
print("%-8s %6d %6d %8d" % ("all", *total))
PY
