/*
 * Loads whisper.cpp and ggml once per process, picks the CPU variant that rates this processor
 * highest and publishes the bound functions through Whisper(). LoadSpeechRuntime does it all under
 * one mutex: base libraries, binding into a local table, scoring the variants one at a time, then
 * loading and registering the winner. The shared table and the loaded flag are set only after
 * registration succeeds, so a failed attempt leaves Whisper() empty and can be repeated.
 */
#include "voice/speech_runtime.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "voice/speech_library.h"

namespace hv {

namespace {

// The runtime's process-wide state. Never destroyed: the library's threads
// may still run while static objects go at exit, so its libraries stay
// loaded until the process ends.
struct RuntimeState {
  std::mutex mutex;
  bool loaded = false;
  WhisperApi api;
  LoadedModule base;
  LoadedModule ggml;
  LoadedModule whisper;
  // The registration points into this library, so it has to stay loaded as long as ggml may use
  // the backend.
  LoadedModule cpu;  // the registered variant
};

RuntimeState& State() {
  static RuntimeState* state = new RuntimeState;
  return *state;
}

std::string& ChosenVariant() {
  static std::string variant;
  return variant;
}

// The slot's own type decides the cast. Nothing checks the signature at run time, so the types in
// whisper_abi.h must match the library that is loaded.
template <class Function>
bool Bind(Function& slot, const LoadedModule& module, const char* name) {
  slot = reinterpret_cast<Function>(FindModuleExport(module.handle(), name));
  return slot != nullptr;
}

bool BindAll(WhisperApi& api, const LoadedModule& whisper, const LoadedModule& ggml) {
  // The &= does not short-circuit, so every name is looked up, and a single missing one makes the
  // result false.
  bool ok = true;
  ok &= Bind(api.whisper_context_default_params, whisper, "whisper_context_default_params");
  ok &= Bind(api.whisper_free, whisper, "whisper_free");
  ok &= Bind(api.whisper_full, whisper, "whisper_full");
  ok &= Bind(api.whisper_full_default_params, whisper, "whisper_full_default_params");
  ok &= Bind(api.whisper_full_get_segment_text, whisper, "whisper_full_get_segment_text");
  ok &= Bind(api.whisper_full_n_segments, whisper, "whisper_full_n_segments");
  ok &= Bind(api.whisper_init_with_params, whisper, "whisper_init_with_params");
  ok &= Bind(api.whisper_log_set, whisper, "whisper_log_set");
  ok &= Bind(api.whisper_n_vocab, whisper, "whisper_n_vocab");
  ok &= Bind(api.whisper_tokenize, whisper, "whisper_tokenize");
  ok &= Bind(api.whisper_vad_default_context_params, whisper, "whisper_vad_default_context_params");
  ok &= Bind(api.whisper_vad_detect_speech_no_reset, whisper, "whisper_vad_detect_speech_no_reset");
  ok &= Bind(api.whisper_vad_free, whisper, "whisper_vad_free");
  ok &= Bind(api.whisper_vad_init_with_params, whisper, "whisper_vad_init_with_params");
  ok &= Bind(api.whisper_vad_n_probs, whisper, "whisper_vad_n_probs");
  ok &= Bind(api.whisper_vad_probs, whisper, "whisper_vad_probs");
  ok &= Bind(api.whisper_vad_reset_state, whisper, "whisper_vad_reset_state");
  ok &= Bind(api.ggml_backend_register, ggml, "ggml_backend_register");
  return ok;
}

void RunLoaderStallTest() {
  // An unset variable or text that is no number gives 0 and so no stall.
  const int ms = std::atoi(GetEnv("HV_VOICE_LOAD_STALL_MS").c_str());
  if (ms <= 0) return;
  LogInfo("voice: test loader stall of {} ms", ms);
  StallLoaderLock(ms);
}

// The variant name of a CPU variant's file name ("haswell" of
// "libggml-cpu-haswell.so"), or false when the file is none.
bool VariantOfFile(std::string_view file, std::string& variant) {
  const std::string prefix = std::string(kSpeechLibraryPrefix) + "ggml-cpu-";
  // The length test comes first so that the subtraction below cannot wrap.
  if (file.size() < prefix.size() + kSpeechLibraryExtension.size() || !file.starts_with(prefix)) return false;
  // The last extension must match exactly: "libggml-cpu-haswell.so.1" has the extension ".1" and
  // is passed over.
  if (std::filesystem::path(file).extension().string() != kSpeechLibraryExtension) return false;
  // For "libggml-cpu-haswell.so", 22 characters less 12 of prefix and 3 of extension leave the 7
  // of "haswell".
  variant = file.substr(prefix.size(), file.size() - prefix.size() - kSpeechLibraryExtension.size());
  return true;
}

// The folder's entry names in byte order.
std::vector<std::string> SortedEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // Errors end the walk instead of throwing. A folder that cannot be opened gives an empty list,
  // which the caller reports as having no variant library.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting makes the choice between equal scores repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// A variant that can run here, remembered by path because its library is released again after
// scoring.
struct Candidate {
  int score = 0;
  std::filesystem::path path;
  std::string variant;
};

}  // namespace

const WhisperApi& Whisper() { return State().api; }

const std::string& ChosenCpuVariant() { return ChosenVariant(); }

bool LoadSpeechRuntime(const std::filesystem::path& folder, VoiceDetail& detail, CpuInfoReader readCpu) {
  RuntimeState& state = State();
  // Held for the whole load, so a second caller waits and then finds the runtime loaded, or makes
  // its own attempt after a failure.
  const std::lock_guard lock(state.mutex);
  if (state.loaded) return true;

  RunLoaderStallTest();
  // Set up front so that the early returns below report it without more ado.
  detail = VoiceDetail::RuntimeFailed;

  // The base libraries, each kept loaded once it is: a later attempt loads
  // them again at no cost.
  LoadedModule* const slots[] = {&state.base, &state.ggml, &state.whisper};
  const char* const names[] = {"ggml-base", "ggml", "whisper"};
  for (int i = 0; i < 3; ++i) {
    const std::string file = SpeechLibraryFileName(names[i]);
    std::string error;
    LoadedModule module = LoadDllFrom(folder / file, error);
    if (!module) {
      LogError("voice: cannot load {} from {} ({})", file, folder, error);
      return false;
    }
    *slots[i] = std::move(module);
  }

  // Filled locally, so that a missing export never leaves a half-filled table in the shared state.
  WhisperApi api;
  if (!BindAll(api, state.whisper, state.ggml)) {
    LogError("voice: missing export in {} or {}", SpeechLibraryFileName("whisper"), SpeechLibraryFileName("ggml"));
    return false;
  }
  // Set before any variant is loaded or registered, so that warnings from those steps already
  // reach our log.
  api.whisper_log_set(&OnWhisperLog, nullptr);

  const std::string filter = GetEnv("HV_VOICE_CPU");
  const CpuInfo cpu = readCpu();
  LogInfo("voice: CPU {} (OS vector state XCR0 0x{:x})", cpu.brand.empty() ? std::string("unnamed") : cpu.brand,
          cpu.xcr0);

  // Rate every candidate. A variant needing register state that the OS
  // leaves off is not loaded at all: its initialisers or score function may
  // already use those registers and end the process with an illegal
  // instruction. It counts as loaded for the report below.
  int tried = 0;
  int loaded = 0;
  std::string lastLoadError;
  std::vector<Candidate> kept;
  for (const std::string& file : SortedEntries(folder)) {
    std::string variant;
    if (!VariantOfFile(file, variant)) continue;
    if (!filter.empty() && filter != variant) continue;
    // Counted after the filter, so an HV_VOICE_CPU value that matches no file ends in the "no
    // library" message, with the filter named in its suffix.
    ++tried;
    const std::uint64_t needs = RequiredXcr0(variant);
    // Keeps the bits that are needed but not enabled: needs 0x6 with xcr0 0x3 leaves 0x4, so the
    // variant is skipped. A variant that needs 0 always passes.
    if ((needs & ~cpu.xcr0) != 0) {
      ++loaded;
      LogInfo(
          "voice: ggml-cpu-{} skipped: the CPU reports its instructions but the OS does not enable their registers "
          "(XCR0 0x{:x}, needs 0x{:x})",
          variant, cpu.xcr0, needs);
      continue;
    }
    std::string error;
    LoadedModule module = LoadDllFrom(folder / file, error);
    if (!module) {
      lastLoadError = file + ": " + error;
      continue;
    }
    ++loaded;
    const auto scoreFn = reinterpret_cast<ggml_backend_score_fn>(FindModuleExport(module.handle(), "ggml_backend_score"));
    // A library without the score function gets 0 and is dropped below like one that rates itself
    // unable to run.
    const int score = scoreFn != nullptr ? scoreFn() : 0;
    // Released before the next candidate is tried; only the winner is loaded again, to be
    // registered.
    module.Reset();
    if (score < 1) continue;
    kept.push_back({score, folder / file, variant});
  }
  // The stable sort keeps file-name order among equals: scores 5, 9, 9 put the first of the two
  // nines in front.
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

  const std::string suffix = filter.empty() ? std::string() : " (HV_VOICE_CPU=" + filter + ")";
  if (!kept.empty()) {
    const Candidate& best = kept.front();
    std::string error;
    LoadedModule module = LoadDllFrom(best.path, error);
    const auto init = reinterpret_cast<ggml_backend_init_fn>(FindModuleExport(module.handle(), "ggml_backend_init"));
    ggml_backend_reg* const registration = init != nullptr ? init() : nullptr;
    // The version is compared before ggml sees the registration, because another API version may
    // lay out its structures differently.
    if (registration != nullptr && registration->api_version == kGgmlBackendApiVersion) {
      api.ggml_backend_register(registration);
      // Moved into the shared state so that the library outlives this function, since ggml now
      // holds a pointer into it.
      state.cpu = std::move(module);
      state.api = api;
      state.loaded = true;
      ChosenVariant() = best.variant;
      detail = VoiceDetail::None;
      LogInfo("voice: whisper.cpp CPU code ggml-cpu-{} (score {})", best.variant, best.score);
      return true;
    }
    LogError("voice: ggml-cpu-{} in {} loaded but did not register (ggml backend API version mismatch or no "
             "ggml_backend_init)",
             best.variant, folder);
    // The next best candidate is not tried; the attempt ends with RuntimeFailed.
    return false;
  }
  // The counters tell three failures apart: no file considered, none that loaded, and some loaded
  // but none fit to run. With 3 tried, 2 that fail to load and 1 skipped for its registers, loaded
  // is 1 and the CPU is reported as unsupported.
  if (tried == 0) {
    LogError("voice: no {}ggml-cpu-*{} library in {}{}", kSpeechLibraryPrefix, kSpeechLibraryExtension, folder,
             suffix);
  } else if (loaded == 0) {
    LogError(
        "voice: none of the {} ggml-cpu libraries in {} could be loaded ({}); a path or blocked or missing DLL "
        "problem, not the CPU{}",
        tried, folder, lastLoadError, suffix);
  } else {
    LogError("voice: this CPU runs none of the {} ggml-cpu variants in {}{}", loaded, folder, suffix);
    detail = VoiceDetail::CpuUnsupported;
  }
  return false;
}

void OnWhisperLog(ggml_log_level level, const char* text, void*) {
  if (level != GGML_LOG_LEVEL_WARN && level != GGML_LOG_LEVEL_ERROR) return;
  // A string_view must not be built from a null pointer, so null becomes an empty line and is
  // dropped below.
  std::string_view line = text != nullptr ? std::string_view(text) : std::string_view();
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return;
  LogWarn("voice: whisper: {}", line);
}

int IsVoiceCpuProbe(int argc, const char* const* argv) {
  // argc counts the program name, so 4 means the flag and two arguments; the flag with one
  // argument gives 3 and the answer -1.
  if (argc >= 4 && argv != nullptr && argv[1] != nullptr && std::strcmp(argv[1], "--voice-cpu-probe") == 0) return 2;
  return -1;
}

}  // namespace hv
