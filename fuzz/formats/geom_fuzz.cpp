// Fuzz target: stage geometry files, read without and with external positions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/geom/geom_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<hv::GeomTriangle> out;
  bool needs = false;
  (void)hv::ReadGeomFile(data, size, nullptr, 0, out, &needs);
  const std::vector<float> positions(3 * 17, 1.0f);
  (void)hv::ReadGeomFile(data, size, positions.data(), 17, out, nullptr);
  return 0;
}
