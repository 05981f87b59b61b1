// A fake libwhisper.so: the 17 entry points the recogniser binds
// (whisper_vad_reset_state left out with HV_FAKE_WHISPER_WITHOUT_VAD_RESET),
// answering as the test scripted them through the control record of
// fake_runtime_control.h. It needs libggml.so, found only as the library
// already loaded.
#include <cstddef>
#include <cstdint>

#include "support/speech_runtime/fake_runtime_control.h"

#define HV_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace hv;

namespace {

// The test and the entry points share this record through a pointer: `script` is what the test
// sets, `seen` what the calls note. Nothing here clears it between calls.
hv::test::FakeWhisperControl gControl;

// What a handed-out context points at: its model record and the segments
// of its last decode.
struct FakeContext {
  // Index into gControl.seen.models; -1 stands for no record and is checked before indexing.
  int model = -1;
  std::vector<std::string> segments;
};

// CRC-32 (IEEE, reflected), bit by bit: the fake's own, so that a test can
// hold it against zlib's.
std::uint32_t Crc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  // Inverting on entry and on exit lets calls chain: the result for one piece, passed in for the
  // next, gives the same value as a single pass over both.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask is all ones when the low bit is set and zero otherwise, so 1 becomes 0xEDB88320 and
    // 2 becomes 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Reads the whole model through `loader` in odd-sized pieces, as a reader
// that asks for headers and tensors of their own sizes would.
hv::test::FakeModelRecord ReadModel(whisper_model_loader* loader) {
  hv::test::FakeModelRecord record;
  // `read` and `eof` are required, `close` is optional. Without the first two the record stays at
  // its defaults and the loader is not closed.
  if (loader == nullptr || loader->read == nullptr || loader->eof == nullptr) return record;
  unsigned char piece[7];
  std::uint32_t crc = 0;
  while (!loader->eof(loader->context)) {
    const std::size_t got = loader->read(loader->context, piece, sizeof piece);
    // A read of zero bytes ends the loop even when eof stays false, so a failing loader cannot
    // hang the test. A count above seven stops before Crc32 would run past `piece`.
    if (got == 0 || got > sizeof piece) break;
    crc = Crc32(crc, piece, got);
    record.bytes += got;
  }
  record.crc = crc;
  // Asked again because the break leaves the loop without eof, which tells a full read from one
  // cut short. It comes before close, after which the loader's context may be gone.
  record.sawEof = loader->eof(loader->context);
  if (loader->close != nullptr) {
    loader->close(loader->context);
    record.closed = true;
  }
  return record;
}

// The opaque whisper pointers are FakeContext objects made by the two init calls, so both kinds
// cast back to the same type.
FakeContext* Context(whisper_context* ctx) { return reinterpret_cast<FakeContext*>(ctx); }
FakeContext* Context(whisper_vad_context* ctx) { return reinterpret_cast<FakeContext*>(ctx); }

// Counts the release on the model's record, which outlives the context, so a test can still check
// `frees` afterwards.
void NoteFree(FakeContext* context) {
  if (context == nullptr) return;
  if (context->model >= 0 && static_cast<std::size_t>(context->model) < gControl.seen.models.size()) {
    ++gControl.seen.models[static_cast<std::size_t>(context->model)].frees;
  }
  delete context;
}

}  // namespace

HV_FAKE_EXPORT hv::test::FakeWhisperControl* HvFakeWhisperControl() { return &gControl; }

HV_FAKE_EXPORT void whisper_log_set(ggml_log_callback callback, void* userData) {
  gControl.logCallback = callback;
  gControl.logUserData = userData;
  ++gControl.logSetCalls;
}

HV_FAKE_EXPORT whisper_context_params whisper_context_default_params() {
  whisper_context_params params{};
  // The GPU starts switched on, so a false in a recorded `params` shows that the caller turned it
  // off.
  params.use_gpu = true;
  params.flash_attn = false;
  params.dtw_n_top = -1;
  params.dtw_mem_size = 1024 * 1024 * 128;
  return params;
}

