#include "preview/render.hpp"

#include "fm/family.hpp"
#include "preview/envelope.hpp"
#include "preview/level.hpp"
#include "preview/opl_voice.hpp"
#include "preview/opll_voice.hpp"
#include "preview/opm_voice.hpp"
#include "preview/voice.hpp"

#include <gme/gme.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

namespace tonecap {

std::optional<Pcm> renderLog(std::span<const uint8_t> log, const NoteOptions& options, std::string* error) {
  auto fail = [error](std::string_view why) -> std::optional<Pcm> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (options.sampleRate < 8000 || options.sampleRate > 192000) return fail("unsupported sample rate");

  // Only a note log is handed over, and it is opened as VGM whatever it
  // looks like to the emulator's own format detection.
  if (const std::string why = noteLogProblem(log); !why.empty()) return fail(why);
  std::unique_ptr<Music_Emu, void (*)(Music_Emu*)> emu(gme_new_emu(gme_vgm_type, static_cast<int>(options.sampleRate)),
                                                       gme_delete);
  if (!emu) return fail("out of memory");
  if (gme_err_t err = gme_load_data(emu.get(), log.data(), static_cast<long>(log.size()))) return fail(err);
  // Render the note as it is: no skipping of leading silence, no end of
  // track at trailing silence.
  gme_ignore_silence(emu.get(), 1);
  if (gme_err_t err = gme_start_track(emu.get(), 0)) return fail(err);

  Pcm pcm;
  pcm.sampleRate = options.sampleRate;
  pcm.samples.resize(noteFrames(options) * 2);
  constexpr size_t kChunk = 4096;  // samples per call, even
  for (size_t at = 0; at < pcm.samples.size(); at += kChunk) {
    const size_t n = std::min(kChunk, pcm.samples.size() - at);
    if (gme_err_t err = gme_play(emu.get(), static_cast<int>(n), pcm.samples.data() + at)) return fail(err);
  }
  return pcm;
}

std::optional<Pcm> renderPreview(const FmPatch& patch, const NoteOptions& options, std::string* error) {
  CapturedPatch captured;
  captured.patch = patch;
  return renderPreview(captured, options, error);
}

std::optional<Pcm> renderPreview(const CapturedPatch& captured, const NoteOptions& options, std::string* error) {
  switch (captured.patch.family) {
    case Family::OPN: return renderLog(previewVgm(captured.patch, options), options, error);
    case Family::OPLL: return renderOpllNote(captured.patch, captured.volume, options, error);
    case Family::OPL: {
      if (options.sampleRate < 8000 || options.sampleRate > 192000) {
        if (error) *error = "unsupported sample rate";
        return std::nullopt;
      }
      OplVoice voice(captured.patch, options.sampleRate);
      return renderHeldNote(voice, options);
    }
    case Family::OPM: return renderOpmNote(captured, options, error);
  }
  if (error) *error = "unknown family";
  return std::nullopt;
}

double loudestMomentMs(const CapturedPatch& heard, uint8_t key) {
  const FmPatch& patch = heard.patch;
  const uint8_t carriers = traits(patch.family).carriers(patch);
  const EnvelopeTiming timing = envelopeTiming(voiceFamily(patch.family).chip, key, 1000, 1000);
  double latest = 0;
  for (unsigned s = 0; s < patch.ops && s < 4; ++s) {
    if (!(carriers >> s & 1)) continue;
    const std::vector<EnvelopePoint> curve = operatorEnvelope(patch.family, patch.op[s], timing);
    const double peak = envelopePeak(curve);
    for (const EnvelopePoint& p : curve)
      if (p.level >= peak) {
        latest = std::max(latest, p.ms);
        break;
      }
  }
  return latest;
}

double renderedHearingGain(const CapturedPatch& heard, uint8_t key) {
  // The note up to its carriers' loudest moment, a period of the note and
  // 20 ms past it (the whole note when that comes after the key-off):
  // after it every carrier's envelope only falls.
  NoteOptions options;
  options.key = key;
  const double periodMs = 1000.0 / (440.0 * std::pow(2.0, (static_cast<int>(key) - 69) / 12.0));
  const double untilMs = loudestMomentMs(heard, key) + periodMs + 20;
  if (untilMs < options.holdSeconds * 1000) {
    options.holdSeconds = untilMs / 1000;
    options.releaseSeconds = 0;
  }
  std::optional<Pcm> pcm = renderPreview(heard, options);
  // A family whose notes have no renderer here but a voice: the voice's note.
  if (!pcm)
    if (const std::unique_ptr<Voice> voice = makeVoice(heard)) pcm = renderHeldNote(*voice, options);
  return pcm ? hearingGain(peakOf(pcm->samples)) : 1.0;
}

std::optional<Pcm> renderNote(const NoteLog& note, std::string* error) {
  return renderPreview(note.captured, note.options, error);
}

std::optional<Pcm> renderNoteLog(std::span<const uint8_t> log, bool normalise, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<Pcm> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (std::string why = noteLogProblem(log); !why.empty()) return fail(std::move(why));
  const std::optional<NoteLog> note = readNoteLog(log);
  if (!note) return fail("not a note log of tonecap-cli");
  std::string why;
  std::optional<Pcm> pcm = renderNote(*note, &why);
  if (!pcm) return fail(why.empty() ? "cannot render" : why);
  if (normalise) applyGain(pcm->samples, hearingGain(peakOf(pcm->samples)));
  return pcm;
}

}  // namespace tonecap
