// A fake libwhisper.so: the 17 entry points the recogniser binds
// (whisper_vad_reset_state left out with HV_FAKE_WHISPER_WITHOUT_VAD_RESET),
// answering as no model could be read, and the control record of
// fake_runtime_control.h. It needs libggml.so, found only as the library
// already loaded.
#include "support/speech_runtime/fake_runtime_control.h"

#define HV_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace hv;

namespace {
hv::test::FakeWhisperControl gControl;
}

HV_FAKE_EXPORT hv::test::FakeWhisperControl* HvFakeWhisperControl() { return &gControl; }

HV_FAKE_EXPORT void whisper_log_set(ggml_log_callback callback, void* userData) {
  gControl.logCallback = callback;
  gControl.logUserData = userData;
  ++gControl.logSetCalls;
}

HV_FAKE_EXPORT whisper_context_params whisper_context_default_params() {
  whisper_context_params params{};
  params.use_gpu = true;
  params.flash_attn = true;
  params.dtw_n_top = -1;
  params.dtw_mem_size = 1024 * 1024 * 128;
  return params;
}

HV_FAKE_EXPORT whisper_vad_context_params whisper_vad_default_context_params() {
  return whisper_vad_context_params{.n_threads = 4, .use_gpu = false, .gpu_device = 0};
}

HV_FAKE_EXPORT whisper_full_params whisper_full_default_params(whisper_sampling_strategy strategy) {
  whisper_full_params params{};
  params.strategy = strategy;
  params.n_threads = 4;
  params.n_max_text_ctx = 16384;
  params.language = "en";
  params.greedy.best_of = 5;
  params.beam_search.beam_size = 5;
  params.beam_search.patience = -1.0f;
  return params;
}

HV_FAKE_EXPORT whisper_context* whisper_init_with_params(whisper_model_loader*, whisper_context_params) {
  return nullptr;
}
HV_FAKE_EXPORT whisper_vad_context* whisper_vad_init_with_params(whisper_model_loader*, whisper_vad_context_params) {
  return nullptr;
}
HV_FAKE_EXPORT void whisper_free(whisper_context*) {}
HV_FAKE_EXPORT void whisper_vad_free(whisper_vad_context*) {}
HV_FAKE_EXPORT int whisper_tokenize(whisper_context*, const char*, whisper_token*, int) { return -1; }
HV_FAKE_EXPORT int whisper_n_vocab(whisper_context*) { return 0; }
HV_FAKE_EXPORT int whisper_full(whisper_context*, whisper_full_params, const float*, int) { return -1; }
HV_FAKE_EXPORT int whisper_full_n_segments(whisper_context*) { return 0; }
HV_FAKE_EXPORT const char* whisper_full_get_segment_text(whisper_context*, int) { return nullptr; }
HV_FAKE_EXPORT bool whisper_vad_detect_speech_no_reset(whisper_vad_context*, const float*, int) { return false; }
HV_FAKE_EXPORT int whisper_vad_n_probs(whisper_vad_context*) { return 0; }
HV_FAKE_EXPORT float* whisper_vad_probs(whisper_vad_context*) { return nullptr; }
#ifndef HV_FAKE_WHISPER_WITHOUT_VAD_RESET
HV_FAKE_EXPORT void whisper_vad_reset_state(whisper_vad_context*) {}
#endif