HV_FAKE_EXPORT whisper_vad_context_params whisper_vad_default_context_params() {
  return whisper_vad_context_params{.n_threads = 4, .use_gpu = true, .gpu_device = 0};
}

HV_FAKE_EXPORT whisper_full_params whisper_full_default_params(whisper_sampling_strategy strategy) {
  // The braces leave the callbacks null, and whisper_full checks each for null before calling it.
  whisper_full_params params{};
  params.strategy = strategy;
  params.n_threads = 4;
  params.n_max_text_ctx = 16384;
  params.print_progress = true;
  params.print_realtime = false;
  params.print_timestamps = true;
  params.max_tokens = 0;
  params.language = "en";
  params.detect_language = false;
  params.suppress_blank = true;
  params.temperature = 0.0f;
  params.temperature_inc = 0.2f;
  params.greedy.best_of = 5;
  params.beam_search.beam_size = 5;
  params.beam_search.patience = -1.0f;
  return params;
}

HV_FAKE_EXPORT whisper_context* whisper_init_with_params(whisper_model_loader* loader,
                                                         whisper_context_params params) {
  // Calls are numbered from 0, so a failInitAt of 1 fails the second one. Failed calls use up a
  // number too; VAD loads do not.
  const int call = gControl.seen.initCalls++;
  // Runs before the loader is touched, so a test can act between the call and the first read.
  if (gControl.script.onInit != nullptr) gControl.script.onInit(gControl.script.onInitUser);
  hv::test::FakeModelRecord record = ReadModel(loader);
  record.params = params;
  // A scripted failure still reads the model and leaves a record, with `created` false.
  record.created = loader != nullptr && call != gControl.script.failInitAt;
  gControl.seen.models.push_back(record);
  if (!record.created) return nullptr;
  auto* context = new FakeContext;
  context->model = static_cast<int>(gControl.seen.models.size()) - 1;
  return reinterpret_cast<whisper_context*>(context);
}

HV_FAKE_EXPORT whisper_vad_context* whisper_vad_init_with_params(whisper_model_loader* loader,
                                                                 whisper_vad_context_params params) {
  hv::test::FakeModelRecord record = ReadModel(loader);
  record.vad = true;
  record.vadParams = params;
  // failVadInit fails each VAD load while it is set, where failInitAt picks out a single call.
  record.created = loader != nullptr && !gControl.script.failVadInit;
  gControl.seen.models.push_back(record);
  if (!record.created) return nullptr;
  auto* context = new FakeContext;
  // VAD and speech models share one list, so the index is the load order across both kinds.
  context->model = static_cast<int>(gControl.seen.models.size()) - 1;
  return reinterpret_cast<whisper_vad_context*>(context);
}

HV_FAKE_EXPORT void whisper_free(whisper_context* ctx) { NoteFree(Context(ctx)); }
HV_FAKE_EXPORT void whisper_vad_free(whisper_vad_context* ctx) { NoteFree(Context(ctx)); }

HV_FAKE_EXPORT int whisper_tokenize(whisper_context* ctx, const char* text, whisper_token* tokens, int n_max_tokens) {
  if (ctx == nullptr || text == nullptr) return -1;
  const int model = Context(ctx)->model;
  for (const hv::test::FakeTokens& entry : gControl.script.tokens) {
    // An entry with model -1 fits any model. The first match wins, so an entry for one model must
    // stand before a general one for the same text.
    if ((entry.model != -1 && entry.model != model) || entry.text != text) continue;
    const int count = static_cast<int>(entry.tokens.size());
    // Three scripted tokens with room for two answer -3, and nothing is written.
    if (count > n_max_tokens) return -count;  // the library's answer when the buffer is too small
    for (int i = 0; i < count; ++i) tokens[i] = entry.tokens[static_cast<std::size_t>(i)];
    return count;
  }
  return -1;
}

HV_FAKE_EXPORT int whisper_n_vocab(whisper_context*) { return gControl.script.nVocab; }

