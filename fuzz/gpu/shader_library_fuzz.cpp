// One reflection file's check against the root signature on arbitrary text:
// never crash, a report exactly when there are findings, ending in a line
// feed, and at most one shader counted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gpu/d3d12/shader_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hv::gpu::d3d12::ShaderLibraryCounts counts;
  std::string report;
  hv::gpu::d3d12::CheckReflectionFile("fuzz.dxil.json", text, report, counts);
  if (counts.shaders > 1) std::abort();
  if (counts.shaders == 0 && counts.problems != 1) std::abort();
  if (counts.problems > counts.resources + counts.shaders + 1) std::abort();
  // A class is the file's own text and may hold anything, line feeds too:
  // only the report's shape is checked.
  if (report.empty() != (counts.problems == 0)) std::abort();
  if (!report.empty() && (report.back() != '\n' || !report.starts_with("fuzz.dxil.json: "))) std::abort();
  return 0;
}
