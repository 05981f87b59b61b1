// Fuzzes the upscaling parsers and the FSR provider choice. The input's lines
// are the words: each goes through every parser, whose success must name a
// value whose stored name parses back to it, and whose failure must leave the
// destination alone (or write 0 for the neural parsers). The same lines, as
// provider version names, go through the provider choice, which must offer
// them all in order and never name a provider it does not make available.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "settings/settings.h"
#include "upscale/backend/fsr_provider.h"
#include "upscale/selection/upscale_selection.h"

namespace {

using hv::fuzz::Check;

template <typename E>
void ParseBack(std::string_view word, bool (*parse)(std::string_view, E&), const char* (*name)(E), bool zeroOnFailure) {
  E out = static_cast<E>(77);
  if (parse(word, out)) {
    E again = static_cast<E>(77);
    Check(parse(name(out), again) && again == out);
  } else {
    Check(out == static_cast<E>(zeroOnFailure ? 0 : 77));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at <= text.size() && lines.size() < 64;) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }

  hv::FsrProviderQuery query;
  query.wantedMajor = size > 0 && (data[0] & 1) ? 3 : 4;
  query.vulkan = size > 0 && (data[0] & 2) ? 1 : 0;
  query.vendor = size > 0 && (data[0] & 4) ? 0x1002 : 0x10DE;
  query.querySucceeded = size == 0 || (data[0] & 8) == 0;
  query.loaderLibrary = size > 0 && (data[0] & 16);
  std::string joined;
  std::uint64_t id = 1;
  for (const std::string_view word : lines) {
    ParseBack<hv::UpscalerKind>(word, hv::ParseUpscaler, hv::UpscalerName, false);
    ParseBack<hv::UpscaleQuality>(word, hv::ParseUpscaleQuality, hv::UpscaleQualityName, false);
    ParseBack<hv::DlssModel>(word, hv::ParseDlssModel, hv::DlssModelName, false);
    ParseBack<hv::FrameGenerationKind>(word, hv::ParseFrameGeneration, hv::FrameGenerationName, false);
    ParseBack<hv::NeuralMode>(word, hv::ParseNeuralMode, hv::NeuralModeName, true);
    ParseBack<hv::NeuralStyle>(word, hv::ParseNeuralStyle, hv::NeuralStyleName, true);
    query.providers.push_back({id++, std::string(word)});
    if (!joined.empty()) joined += ", ";
    joined += word;
  }

  const hv::FsrProviderChoice choice = hv::ChooseFsrProvider(query);
  Check(choice.offered == (joined.empty() ? (query.querySucceeded ? "none" : "query failed") : joined));
  if (choice.available) {
    Check(choice.provider != 0 && hv::FsrVersionMajorIs(choice.providerName, query.wantedMajor));
  } else {
    Check(choice.provider == 0 && choice.providerName.empty());
  }
  if (!choice.reason.empty()) Check(hv::FsrNoteKey(choice.reason).has_value());

  // The words as an [upscaling] section: reading, writing and reading again
  // gives the same selection.
  hv::Settings settings;
  hv::Settings::Upscaling& u = settings.upscaling;
  std::string* fields[] = {&u.upscaler, &u.quality, &u.dlss_model, &u.frame_generation};
  for (std::size_t i = 0; i < lines.size() && i < 4; ++i) *fields[i] = std::string(lines[i]);
  const hv::UpscaleSelection read = hv::UpscaleSelection::LoadFrom(settings);
  read.SaveTo(settings);
  Check(hv::UpscaleSelection::LoadFrom(settings) == read);
  return 0;
}
