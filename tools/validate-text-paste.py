#!/usr/bin/env python3
"""Checks the text dialects against the paste code of the programs that read them.

Runs tonecap-cli --chips all --text DIALECT --stdout --report over logs of the
shared corpus (one run per dialect and log), splits the text
into its voices and hands each voice to a reader outside the project:

  pmd mucom88 fmp7 vopm nrtdrv mxdrv   bt-paste (BambooTracker's own clipboard
                                       parsers) with its dialect of that name:
                                       AL FB and every operator's AR DR SR RR
                                       SL TL KS ML DT must equal the report's
                                       master, operator k of the paste being
                                       the chip's operator k.
  vopm                                 also fur-ins (Furnace's .opm loader),
                                       the voices written as one .opm file:
                                       every field above plus DT2, AMS-EN, PMS
                                       and AMS.
  tfi                                  fur-ins (Furnace's .tfi loader), each
                                       voice's hex written back as a .tfi file.

  fmp (a template)                     bt-paste FMP: a user's dialect, written
                                       as a template in the dialects folder,
                                       in the field order BambooTracker's FMP
                                       paste reads.

A master the dialect leaves out (a SKIP line on the error stream) is taken out
of the comparison and counted. mml2vgm has no reader here: the round-trip
tests are its check.

  tools/validate-text-paste.py [build-dir [LOG...]]    (default: build/release)

The corpus is ../shared/corpus beside the project root (CORPUS overrides);
the readers are BT_PASTE and FUR_INS (default: bt-paste/bt-paste and
fur-ins/fur-ins under VALIDATORS, itself ../scratch/validators beside the
project root). FILES=n logs with OPN masters and n with OPM masters
are used (default 6 each): one a corpus folder first, in name order; LOGs
given are used too (say, those whose masters use SSG-EG or DT2).
"""
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "release"
EXTRA_LOGS = [str(Path(a).resolve()) for a in sys.argv[2:]]
CLI = BUILD / "cli" / "tonecap-cli"
CORPUS = Path(os.environ.get("CORPUS", ROOT.parent / "shared" / "corpus"))
VALIDATORS = Path(os.environ.get("VALIDATORS", ROOT.parent / "scratch" / "validators"))
BT_PASTE = Path(os.environ.get("BT_PASTE", VALIDATORS / "bt-paste" / "bt-paste"))
FUR_INS = Path(os.environ.get("FUR_INS", VALIDATORS / "fur-ins" / "fur-ins"))
PER_FAMILY = int(os.environ.get("FILES", "6"))

# Our dialect -> BambooTracker's name for it.
BT_DIALECTS = {"pmd": "PMD", "mucom88": "MUCOM88", "fmp7": "FMP7", "vopm": "VOPM", "nrtdrv": "NRTDRV",
               "mxdrv": "MXDRV", "fmp": "FMP"}
# A user's dialect: FMP's voice, fields by the report's OPN names.
FMP_TEMPLATE = """label = FMP
[voice]
{plain_name}
'@ {number:03}
[operator]
'@ {ar:03},{d1r:03},{d2r:03},{rr:03},{d1l:03},{tl:03},{rs:03},{mul:03},{dt:03}
[end]
'@ {alg:03},{fb:03}
"""
# The chip's operators 1-4 as the report's op[] (slot order: 1, 3, 2, 4).
OP_SLOTS = [0, 2, 1, 3]
# BambooTracker's field -> the report's OPN and OPM operator field.
BT_FIELDS = {"AR": ("ar", "ar"), "DR": ("d1r", "d1r"), "SR": ("d2r", "d2r"), "RR": ("rr", "rr"),
             "SL": ("d1l", "d1l"), "TL": ("tl", "tl"), "KS": ("rs", "ks"), "ML": ("mul", "mul"),
             "DT": ("dt", "dt1")}


def fail(msg):
    print(f"validate-text-paste: {msg}", file=sys.stderr)
    sys.exit(1)


def run_text(dialect, files, work):
    """The run's text, its report's masters (with their instruments) and the skipped base paths."""
    report = work / f"{dialect}.json"
    p = subprocess.run([str(CLI), "--chips", "all", "--text", dialect, "--stdout", "--report", str(report),
                        "--dialects", str(work / "dialects"), *files],
                       capture_output=True, text=True)
    if p.returncode != 0:
        fail(f"tonecap-cli --text {dialect} exited {p.returncode}: {p.stderr[-500:]}")
    r = json.loads(report.read_text())
    skipped = {m.group(1): m.group(2) for m in re.finditer(r"^SKIP: (.*) \((.*)\)$", p.stderr, re.M)}
    masters = [(m, r["instruments"][m["index"]]) for m in r["masters"]]
    return p.stdout, masters, skipped


