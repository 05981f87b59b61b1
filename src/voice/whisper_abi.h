// The speech library's calling interface, as the program sees it: the
// parameter records, callback types and entry-point types of whisper.cpp
// v1.8.0 with its ggml (backend API version 2), declared here because the
// program never includes or links the library's own headers. Every record
// keeps the library's field names, order and types, so that a record
// returned by value from the library and handed back to it has the layout
// the library was built with. A library of another release may differ: the
// voice folder must hold that release (README.md names it).
//
// Only what the recogniser touches is spelled out; the library's contexts
// and states stay opaque.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

// The registration record's first field of the backend interface that the
// loader accepts from a CPU variant.
inline constexpr std::int32_t kGgmlBackendApiVersion = 2;

struct whisper_context;
struct whisper_state;
struct whisper_vad_context;

// A backend registration as a CPU variant's ggml_backend_init returns it;
// the program reads only its first field.
struct ggml_backend_reg {
  std::int32_t api_version;
};

using whisper_token = std::int32_t;

// ggml's log levels.
enum ggml_log_level : int {
  GGML_LOG_LEVEL_NONE = 0,
  GGML_LOG_LEVEL_DEBUG = 1,
  GGML_LOG_LEVEL_INFO = 2,
  GGML_LOG_LEVEL_WARN = 3,
  GGML_LOG_LEVEL_ERROR = 4,
  GGML_LOG_LEVEL_CONT = 5,
};

enum whisper_sampling_strategy : int {
  WHISPER_SAMPLING_GREEDY = 0,
  WHISPER_SAMPLING_BEAM_SEARCH = 1,
};

enum whisper_alignment_heads_preset : int {
  WHISPER_AHEADS_NONE = 0,
  WHISPER_AHEADS_N_TOP_MOST,
  WHISPER_AHEADS_CUSTOM,
  WHISPER_AHEADS_TINY_EN,
  WHISPER_AHEADS_TINY,
  WHISPER_AHEADS_BASE_EN,
  WHISPER_AHEADS_BASE,
  WHISPER_AHEADS_SMALL_EN,
  WHISPER_AHEADS_SMALL,
  WHISPER_AHEADS_MEDIUM_EN,
  WHISPER_AHEADS_MEDIUM,
  WHISPER_AHEADS_LARGE_V1,
  WHISPER_AHEADS_LARGE_V2,
  WHISPER_AHEADS_LARGE_V3,
  WHISPER_AHEADS_LARGE_V3_TURBO,
};

enum whisper_gretype : int {
  WHISPER_GRETYPE_END = 0,
  WHISPER_GRETYPE_ALT = 1,
  WHISPER_GRETYPE_RULE_REF = 2,
  WHISPER_GRETYPE_CHAR = 3,
  WHISPER_GRETYPE_CHAR_NOT = 4,
  WHISPER_GRETYPE_CHAR_RNG_UPPER = 5,
  WHISPER_GRETYPE_CHAR_ALT = 6,
};

struct whisper_grammar_element {
  whisper_gretype type;
  std::uint32_t value;
};

struct whisper_ahead {
  int n_text_layer;
  int n_head;
};

struct whisper_aheads {
  std::size_t n_heads;
  const whisper_ahead* heads;
};

// One candidate token as the logits filter sees the tokens decoded so far.
struct whisper_token_data {
  whisper_token id;
  whisper_token tid;
  float p;
  float plog;
  float pt;
  float ptsum;
  std::int64_t t0;
  std::int64_t t1;
  std::int64_t t_dtw;
  float vlen;
};

// The model reader the library pulls a model through.
struct whisper_model_loader {
  void* context;
  std::size_t (*read)(void* ctx, void* output, std::size_t read_size);
  bool (*eof)(void* ctx);
  void (*close)(void* ctx);
};

struct whisper_context_params {
  bool use_gpu;
  bool flash_attn;
  int gpu_device;
  bool dtw_token_timestamps;
  whisper_alignment_heads_preset dtw_aheads_preset;
  int dtw_n_top;
  whisper_aheads dtw_aheads;
  std::size_t dtw_mem_size;
};

struct whisper_vad_context_params {
  int n_threads;
  bool use_gpu;
  int gpu_device;
};

struct whisper_vad_params {
  float threshold;
  int min_speech_duration_ms;
  int min_silence_duration_ms;
  float max_speech_duration_s;
  int speech_pad_ms;
  float samples_overlap;
};

