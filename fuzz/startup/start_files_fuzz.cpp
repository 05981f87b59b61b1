// Feeds one input to every reader of the files a previous run leaves for the
// next start: graphics-starting.txt, d3d12-starting.txt (its stage and its
// "pid " line) and hv-previous.log (crash evidence, frame-generation loss,
// single log lines). None may crash or read past its input.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "app/graphics_start_report.h"
#include "app/start_evidence.h"
#include "app/start_markers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)hv::ParseGraphicsStartMarker(text);
  (void)hv::ParseD3d12StartStage(text);
  (void)hv::MarkerProcessId(text);
  {
    std::istringstream log{std::string(text)};
    (void)hv::ScanPreviousLog(log);
  }
  {
    std::istringstream log{std::string(text)};
    (void)hv::FindFrameGenerationDeviceLoss(log, 20.0);
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (const auto parsed = hv::ParseLogLine(line)) {
      (void)hv::IsCrashEvidenceMessage(parsed->message);
      (void)hv::IsOwnExitMessage(parsed->message);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return 0;
}