def voices_of(text):
    # Voices are separated by one blank line; no voice holds one.
    return [v + "\n" for v in text.rstrip("\n").split("\n\n")] if text else []


def compare(where, got, want, problems):
    for key, value in want.items():
        if got.get(key) != value:
            problems.append(f"{where}: {key} {got.get(key)} != report {value}")


def check_bt(dialect, voices, masters, problems):
    """Returns how many voices BambooTracker has no reader for (FMP7's OPM form)."""
    unread = 0
    for text, (m, ins) in zip(voices, masters):
        if dialect == "fmp7" and ins["family"] == "OPM":
            unread += 1  # '@ FC: BambooTracker reads FMP7's OPNA form only
            continue
        p = subprocess.run([str(BT_PASTE), "--dialect", BT_DIALECTS[dialect]], input=text, capture_output=True,
                           text=True)
        where = f"{dialect} {m['base_path']}"
        try:
            out = json.loads(p.stdout)
        except json.JSONDecodeError:
            problems.append(f"{where}: bt-paste gave no JSON (exit {p.returncode}): {p.stderr[-300:]}")
            continue
        if not out.get("ok"):
            problems.append(f"{where}: refused: {out.get('error')}\n{text}")
            continue
        opm = ins["family"] == "OPM"
        env = out["fm_envelope"]
        compare(where, env, {"AL": ins["con" if opm else "alg"], "FB": ins["fb"]}, problems)
        for k, op in enumerate(env["op"]):
            src = ins["op"][OP_SLOTS[k]]
            compare(f"{where} op{k + 1}", op, {bt: src[f[1] if opm else f[0]] for bt, f in BT_FIELDS.items()},
                    problems)
    return unread


def fur_load(path):
    p = subprocess.run([str(FUR_INS), str(path)], capture_output=True, text=True)
    out = json.loads(p.stdout)
    if not out.get("ok"):
        raise ValueError(out.get("error") or out)
    return out["instruments"]


def check_fur_opm(voices, masters, work, problems):
    """The vopm voices as one .opm file in Furnace: every voice field."""
    path = work / "voices.opm"
    path.write_text("//MiOPMdrv sound bank Paramer Ver2002.04.22\n//LFO: LFRQ AMD PMD WF NFRQ\n"
                    + "".join("\n" + v for v in voices))
    try:
        loaded = fur_load(path)
    except ValueError as e:
        problems.append(f"vopm: Furnace refused the .opm file: {e}")
        return
    if len(loaded) != len(voices):
        problems.append(f"vopm: Furnace loaded {len(loaded)} instruments of {len(voices)} voices")
    for ins_fur, (m, ins) in zip(loaded, masters):
        fm = ins_fur["fm"]
        opm = ins["family"] == "OPM"
        where = f"vopm (Furnace) {m['base_path']}"
        compare(where, fm, {"alg": ins["con" if opm else "alg"], "fb": ins["fb"],
                            "fms": ins["pms" if opm else "fms"], "ams": ins["ams"]}, problems)
        # Furnace's ops are in register order, like the report's; detune in its offset form.
        for s, (op, src) in enumerate(zip(fm["op"], ins["op"])):
            dt = src["dt1" if opm else "dt"]
            want = {"ar": src["ar"], "dr": src["d1r"], "d2r": src["d2r"], "rr": src["rr"], "sl": src["d1l"],
                    "tl": src["tl"], "rs": src["ks" if opm else "rs"], "mult": src["mul"],
                    "dt": 3 + (dt if dt < 4 else 4 - dt),
                    "dt2": src.get("dt2", 0), "am": src["ame" if opm else "am"]}
            compare(f"{where} slot{s}", op, want, problems)


