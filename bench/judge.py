#!/usr/bin/python3
"""Compares Tonecap's --wav notes with the same note logs played by MAME.

bench/judge.sh runs tonecap-cli (--wav --wav-logs --report) over the corpora
and hands this script each run's report and notes folder. For every master
with a note, its note log (<name>.vgm beside <name>.wav) is rendered by
MAME's vgmplay machine (ymfm chip cores) into a WAV, cached by the log's
hash, and the two notes are measured alike:

  pitch     the strongest partial of 0.2-0.8 s in both, its frequency to a
            fraction of a cent (Hann window, zero-padded FFT, parabolic peak);
            tonal notes only (most of the energy in narrow peaks), in cents
  spectrum  the first 16 harmonics of the note's fundamental (middle C, or
            half of it when partials lie between its harmonics) over
            0.2-0.8 s, in dB relative to the strongest, floored at -40 dB:
            the RMS difference in dB; judged when MAME's note sounds through
            most of that time (its median 10 ms frame within 40 dB of its
            peak)
  envelope  the RMS level in 10 ms frames over 1.5 s relative to the note's
            loudest frame, floored at -60 dB, over the frames where either
            side is above the floor: the median absolute difference in dB
  onset     the first sample at -30 dB of the note's peak sample (on the
            YM2612, at least 12 dB above MAME's DAC floor): the difference
            in ms

Both sides are high-passed at 20 Hz first. MAME's YM2612 adds a constant
offset (its DAC's, near -36 dBFS) while the log plays: the chip's output at
rest, before the note's attack, is taken off before the high-pass. Its DAC
also leaves a floor of -50 to -54 dBFS under a sounding note (a step at
every zero crossing): the envelope of a YM2612 note is floored 6 dB above
-52 dBFS on both sides, its onset taken 12 dB or more above it, and a note
whose 0.2-0.8 s lies under it has no spectrum or pitch judged.
MAME writes 16-bit samples, so the envelope floor is also kept 20 dB above
their rounding (-80 dBFS) for quiet chips.

Notes are played by MAME in logs of up to 40 notes of one chip, with a rest
between them (see render_batch); a note whose operators use the OPL's or
OPLL's LFO, and every note with --alone, is played alone.

A note is within the limits when every measure judged on it is: pitch
within 10 cents, spectrum within 4 dB RMS, envelope within 2 dB median,
onset within 10 ms. Figures per family, drums counted apart, each with
whether it meets the target: 90% of its notes within the limits, medians of
at most 3 cents, 1.5 dB spectrum, 1 dB envelope and 3 ms onset, and a note
for every master.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal
from scipy.io import wavfile

LIMITS = {"pitch": 10.0, "spectrum": 4.0, "envelope": 2.0, "onset": 10.0}
UNITS = {"pitch": "cents", "spectrum": "dB", "envelope": "dB", "onset": "ms"}
# What a family is to reach: this share of its notes within the limits,
# and these medians.
TARGET_SHARE = 0.9
TARGET_MEDIAN = {"pitch": 3.0, "spectrum": 1.5, "envelope": 1.0, "onset": 3.0}
KEY_HZ = 440.0 * 2 ** ((60 - 69) / 12)  # the --wav notes play middle C
SPAN = 1.5           # seconds of a note: 1 s held, 0.5 s release
STEADY = (0.2, 0.8)  # seconds of the steady part
ENV_FLOOR = -60.0
SPEC_FLOOR = -40.0
ONSET_DB = -30.0
YM2612_FLOOR_DBFS = -52.0  # measured: -50 to -54 dBFS under a decaying note
QUANT_FLOOR_DBFS = -80.0  # 20 dB above the rounding of 16-bit samples (-101 dBFS RMS)
RENDER_SECONDS = 2   # MAME runs whole seconds; the log ends at 1.5 s
FAMILIES = ["OPN", "OPM", "OPL", "OPLL"]


# ---------------------------------------------------------------- MAME side

def mame_version(mame):
    out = subprocess.run([mame, "-version"], capture_output=True, text=True, check=True).stdout
    return out.strip().split()[0]


def log_chip(log):
    """The chip a note log plays, from its VGM header's clocks."""
    def clock(at):
        return int.from_bytes(log[at:at + 4], "little") if len(log) >= at + 4 else 0
    if clock(0x2C):
        return "YM2612"
    if clock(0x30):
        return "YM2151"
    if clock(0x5C):
        return "YMF262"
    if clock(0x10):
        return "VRC7" if clock(0x10) & 0x80000000 else "YM2413"
    return "?"


