// The pipeline cache file's validation on arbitrary bytes. The identity is
// taken from the input's own header where it has one, so that accepted files
// are reached too; an accepted file must build back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "gpu/vk/pipeline_cache_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::vk::PipelineCacheIdentity identity;
  if (size >= 40) {
    std::memcpy(&identity.vendorId, data + 12, 4);
    std::memcpy(&identity.deviceId, data + 16, 4);
    std::memcpy(&identity.driverVersion, data + 20, 4);
    std::memcpy(identity.uuid, data + 24, 16);
  }
  std::vector<std::uint8_t> out = {0xEE};
  const std::span<const std::uint8_t> file(data, size);
  if (hv::vk::ParsePipelineCacheFile(file, identity, out)) {
    const std::vector<std::uint8_t> rebuilt = hv::vk::BuildPipelineCacheFile(identity, out);
    if (rebuilt.size() != size || std::memcmp(rebuilt.data(), data, size) != 0) std::abort();
  } else if (out.size() != 1 || out[0] != 0xEE) {
    std::abort();  // a rejected file leaves the output alone
  }
  return 0;
}