def check_fur_tfi(voices, masters, work, problems):
    for i, (text, (m, ins)) in enumerate(zip(voices, masters)):
        data = bytes(int(b, 16) for line in text.splitlines() if not line.startswith(";") for b in line.split())
        path = work / f"voice{i}.tfi"
        path.write_bytes(data)
        where = f"tfi (Furnace) {m['base_path']}"
        try:
            fm = fur_load(path)[0]["fm"]
        except ValueError as e:
            problems.append(f"{where}: refused: {e}")
            continue
        compare(where, fm, {"alg": ins["alg"], "fb": ins["fb"]}, problems)
        for s, (op, src) in enumerate(zip(fm["op"], ins["op"])):
            compare(f"{where} slot{s}", op, {"ar": src["ar"], "dr": src["d1r"], "d2r": src["d2r"], "rr": src["rr"],
                                              "sl": src["d1l"], "tl": src["tl"], "rs": src["rs"],
                                              "mult": src["mul"], "dt": src["dt_signed"] + 3,
                                              "ssgEnv": src["ssg_eg"]}, problems)


def choose_files(work):
    """Logs with OPN masters and logs with OPM masters, one a corpus folder (name order) before a second."""
    logs = sorted(p for p in CORPUS.rglob("*") if p.suffix.lower() in (".vgm", ".vgz", ".gym", ".s98"))
    chosen = {"OPN": [], "OPM": []}
    for one_a_folder in (True, False):
        for f in logs:
            if all(len(v) >= PER_FAMILY for v in chosen.values()):
                break
            if str(f) in chosen["OPN"] + chosen["OPM"]:
                continue
            if one_a_folder and any(Path(c).parent == f.parent for c in chosen["OPN"] + chosen["OPM"]):
                continue
            report = work / "scan.json"
            subprocess.run([str(CLI), "--chips", "all", "--dry-run", "-q", "--report", str(report), str(f)],
                           capture_output=True)
            if not report.exists():
                continue
            families = {m["family"] for m in json.loads(report.read_text())["masters"]}
            report.unlink()
            for fam in families & chosen.keys():
                if len(chosen[fam]) < PER_FAMILY:
                    chosen[fam].append(str(f))
    return sorted(set(chosen["OPN"] + chosen["OPM"] + EXTRA_LOGS))


def main():
    for tool in (CLI, BT_PASTE, FUR_INS):
        if not tool.exists():
            fail(f"no {tool}")
    if not CORPUS.is_dir():
        fail(f"no corpus at {CORPUS}")
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        (work / "dialects").mkdir()
        (work / "dialects" / "fmp.dialect").write_text(FMP_TEMPLATE)
        files = choose_files(work)
        print(f"{len(files)} logs:")
        for f in files:
            print(f"  {Path(f).relative_to(CORPUS) if Path(f).is_relative_to(CORPUS) else f}")
        for dialect in [*BT_DIALECTS, "tfi"]:
            # One run a log: a dialect numbers at most 255 (VOPM 127) voices.
            problems, reasons, voices_n, unread = [], {}, 0, 0
            for f in files:
                text, masters, skipped = run_text(dialect, [f], work)
                kept = [(m, ins) for m, ins in masters if m["base_path"] not in skipped]
                voices = voices_of(text)
                voices_n += len(voices)
                for why in skipped.values():
                    reasons[why] = reasons.get(why, 0) + 1
                if len(voices) != len(kept):
                    problems.append(f"{Path(f).name}: {len(voices)} voices for {len(kept)} masters")
                if dialect in BT_DIALECTS:
                    unread += check_bt(dialect, voices, kept, problems)
                if dialect == "vopm" and voices:
                    check_fur_opm(voices, kept, work, problems)
                if dialect == "tfi":
                    check_fur_tfi(voices, kept, work, problems)
            readers = []
            if dialect in BT_DIALECTS:
                readers.append("bt-paste " + BT_DIALECTS[dialect] +
                               (f" (not its {unread} OPM voices: it reads the OPNA form only)" if unread else ""))
            if dialect == "vopm":
                readers.append("fur-ins .opm")
            if dialect == "tfi":
                readers.append("fur-ins .tfi")
            left_out = "; ".join(f"{n} {why}" for why, n in sorted(reasons.items()))
            status = "ok  " if not problems else "FAIL"
            print(f"{status}  {dialect:8} {voices_n:4} voices, read by {', '.join(readers)}: "
                  f"{'every value equal to the report' if not problems else str(len(problems)) + ' problems'}; "
                  f"left out: {left_out or 'none'}")
            for p in problems[:10]:
                print(f"      {p}")
            failures += bool(problems)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