def run_mame(mame, romdir, log, seconds):
    """Plays a VGM log with vgmplay: (rate, mono int32 samples), or the
    reason it failed as a string."""
    with tempfile.TemporaryDirectory(prefix="tonecap-judge.") as work:
        with open(os.path.join(work, "note.vgm"), "wb") as f:
            f.write(log)
        cmd = [mame, "vgmplay", "-rompath", romdir, "-quik", "note.vgm", "-wavwrite", "out.wav",
               "-video", "none", "-sound", "none", "-nothrottle", "-seconds_to_run", str(seconds),
               "-skip_gameinfo", "-noreadconfig", "-nomouse", "-noplugins",
               "-cfg_directory", "cfg", "-nvram_directory", "nvram", "-snapshot_directory", "snap",
               "-homepath", work]
        env = dict(os.environ, XDG_RUNTIME_DIR=work, SDL_AUDIODRIVER="dummy")
        try:
            run = subprocess.run(cmd, cwd=work, capture_output=True, text=True, timeout=60 + 10 * seconds, env=env)
        except subprocess.TimeoutExpired:
            return "mame timed out"
        wav = os.path.join(work, "out.wav")
        if not os.path.exists(wav):
            tail = (run.stderr.strip().splitlines() or ["no output"])[-1]
            return f"mame exited {run.returncode}: {tail}"
        sr, x = wavfile.read(wav)
    x = x.astype(np.int32)
    return sr, (x.sum(axis=1) // x.shape[1] if x.ndim == 2 else x)


def keep_render(path, sr, mono):
    """Caches a note's reference render: mono 16-bit, the first SPAN + 0.1 s."""
    tmp = path + ".tmp"
    wavfile.write(tmp, sr, mono[: int((SPAN + 0.1) * sr)].astype(np.int16))
    os.replace(tmp, path)


def render_one(mame, romdir, note):
    """One note log, one MAME run; the reason it failed by the log's hash."""
    got = run_mame(mame, romdir, note["bytes"], RENDER_SECONDS)
    if isinstance(got, str):
        return {note["hash"]: got}
    keep_render(note["ref"], *got)
    return {}


# MAME's start-up costs about 2 s of CPU and a note a tenth of that, so notes
# of one chip are played one after another in one log where that gives each
# the sound it has alone: between two notes every channel is keyed off, every
# operator's release set to its fastest and its level to the lowest, the
# rhythm mode and the LFO switched off, and 0.1 s waited. The envelope
# generators are then at rest as on a fresh chip; their shared counter is
# not, which moves a step by less than its own size. The LFO of the OPL and
# OPLL cannot be stopped: a note whose operators use it is played alone, as
# is a note of a chip without a rest sequence here.
GAP = 4410   # 0.1 s at the VGM rate
BATCH = 40   # notes in one log


def ym2612_rest():
    out = []
    for port in (0x52, 0x53):
        out += [b for reg in range(0x90, 0xA0) for b in (port, reg, 0x00)]  # SSG-EG off
        out += [b for reg in range(0x80, 0x90) for b in (port, reg, 0xFF)]  # sl 15, rr 15
        out += [b for reg in range(0x40, 0x50) for b in (port, reg, 0x7F)]  # tl 127
    out += [b for ch in (0, 1, 2, 4, 5, 6) for b in (0x52, 0x28, ch)]       # key off
    return out + [0x52, 0x22, 0x00]                                          # LFO off


def ymf262_rest():
    out = []
    for port in (0x5E, 0x5F):
        out += [b for ch in range(9) for b in (port, 0xB0 + ch, 0x00)]       # key off
        slots = [s for s in range(0x16) if s & 7 < 6]
        out += [b for s in slots for b in (port, 0x80 + s, 0x0F)]           # sl 0, rr 15
        out += [b for s in slots for b in (port, 0x40 + s, 0x3F)]           # tl 63
    return out + [0x5E, 0xBD, 0x00, 0x5F, 0x04, 0x00]                        # rhythm off, 2-op


def ym2413_rest():
    out = [0x51, 0x0E, 0x00]                                                 # rhythm off
    out += [b for ch in range(9) for b in (0x51, 0x20 + ch, 0x00)]           # key off, sus off
    patch = [0x20, 0x20, 0x3F, 0x00, 0xFF, 0xFF, 0x0F, 0x0F]                  # egt, rr 15
    out += [b for reg, v in enumerate(patch) for b in (0x51, reg, v)]
    return out + [b for ch in range(9) for b in (0x51, 0x30 + ch, 0x0F)]     # user patch, quiet


REST = {"YM2612": ym2612_rest(), "YMF262": ymf262_rest(), "YM2413": ym2413_rest()}


def vgm_parts(log):
    """(header, commands without the end, samples, writes) of a log of chip
    writes and waits; None for anything else."""
    if len(log) < 0x40 or log[:4] != b"Vgm ":
        return None
    start = 0x34 + int.from_bytes(log[0x34:0x38], "little")
    i, samples, writes = start, 0, []
    while i < len(log):
        c = log[i]
        if c == 0x66:
            return log[:start], log[start:i], samples, writes
        if 0x51 <= c <= 0x5F and i + 3 <= len(log):
            writes.append((c, log[i + 1], log[i + 2]))
            i += 3
        elif c == 0x61 and i + 3 <= len(log):
            samples += int.from_bytes(log[i + 1:i + 3], "little")
            i += 3
        elif c in (0x62, 0x63):
            samples += 735 if c == 0x62 else 882
            i += 1
        elif 0x70 <= c <= 0x7F:
            samples += (c & 15) + 1
            i += 1
        else:
            return None
    return None


def plays_alone(chip, writes, rom):
    """Whether a note must have a chip of its own: it uses an LFO that the
    rest sequence cannot stop, or its chip has no rest sequence."""
    if chip == "YM2612":
        return any(c == 0x52 and r == 0x22 and v & 0x08 for c, r, v in writes)
    if chip == "YMF262":
        return any(0x20 <= r <= 0x35 and v & 0xC0 for c, r, v in writes)
    if chip == "YM2413":
        rhythm = any(r == 0x0E and v & 0x20 for c, r, v in writes)
        for c, r, v in writes:
            if r in (0x00, 0x01) and v & 0xC0:
                return True
            if 0x30 <= r <= (0x35 if rhythm else 0x38) and v >> 4 and (rom[8 * ((v >> 4) - 1)] |
                                                                        rom[8 * ((v >> 4) - 1) + 1]) & 0xC0:
                return True
        return False
    return True


def header_key(header):
    """A log's header without its lengths: logs with the same key can be
    played one after the other."""
    h = bytearray(header)
    h[0x04:0x08] = bytes(4)
    h[0x18:0x24] = bytes(12)
    return bytes(h)


def render_batch(mame, romdir, notes):
    """Notes of one chip (one header) played in one log, each cut out at its
    start; the reasons of the notes that failed."""
    log, starts, t = bytearray(header_key(notes[0]["parts"][0])), [], 0
    for n in notes:
        _, cmds, samples, _ = n["parts"]
        starts.append(t)
        log += cmds + bytes(REST[n["log_chip"]]) + bytes([0x61, GAP & 0xFF, GAP >> 8])
        t += samples + GAP
    log += b"\x66"
    log[0x04:0x08] = (len(log) - 4).to_bytes(4, "little")
    log[0x18:0x1C] = t.to_bytes(4, "little")
    got = run_mame(mame, romdir, bytes(log), int(np.ceil(t / 44100)) + 1)
    if isinstance(got, str):
        return {n["hash"]: got for n in notes}
    sr, mono = got
    for n, start in zip(notes, starts):
        keep_render(n["ref"], sr, mono[int(round(start * sr / 44100)):])
    return {}


# ---------------------------------------------------------------- measures

def prepare(x, sr, dac_offset):
    x = x.astype(np.float64) / 32768.0
    if x.ndim == 2:
        x = x.mean(axis=1)
    x = np.pad(x[: int(SPAN * sr)], (0, max(0, int(SPAN * sr) - len(x))))
    if dac_offset:
        # The output of the chip at rest, before the note's attack: the
        # offset, from its first sample on to the log's end.
        played = np.nonzero(x)[0]
        if len(played):
            a, b = played[0], played[-1] + 1
            x[a:b] -= x[a]
    sos = signal.butter(2, 20.0, "highpass", fs=sr, output="sos")
    return signal.sosfilt(sos, x)


def frame_levels(x, sr):
    """RMS level of every 10 ms frame over SPAN, in dBFS."""
    frames = int(round(SPAN / 0.010))
    edges = np.round(np.arange(frames + 1) * 0.010 * sr).astype(int)
    ms = np.array([np.mean(x[edges[i]:edges[i + 1]] ** 2) for i in range(frames)])
    return 10 * np.log10(np.maximum(ms, 1e-20))


def spectrum(x, sr):
    seg = x[int(STEADY[0] * sr):int(STEADY[1] * sr)]
    nfft = 1 << 18
    mag = np.abs(np.fft.rfft(seg * np.hanning(len(seg)), nfft))
    freqs = np.fft.rfftfreq(nfft, 1.0 / sr)
    return freqs, mag


def peak_in(freqs, mag, lo, hi):
    """The strongest bin between lo and hi Hz: (index, dB); None when empty."""
    a, b = np.searchsorted(freqs, [lo, hi])
    if b <= a:
        return None
    i = a + int(np.argmax(mag[a:b]))
    return i, 20 * np.log10(max(mag[i], 1e-20))


def precise_hz(freqs, mag, i):
    """The frequency of the peak at bin i, by a parabola through the log
    magnitudes of it and its neighbours."""
    if i <= 0 or i + 1 >= len(mag):
        return freqs[i]
    a, b, c = np.log(np.maximum(mag[i - 1:i + 2], 1e-30))
    den = a - 2 * b + c
    shift = 0.5 * (a - c) / den if den else 0.0
    return freqs[i] + shift * (freqs[1] - freqs[0])


def harmonics(freqs, mag, f0):
    """dB of the first 16 harmonics of f0 (the strongest bin within 0.3 f0 of
    each), relative to the strongest, floored at SPEC_FLOOR."""
    levels = []
    for k in range(1, 17):
        p = peak_in(freqs, mag, (k - 0.3) * f0, (k + 0.3) * f0)
        levels.append(p[1] if p else -400.0)
    levels = np.array(levels)
    return np.maximum(levels - levels.max(), SPEC_FLOOR)


def fundamental(freqs, mag):
    """Middle C, or half of it when a partial between its harmonics is
    within 30 dB of the strongest (a carrier or modulator at multiple 1/2)."""
    full = [peak_in(freqs, mag, (k - 0.25) * KEY_HZ, (k + 0.25) * KEY_HZ) for k in range(1, 17)]
    half = [peak_in(freqs, mag, (k + 0.5 - 0.25) * KEY_HZ, (k + 0.5 + 0.25) * KEY_HZ) for k in range(0, 16)]
    top = max(p[1] for p in full if p)
    between = max(p[1] for p in half if p)
    return KEY_HZ / 2 if between > top - 30 else KEY_HZ


def tonal_share(freqs, mag):
    """The share of 20 Hz - 8 kHz energy held within 10 Hz of the 32
    strongest peaks."""
    a, b = np.searchsorted(freqs, [20.0, 8000.0])
    power = mag[a:b] ** 2
    total = power.sum()
    if total <= 0:
        return 0.0
    peaks, _ = signal.find_peaks(mag[a:b])
    if not len(peaks):
        return 0.0
    top = peaks[np.argsort(mag[a:b][peaks])[-32:]]
    width = int(round(10.0 / (freqs[1] - freqs[0])))
    held = np.zeros(len(power), bool)
    for p in top:
        held[max(0, p - width):p + width + 1] = True
    return float(power[held].sum() / total)


def onset_ms(x, sr, db):
    """When the note first reaches `db` dB under its peak sample, in ms."""
    level = np.abs(x)
    return 1000.0 * int(np.argmax(level >= level.max() * 10 ** (db / 20))) / sr


def judge_note(ours_path, ref_path, chip):
    """The measures of one note: a dict of name -> value (absent when not
    judged), and a few facts about it."""
    sr_o, o = wavfile.read(ours_path)
    sr_r, r = wavfile.read(ref_path)
    ym2612 = chip == "YM2612"
    o = prepare(o, sr_o, False)
    r = prepare(r, sr_r, ym2612)
    out, facts = {}, {}

    lo, lr = frame_levels(o, sr_o), frame_levels(r, sr_r)
    peak_o, peak_r = lo.max(), lr.max()
    facts["peak_ref_dbfs"] = peak_r
    if peak_r < -90 or peak_o < -90:
        facts["silent"] = True
        return out, facts
    # MAME writes 16 bits: a quiet chip's note (one OPLL channel peaks near
    # -30 dBFS) meets the rounding before -60 dB; stay well above it.
    floor = max(ENV_FLOOR, QUANT_FLOOR_DBFS - peak_r)
    if ym2612:
        floor = max(floor, YM2612_FLOOR_DBFS + 6 - peak_r)
    eo, er = np.maximum(lo - peak_o, floor), np.maximum(lr - peak_r, floor)
    used = (eo > floor) | (er > floor)
    out["envelope"] = float(np.median(np.abs(eo[used] - er[used])))

    onset_db = ONSET_DB
    if ym2612:  # 12 dB above the DAC's floor, which lifts a slow attack's start
        onset_db = max(onset_db, YM2612_FLOOR_DBFS + 12 - 20 * np.log10(np.abs(r).max()))
    out["onset"] = abs(onset_ms(o, sr_o, onset_db) - onset_ms(r, sr_r, onset_db))

    fo, mo = spectrum(o, sr_o)
    fr, mr = spectrum(r, sr_r)
    # A steady part: MAME's note sounds through most of 0.2-0.8 s, its median
    # frame within 40 dB of its peak (and above its YM2612 floor).
    low = np.median(lr[int(STEADY[0] / 0.010):int(STEADY[1] / 0.010)])
    steady = low - peak_r > SPEC_FLOOR and (not ym2612 or low > YM2612_FLOOR_DBFS + 6)
    facts["steady"] = steady
    if steady:
        f0 = fundamental(fr, mr)
        facts["f0"] = f0
        out["spectrum"] = float(np.sqrt(np.mean((harmonics(fo, mo, f0) - harmonics(fr, mr, f0)) ** 2)))
        share = tonal_share(fr, mr)
        facts["tonal_share"] = share
        if share >= 0.9:
            pr = peak_in(fr, mr, 20.0, 8000.0)
            hz_r = precise_hz(fr, mr, pr[0])
            po = peak_in(fo, mo, hz_r * 2 ** (-1 / 12), hz_r * 2 ** (1 / 12))
            if po:
                hz_o = precise_hz(fo, mo, po[0])
                out["pitch"] = 1200 * np.log2(hz_o / hz_r)
                facts["pitch_hz"] = hz_r
    return out, facts


# ---------------------------------------------------------------- the run

def notes_of(report_path, notes_dir):
    """Every master of a run: (name, family, drum, wav, log) - wav and log
    None when the run wrote no note for it."""
    with open(report_path, encoding="utf-8") as f:
        report = json.load(f)
    ins = report["instruments"]
    out = []
    for m in report["masters"]:
        name = os.path.basename(m["base_path"])
        wav = os.path.join(notes_dir, name + ".wav")
        log = os.path.join(notes_dir, name + ".vgm")
        i = ins[m["index"]] if m["index"] < len(ins) else {}
        drum = bool(i.get("rhythm"))
        have = os.path.exists(wav) and os.path.exists(log)
        out.append({"name": name, "family": m["family"], "chip": m["chip"], "drum": drum,
                    "source": m["source"], "wav": wav if have else None, "log": log if have else None})
    return out


def sample(notes, limit):
    """At most `limit` notes, spread evenly over the notes ordered by their
    log's hash (the same ones run after run, whatever order the run had)."""
    if limit is None or len(notes) <= limit:
        return notes
    ordered = sorted(notes, key=lambda n: n["hash"])
    step = len(ordered) / limit
    return [ordered[int(i * step)] for i in range(limit)]


def pct(values, q):
    return float(np.percentile(values, q)) if len(values) else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("runs", nargs="+", help="REPORT.json:NOTES_DIR of each tonecap-cli run")
    ap.add_argument("--mame", required=True)
    ap.add_argument("--opll-rom", required=True, help="ym2413_instruments.bin")
    ap.add_argument("--cache", required=True)
    ap.add_argument("--notes", type=int, default=None, help="at most N notes per family (drums apart)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--list", help="write a line per judged note to this TSV file")
    ap.add_argument("--alone", action="store_true", help="play every note log in a MAME run of its own")
    ap.add_argument("--cached-only", action="store_true", help="judge only the notes MAME has played before")
    args = ap.parse_args()

    notes = []
    for run in args.runs:
        report, folder = run.rsplit(":", 1)
        notes += notes_of(report, folder)
    without = {}
    groups = {}
    for n in notes:
        key = (n["family"], n["drum"])
        if not n["wav"]:
            without[key] = without.get(key, 0) + 1
            continue
        with open(n["log"], "rb") as f:
            n["bytes"] = f.read()
        n["hash"] = hashlib.sha256(n["bytes"]).hexdigest()
        n["log_chip"] = log_chip(n["bytes"])
        groups.setdefault(key, []).append(n)
    for key in groups:
        groups[key] = sample(groups[key], args.notes)

    # The reference renders: MAME's version and the ROM tables name the cache.
    version = mame_version(args.mame)
    with tempfile.TemporaryDirectory(prefix="tonecap-judge-roms.") as roms:
        os.makedirs(os.path.join(roms, "vgmplay"))
        shutil.copyfile(args.opll_rom, os.path.join(roms, "vgmplay", "ym2413_instruments.bin"))
        for name, size in (("ym2608_adpcm_rom.bin", 0x2000), ("dl-1425.bin", 0x6000)):
            with open(os.path.join(roms, "vgmplay", name), "wb") as f:
                f.write(bytes(size))
        with open(args.opll_rom, "rb") as f:
            rom_tag = hashlib.sha256(f.read()).hexdigest()[:12]
        cache = os.path.join(args.cache, f"mame-{version}-{rom_tag}")
        os.makedirs(cache, exist_ok=True)
        todo = {}
        for key, group in groups.items():
            for n in group:
                n["ref"] = os.path.join(cache, n["hash"] + ".wav")
                if not os.path.exists(n["ref"]):
                    todo[n["hash"]] = n
            if args.cached_only:
                groups[key] = [n for n in group if n["hash"] not in todo]
        if args.cached_only:
            print(f"judge: {len(todo)} note(s) without a cached render left out", file=sys.stderr)
            todo = {}
        total = sum(len(g) for g in groups.values())
        print(f"judge: {total} notes, {total - len(todo)} reference renders cached, {len(todo)} to render "
              f"with MAME {version} on {args.jobs} job(s)", file=sys.stderr, flush=True)
        with open(args.opll_rom, "rb") as f:
            rom = f.read()
        alone, batches = [], {}
        for n in todo.values():
            n["parts"] = vgm_parts(n["bytes"])
            if args.alone or not n["parts"] or plays_alone(n["log_chip"], n["parts"][3], rom):
                alone.append([n])
            else:
                batches.setdefault(header_key(n["parts"][0]), []).append(n)
        work = [b[i:i + BATCH] for b in batches.values() for i in range(0, len(b), BATCH)] + alone
        print(f"judge: {len(todo) - len(alone)} in {len(work) - len(alone)} log(s) of up to {BATCH} notes, "
              f"{len(alone)} played alone", file=sys.stderr, flush=True)
        failed, done = {}, 0
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            jobs = {pool.submit(render_one if len(w) == 1 else render_batch, args.mame, roms,
                                w[0] if len(w) == 1 else w): len(w) for w in work}
            for job in concurrent.futures.as_completed(jobs):
                failed.update(job.result())
                done += jobs[job]
                if sys.stderr.isatty():
                    print(f"\r[{done}/{len(todo)}] rendered", end="", file=sys.stderr, flush=True)
        if todo and sys.stderr.isatty():
            print(file=sys.stderr)

    rows = []
    for key in sorted(groups, key=lambda k: (FAMILIES.index(k[0]) if k[0] in FAMILIES else 9, k[1])):
        for n in groups[key]:
            if n["hash"] in failed:
                rows.append((n, None, {"failed": failed[n["hash"]]}))
                continue
            measures, facts = judge_note(n["wav"], n["ref"], n["log_chip"])
            rows.append((n, measures, facts))

    if args.list:
        with open(args.list, "w", encoding="utf-8") as f:
            f.write("family\tdrum\tnote\tchip\tpitch_cents\tspectrum_db\tenvelope_db\tonset_ms\twithin\tsource\n")
            for n, m, facts in rows:
                vals = ["" if not m or k not in m else f"{m[k]:.2f}" for k in LIMITS]
                within = "" if not m else str(within_limits(m))
                note = facts.get("failed", "silent" if facts.get("silent") else "")
                f.write(f"{n['family']}\t{int(n['drum'])}\t{n['name']}\t{n['log_chip']}\t" + "\t".join(vals) +
                        f"\t{within or note}\t{n['source']}\n")

    print(f"per-note limits: pitch {LIMITS['pitch']:g} cents (tonal notes), spectrum {LIMITS['spectrum']:g} dB RMS, "
          f"envelope {LIMITS['envelope']:g} dB median, onset {LIMITS['onset']:g} ms")
    keys = sorted(set(groups) | set(without), key=lambda k: (FAMILIES.index(k[0]) if k[0] in FAMILIES else 9, k[1]))
    for key in keys:
        label = key[0] + (" drums" if key[1] else "")
        judged = [(m, facts) for n, m, facts in rows if (n["family"], n["drum"]) == key and m]
        failures = sum(1 for n, m, _ in rows if (n["family"], n["drum"]) == key and m is None)
        silent = sum(1 for m, facts in judged if facts.get("silent"))
        judged = [(m, facts) for m, facts in judged if not facts.get("silent")]
        within = sum(1 for m, _ in judged if within_limits(m))
        extra = []
        if without.get(key):
            extra.append(f"{without[key]} master(s) without a --wav note")
        if silent:
            extra.append(f"{silent} silent")
        if failures:
            extra.append(f"{failures} MAME render(s) failed")
        share = f"{100.0 * within / len(judged):.1f}%" if judged else "-"
        print(f"\n{label}: {len(judged)} notes judged, {within} within the limits ({share})"
              + (f"; {', '.join(extra)}" if extra else ""))
        short = []
        if not judged or within < TARGET_SHARE * len(judged):
            short.append(f"under {100 * TARGET_SHARE:g}% within")
        if without.get(key):
            short.append("masters without a note")
        for k in LIMITS:
            vals = [abs(m[k]) for m, _ in judged if k in m]
            if not vals:
                print(f"  {k:9} -")
                continue
            inside = sum(1 for v in vals if v <= LIMITS[k])
            print(f"  {k:9} {len(vals):5} judged, {100.0 * inside / len(vals):5.1f}% within, median "
                  f"{pct(vals, 50):6.2f}, 90th percentile {pct(vals, 90):6.2f} {UNITS[k]}")
            if pct(vals, 50) > TARGET_MEDIAN[k]:
                short.append(f"{k} median over {TARGET_MEDIAN[k]:g} {UNITS[k]}")
        print(f"  target ({100 * TARGET_SHARE:g}% within; medians " +
              ", ".join(f"{TARGET_MEDIAN[k]:g} {UNITS[k]}" for k in LIMITS) + "): " +
              ("met" if not short else "not met: " + "; ".join(short)))
    return 1 if failed else 0


def within_limits(m):
    return all(abs(v) <= LIMITS[k] for k, v in m.items())


if __name__ == "__main__":
    sys.exit(main())