HV_FAKE_EXPORT int whisper_full(whisper_context* ctx, whisper_full_params params, const float* samples,
                                int n_samples) {
  if (ctx == nullptr) return -1;
  FakeContext* context = Context(ctx);
  // The number of calls recorded so far picks the script entry, across all contexts: the first
  // call takes decodes[0], and calls past the end take a default FakeDecode.
  const std::size_t index = gControl.seen.calls.size();
  hv::test::FakeDecode decode;
  if (index < gControl.script.decodes.size()) decode = gControl.script.decodes[index];

  hv::test::FakeDecodeCall call;
  call.model = context->model;
  call.params = params;
  // Prompt, language and samples are copied because the caller's pointers need only last for this
  // call; a test should read these copies, not the pointers inside `params`.
  call.promptSet = params.initial_prompt != nullptr;
  if (params.initial_prompt != nullptr) call.prompt = params.initial_prompt;
  if (params.language != nullptr) call.language = params.language;
  if (samples != nullptr && n_samples > 0) call.samples.assign(samples, samples + n_samples);

  // Cleared first, so an aborted or failed decode leaves no segments instead of those of the
  // decode before.
  context->segments.clear();
  for (hv::test::FakeFilterStep& step : decode.steps) {
    // Only the number of tokens and the row are scripted: the filter sees value-initialised tokens
    // and a null state.
    std::vector<whisper_token_data> soFar(static_cast<std::size_t>(step.tokensSoFar));
    if (params.logits_filter_callback != nullptr) {
      params.logits_filter_callback(ctx, nullptr, soFar.data(), step.tokensSoFar, step.row.data(),
                                    params.logits_filter_callback_user_data);
    }
    // `decode` is a copy, so the filter's edits to the row are kept here and leave the script as
    // it was.
    call.rowsAfterFilter.push_back(step.row);
  }
  // Asked once, after the filter steps, and an abort outranks the scripted result. The call is
  // recorded either way, so the next one moves on to the next script entry.
  if (params.abort_callback != nullptr && params.abort_callback(params.abort_callback_user_data)) {
    call.aborted = true;
    gControl.seen.calls.push_back(std::move(call));
    return -6;
  }
  gControl.seen.calls.push_back(std::move(call));
  if (decode.result != 0) return decode.result;
  context->segments = decode.segments;
  return 0;
}

HV_FAKE_EXPORT int whisper_full_n_segments(whisper_context* ctx) {
  return ctx != nullptr ? static_cast<int>(Context(ctx)->segments.size()) : 0;
}

HV_FAKE_EXPORT const char* whisper_full_get_segment_text(whisper_context* ctx, int i_segment) {
  if (ctx == nullptr || i_segment < 0) return nullptr;
  const std::vector<std::string>& segments = Context(ctx)->segments;
  if (static_cast<std::size_t>(i_segment) >= segments.size()) return nullptr;
  // The text belongs to the context and holds until its next whisper_full or its release.
  return segments[static_cast<std::size_t>(i_segment)].c_str();
}

// Detection finds no speech and offers no probabilities, whatever the samples.
HV_FAKE_EXPORT bool whisper_vad_detect_speech_no_reset(whisper_vad_context*, const float*, int) { return false; }
HV_FAKE_EXPORT int whisper_vad_n_probs(whisper_vad_context*) { return 0; }
HV_FAKE_EXPORT float* whisper_vad_probs(whisper_vad_context*) { return nullptr; }
#ifndef HV_FAKE_WHISPER_WITHOUT_VAD_RESET
HV_FAKE_EXPORT void whisper_vad_reset_state(whisper_vad_context* ctx) {
  FakeContext* context = Context(ctx);
  if (context != nullptr && context->model >= 0 &&
      static_cast<std::size_t>(context->model) < gControl.seen.models.size()) {
    ++gControl.seen.models[static_cast<std::size_t>(context->model)].vadResets;
  }
}
#endif