extern "C" {
using ggml_log_callback = void (*)(ggml_log_level level, const char* text, void* user_data);
using ggml_abort_callback = bool (*)(void* data);
using whisper_new_segment_callback = void (*)(whisper_context* ctx, whisper_state* state, int n_new,
                                              void* user_data);
using whisper_progress_callback = void (*)(whisper_context* ctx, whisper_state* state, int progress,
                                           void* user_data);
using whisper_encoder_begin_callback = bool (*)(whisper_context* ctx, whisper_state* state, void* user_data);
using whisper_logits_filter_callback = void (*)(whisper_context* ctx, whisper_state* state,
                                                const whisper_token_data* tokens, int n_tokens, float* logits,
                                                void* user_data);
}

struct whisper_full_params {
  whisper_sampling_strategy strategy;

  int n_threads;
  int n_max_text_ctx;
  int offset_ms;
  int duration_ms;

  bool translate;
  bool no_context;
  bool no_timestamps;
  bool single_segment;
  bool print_special;
  bool print_progress;
  bool print_realtime;
  bool print_timestamps;

  bool token_timestamps;
  float thold_pt;
  float thold_ptsum;
  int max_len;
  bool split_on_word;
  int max_tokens;

  bool debug_mode;
  int audio_ctx;

  bool tdrz_enable;

  const char* suppress_regex;

  const char* initial_prompt;
  const whisper_token* prompt_tokens;
  int prompt_n_tokens;

  const char* language;
  bool detect_language;

  bool suppress_blank;
  bool suppress_nst;

  float temperature;
  float max_initial_ts;
  float length_penalty;

  float temperature_inc;
  float entropy_thold;
  float logprob_thold;
  float no_speech_thold;

  struct {
    int best_of;
  } greedy;

  struct {
    int beam_size;
    float patience;
  } beam_search;

  whisper_new_segment_callback new_segment_callback;
  void* new_segment_callback_user_data;

  whisper_progress_callback progress_callback;
  void* progress_callback_user_data;

  whisper_encoder_begin_callback encoder_begin_callback;
  void* encoder_begin_callback_user_data;

  ggml_abort_callback abort_callback;
  void* abort_callback_user_data;

  whisper_logits_filter_callback logits_filter_callback;
  void* logits_filter_callback_user_data;

  const whisper_grammar_element** grammar_rules;
  std::size_t n_grammar_rules;
  std::size_t i_start_rule;
  float grammar_penalty;

  bool vad;
  const char* vad_model_path;
  whisper_vad_params vad_params;
};

// The entry points, as the loader binds them by name.
extern "C" {
using whisper_context_default_params_fn = whisper_context_params (*)();
using whisper_free_fn = void (*)(whisper_context* ctx);
using whisper_full_fn = int (*)(whisper_context* ctx, whisper_full_params params, const float* samples,
                                int n_samples);
using whisper_full_default_params_fn = whisper_full_params (*)(whisper_sampling_strategy strategy);
using whisper_full_get_segment_text_fn = const char* (*)(whisper_context* ctx, int i_segment);
using whisper_full_n_segments_fn = int (*)(whisper_context* ctx);
using whisper_init_with_params_fn = whisper_context* (*)(whisper_model_loader* loader,
                                                         whisper_context_params params);
using whisper_log_set_fn = void (*)(ggml_log_callback log_callback, void* user_data);
using whisper_n_vocab_fn = int (*)(whisper_context* ctx);
using whisper_tokenize_fn = int (*)(whisper_context* ctx, const char* text, whisper_token* tokens,
                                    int n_max_tokens);
using whisper_vad_default_context_params_fn = whisper_vad_context_params (*)();
using whisper_vad_detect_speech_no_reset_fn = bool (*)(whisper_vad_context* vctx, const float* samples,
                                                       int n_samples);
using whisper_vad_free_fn = void (*)(whisper_vad_context* vctx);
using whisper_vad_init_with_params_fn = whisper_vad_context* (*)(whisper_model_loader* loader,
                                                                 whisper_vad_context_params params);
using whisper_vad_n_probs_fn = int (*)(whisper_vad_context* vctx);
using whisper_vad_probs_fn = float* (*)(whisper_vad_context* vctx);
using whisper_vad_reset_state_fn = void (*)(whisper_vad_context* vctx);
using ggml_backend_register_fn = void (*)(ggml_backend_reg* reg);
// A CPU variant's own two entry points.
using ggml_backend_score_fn = int (*)();
using ggml_backend_init_fn = ggml_backend_reg* (*)();
}

}  // namespace hv
