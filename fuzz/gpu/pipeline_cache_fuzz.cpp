// The pipeline cache file's validation on arbitrary bytes. The identity is
// taken from the input's own header where it has one, so that accepted files
// are reached too; an accepted file must build back to the same bytes. Under
// libFuzzer a custom mutator keeps most mutants' data-size and data-hash
// fields true to their data, which random mutation almost never does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "gpu/vk/pipeline_cache_file.h"

// libFuzzer's own mutation; absent (null) in the replay driver, which never
// calls the custom mutator.
extern "C" __attribute__((weak)) std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                                               std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  // One mutant in eight keeps whatever header the mutation gave it, so the
  // refusals stay covered; the others get the magic, the version, the data
  // size and the data hash of a well-formed file.
  if (seed % 8 == 0 || size < hv::vk::kPipelineCacheHeaderSize) return size;
  const std::vector<std::uint8_t> good = hv::vk::BuildPipelineCacheFile({}, {});
  std::memcpy(data, good.data(), 12);
  const std::uint64_t dataSize = size - hv::vk::kPipelineCacheHeaderSize;
  const std::uint64_t hash =
      hv::vk::HashCacheData(std::span<const std::uint8_t>(data + hv::vk::kPipelineCacheHeaderSize, dataSize));
  for (int i = 0; i < 8; ++i) {
    data[40 + i] = static_cast<std::uint8_t>(dataSize >> (8 * i));
    data[48 + i] = static_cast<std::uint8_t>(hash >> (8 * i));
  }
  return size;
}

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
