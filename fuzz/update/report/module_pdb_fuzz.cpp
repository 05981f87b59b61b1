// A module's image as it lies in memory, read for its program-database path.
// Besides not reading outside the image, the path is never longer than the
// image, holds no zero byte, and the proxy name made from it is one of the
// table's tools or empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "update/report/third_party.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that a read past the end is caught.
  std::vector<std::uint8_t> image(data, data + size);
  const std::string path = hv::ModulePdbPath(size == 0 ? nullptr : image.data(), image.size());
  Check(path.size() <= size);
  Check(path.find('\0') == std::string::npos);
  const std::string tool = hv::ProxyToolName(path);
  Check(tool.empty() || !hv::ThirdPartyShortForm(tool + " (x.dll)").empty());
  return 0;
}
