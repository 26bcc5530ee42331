#!/usr/bin/env python3
"""Walks every YM2413 (OPLL) log of the shared corpora with tonecap-cli.

A VGM/VGZ file is one when its header's YM2413 clock (0x10) is set, an S98
version 3 file when its device table lists type 6. Each runs through
tonecap-cli --chips ym2413 --dual --dry-run --report: it must walk (exit 0,
no rejected file), and the report's OPLL instruments are counted as user
patches (preset 0), ROM voices (presets 1-15) and drums (a rhythm name).

    tools/validate-opll.py [build-dir]      (default: build/release)

The corpora are ../shared/corpus and ../shared/corpus-opl beside the
project root (CORPORA, colon-separated, overrides).
"""
import gzip
import json
import os
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def opll_log(path):
    with open(path, "rb") as f:
        head = f.read(0x100)
    if head[:2] == b"\x1f\x8b":
        try:
            with gzip.open(path) as g:
                head = g.read(0x100)
        except (OSError, EOFError):
            return False
    if head[:4] == b"Vgm " and len(head) >= 0x14:
        return struct.unpack_from("<I", head, 0x10)[0] != 0
    if head[:4] == b"S983":
        at, types = 0x20, []
        while at + 16 <= len(head):
            t = struct.unpack_from("<I", head, at)[0]
            if t == 0:
                break
            types.append(t)
            at += 16
        return 6 in types
    return False


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
    cli = os.path.join(build, "cli", "tonecap-cli")
    if not os.access(cli, os.X_OK):
        sys.exit(f"validate-opll: no {cli} (build it with: make build)")
    default = [os.path.join(ROOT, "..", "shared", d) for d in ("corpus", "corpus-opl")]
    corpora = [os.path.realpath(c) for c in os.environ.get("CORPORA", ":".join(default)).split(":")]
    files = []
    for corpus in corpora:
        for folder, _, names in os.walk(corpus):
            for name in sorted(names):
                path = os.path.join(folder, name)
                if name.lower().endswith((".vgm", ".vgz", ".s98")) and opll_log(path):
                    files.append((corpus, path))
    if not files:
        sys.exit("validate-opll: no YM2413 log in " + ", ".join(corpora))

    failures = 0
    totals = [0, 0, 0]
    with tempfile.TemporaryDirectory() as work:
        report = os.path.join(work, "r.json")
        for corpus, path in sorted(files):
            run = subprocess.run([cli, "--chips", "ym2413", "--dual", "--dry-run", "--report", report, path],
                                 capture_output=True, text=True)
            shown = os.path.basename(corpus) + "/" + os.path.relpath(path, corpus)
            try:
                with open(report, encoding="utf-8") as f:
                    r = json.load(f)
                os.remove(report)
            except (OSError, ValueError):
                r = None
            if run.returncode != 0 or r is None or r["run"]["rejected_files"] != 0:
                failures += 1
                print(f"FAIL  exit {run.returncode}  {shown}\n{run.stderr.strip()}")
                continue
            opll = [i for i in r["instruments"] if i["family"] == "OPLL"]
            user = sum(1 for i in opll if i["preset"] == 0 and i["rhythm"] == "")
            rom = sum(1 for i in opll if i["preset"] > 0)
            drums = sum(1 for i in opll if i["rhythm"] != "")
            chips = sorted({f'{i["chip"]}#{i["chip_index"]}' for i in opll})
            for n, k in enumerate((user, rom, drums)):
                totals[n] += k
            print(f"ok    user {user:3}  rom {rom:3}  drums {drums:3}  masters {r['summary']['opll_groups']:3}  "
                  f"{','.join(chips) or '-'}  {shown}")
    print(f"{len(files)} file(s), {failures} failed; user patches {totals[0]}, ROM voices {totals[1]}, "
          f"drums {totals[2]}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
