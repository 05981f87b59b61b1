// The speech runtime: whisper.cpp with ggml, loaded at run time from the
// voice folder and never linked.
//
// LoadSpeechRuntime loads libggml-base.so, libggml.so and libwhisper.so in
// that order, binds the recogniser's entry points into the process-wide
// WhisperApi, routes the library's log into ours, and registers the ggml CPU
// variant (libggml-cpu-<variant>.so) that suits this processor: each
// candidate rates the processor itself (ggml_backend_score), but a variant
// whose register state the OS leaves off (XCR0) is skipped without being
// loaded, since loading already runs its code. The best score wins; on equal
// scores the candidate first in file-name order.
//
// Threads: any thread may call LoadSpeechRuntime; one process-wide mutex
// serialises the calls. The table and ChosenCpuVariant are written only
// under it and may be read once a call has returned true. The library may
// call OnWhisperLog from any thread.
#pragma once

#include <filesystem>
#include <string>

#include "voice/cpu_info.h"
#include "voice/voice_detail.h"
#include "voice/whisper_abi.h"

namespace hv {

// The bound entry points; filled once by the first successful load and
// never cleared.
struct WhisperApi {
  whisper_context_default_params_fn whisper_context_default_params = nullptr;
  whisper_free_fn whisper_free = nullptr;
  whisper_full_fn whisper_full = nullptr;
  whisper_full_default_params_fn whisper_full_default_params = nullptr;
  whisper_full_get_segment_text_fn whisper_full_get_segment_text = nullptr;
  whisper_full_n_segments_fn whisper_full_n_segments = nullptr;
  whisper_init_with_params_fn whisper_init_with_params = nullptr;
  whisper_log_set_fn whisper_log_set = nullptr;
  whisper_n_vocab_fn whisper_n_vocab = nullptr;
  whisper_tokenize_fn whisper_tokenize = nullptr;
  whisper_vad_default_context_params_fn whisper_vad_default_context_params = nullptr;
  whisper_vad_detect_speech_no_reset_fn whisper_vad_detect_speech_no_reset = nullptr;
  whisper_vad_free_fn whisper_vad_free = nullptr;
  whisper_vad_init_with_params_fn whisper_vad_init_with_params = nullptr;
  whisper_vad_n_probs_fn whisper_vad_n_probs = nullptr;
  whisper_vad_probs_fn whisper_vad_probs = nullptr;
  whisper_vad_reset_state_fn whisper_vad_reset_state = nullptr;
  ggml_backend_register_fn ggml_backend_register = nullptr;  // from libggml.so
};

// The process-wide table (all null until a load succeeds).
const WhisperApi& Whisper();

// The name of the registered CPU variant ("haswell" of
// libggml-cpu-haswell.so); empty until a load succeeds.
const std::string& ChosenCpuVariant();

// Where the loader learns the processor's features; ReadCpuInfo but in tests.
using CpuInfoReader = CpuInfo (*)();

// Loads the runtime from `folder` unless it is loaded already (then true at
// once, `detail` untouched, no line). Otherwise `detail` becomes
// RuntimeFailed, None on success, or CpuUnsupported when libraries loaded
// but no variant can run here; each failure logs one error line. A failed
// call leaves the runtime unloaded: the next call tries again.
// HV_VOICE_CPU names the one variant to consider; HV_VOICE_LOAD_STALL_MS
// above 0 first holds the loader's lock that long (StallLoaderLock).
bool LoadSpeechRuntime(const std::filesystem::path& folder, VoiceDetail& detail,
                       CpuInfoReader readCpu = &ReadCpuInfo);

// The library's log callback: warnings and errors (levels 3 and 4) become
// warn lines "voice: whisper: {}" without their line end; other levels and
// empty texts are dropped.
void OnWhisperLog(ggml_log_level level, const char* text, void* userData);

// 2 when argv[1] is exactly "--voice-cpu-probe" with at least two more
// arguments after it, else -1. The process entry asks first of all and ends
// with a result that is not negative as its exit code.
int IsVoiceCpuProbe(int argc, const char* const* argv);

}  // namespace hv
