/*
 * Reads each model file into memory, hands it to whisper.cpp through a loader of three callbacks,
 * and keeps the resulting handles in SpeechModels. LoadSpeechModels brings up the runtime first,
 * because the function table it calls through is null until then, and then takes the VAD model,
 * the speech model and, in rescue mode 4, a second speech model. One ModelBuffer is reused for all
 * of them, its position moved on by the read callback and set back by the next ReadWholeFile.
 */
#include "voice/speech_models.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "voice/speech_runtime.h"

namespace hv {

namespace {

std::size_t ReadFromBuffer(void* context, void* output, std::size_t size) {
  auto& buffer = *static_cast<ModelBuffer*>(context);
  // Clamping the position first keeps the unsigned subtraction from wrapping. With 10 bytes,
  // position 8 and a request for 4, 2 bytes are left, 2 are copied and the position becomes 10;
  // the next call returns 0.
  const std::uint64_t left = buffer.bytes.size() - std::min<std::uint64_t>(buffer.position, buffer.bytes.size());
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
  if (count > 0) {
    std::memcpy(output, buffer.bytes.data() + buffer.position, count);
    buffer.position += count;
  }
  return count;
}

bool BufferAtEnd(void* context) {
  const auto& buffer = *static_cast<const ModelBuffer*>(context);
  return buffer.position >= buffer.bytes.size();
}

void CloseBuffer(void*) {}

}  // namespace

bool ReadWholeFile(const std::filesystem::path& path, ModelBuffer& buffer) {
  buffer.bytes.clear();
  // The buffer still stands at the end of the previous model when it is reused, so without this
  // the library would find nothing to read.
  buffer.position = 0;
  // A folder opens as a stream whose end lies at the largest offset: only a
  // regular file has a size to read.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  // Opened at the end so that tellg gives the size; the seek back to 0 must come before the read.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  // tellg gives -1 on failure, and the upper bound guards the narrowing to size_t where that has
  // 32 bits.
  if (size < 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max()) return false;
  buffer.bytes.resize(static_cast<std::size_t>(size));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(buffer.bytes.data()), static_cast<std::streamsize>(size));
  // A file that shrank after it was sized reads short; the partial bytes are dropped so that no
  // truncated model reaches the library.
  if (!file || file.gcount() != static_cast<std::streamsize>(size)) {
    buffer.bytes.clear();
    return false;
  }
  return true;
}

whisper_model_loader BufferLoader(ModelBuffer& buffer) {
  return whisper_model_loader{&buffer, &ReadFromBuffer, &BufferAtEnd, &CloseBuffer};
}

std::int32_t DecodingThreads(std::int32_t threads, unsigned hardwareThreads) {
  if (threads > 0) return threads;
  // hardware_concurrency may answer 0 when the count is unknown, which lands here as 1 thread.
  if (hardwareThreads < 4) return 1;
  if (hardwareThreads < 20) return static_cast<std::int32_t>(hardwareThreads / 4);
  return 4;
}

std::vector<whisper_token> WordTokens(whisper_context* context) {
  std::vector<whisper_token> tokens;
  for (const char* form : kWordForms) {
    whisper_token buffer[8];
    // The call returns the number of tokens, or a negative number when they do not fit in the
    // buffer, so this one test drops both cases.
    if (Whisper().whisper_tokenize(context, form, buffer, 8) != 1) continue;
    // p(word) sums over these ids, so an id listed twice would count its probability twice.
    if (std::find(tokens.begin(), tokens.end(), buffer[0]) == tokens.end()) tokens.push_back(buffer[0]);
  }
  return tokens;
}

bool LoadSpeechModels(SpeechModels& models, const VoiceTuning& tuning, const std::filesystem::path& folder,
                      std::atomic<VoiceDetail>& detail) {
  return LoadSpeechModels(models, tuning, folder, detail, std::thread::hardware_concurrency());
}

bool LoadSpeechModels(SpeechModels& models, const VoiceTuning& tuning, const std::filesystem::path& folder,
                      std::atomic<VoiceDetail>& detail, unsigned hardwareThreads) {
  const auto start = std::chrono::steady_clock::now();
  // The runtime reports into a plain variable, which reaches the atomic only on failure; on
  // success Loading replaces it.
  VoiceDetail runtimeDetail = VoiceDetail::None;
  if (!LoadSpeechRuntime(folder, runtimeDetail)) {
    detail.store(runtimeDetail);
    return false;
  }
  detail.store(VoiceDetail::Loading);
  const WhisperApi& api = Whisper();

  // Each file's bytes live only while the library reads them.
  ModelBuffer file;
  const std::filesystem::path vadPath = folder / kVadModelFile;
  if (!ReadWholeFile(vadPath, file)) {
    LogError("voice: cannot read {}", vadPath);
    return false;
  }
  whisper_vad_context_params vadParams = api.whisper_vad_default_context_params();
  vadParams.n_threads = 1;
  vadParams.use_gpu = false;
  whisper_model_loader loader = BufferLoader(file);
  models.vad = api.whisper_vad_init_with_params(&loader, vadParams);
  if (models.vad == nullptr) {
    LogError("voice: VAD model load failed");
    return false;
  }
  // Detection runs through the no-reset call, which carries its state from one call to the next,
  // so the starting state is set here.
  api.whisper_vad_reset_state(models.vad);

  const std::string speechName = SpeechModelName();
  const std::filesystem::path speechPath = folder / speechName;
  if (!ReadWholeFile(speechPath, file)) {
    LogError("voice: cannot read {}", speechPath);
    return false;
  }
  whisper_context_params params = api.whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = true;
  loader = BufferLoader(file);
  models.speech = api.whisper_init_with_params(&loader, params);
  if (models.speech == nullptr) {
    LogError("voice: speech model load failed");
    return false;
  }
  models.wordTokens = WordTokens(models.speech);

  if (tuning.rescue == 4) {
    const std::string secondName = tuning.rescueModel.empty() ? std::string(kDefaultSecondOpinionModel)
                                                              : tuning.rescueModel;
    // A file that cannot be read and a model that fails to load both leave the handle null and end
    // in the one warning below. The context parameters are those of the main model.
    if (ReadWholeFile(folder / secondName, file)) {
      loader = BufferLoader(file);
      models.secondOpinion = api.whisper_init_with_params(&loader, params);
    }
    if (models.secondOpinion != nullptr) {
      // Token ids belong to a model's own vocabulary, so the main model's list is not reused.
      models.secondOpinionTokens = WordTokens(models.secondOpinion);
      LogInfo("voice: second opinion {}", secondName);
    } else {
      LogWarn("voice: second opinion model {} not loaded, short utterances are decoded once", secondName);
    }
  }
  // Assigning an empty buffer gives the memory back, where clearing the vector would keep its
  // capacity.
  file = {};

  models.threadsInUse = DecodingThreads(tuning.threads, hardwareThreads);
  detail.store(VoiceDetail::None);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  LogInfo("voice: {} and {} loaded in {:.0f} ms, {} threads", speechName, kVadModelFile, ms, models.threadsInUse);
  return true;
}

void FreeSpeechModels(SpeechModels& models) {
  const WhisperApi& api = Whisper();
  // The null checks also cover a failed runtime load, after which the table's functions are null
  // too.
  if (models.speech != nullptr) api.whisper_free(models.speech);
  if (models.secondOpinion != nullptr) api.whisper_free(models.secondOpinion);
  if (models.vad != nullptr) api.whisper_vad_free(models.vad);
  models.speech = nullptr;
  models.secondOpinion = nullptr;
  models.vad = nullptr;
}

}  // namespace hv
