#include "voice/cpu_info.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace hv {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)

CpuInfo ReadCpuInfo() {
  CpuInfo info;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The highest extended leaf: an int in one compiler's header, unsigned in the other's.
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) > 0x80000003u) {
    std::array<char, 48> brand{};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __cpuid(0x80000002u + leaf, a, b, c, d);
      const unsigned words[4] = {a, b, c, d};
      std::memcpy(brand.data() + 16 * leaf, words, sizeof words);
    }
    // The string is padded with NULs when shorter than the 48 bytes.
    info.brand = std::string(TrimBlanks(std::string_view(brand.data(), ::strnlen(brand.data(), brand.size()))));
  }
  constexpr unsigned kOsXsave = 1u << 27;
  if (__get_cpuid(1, &a, &b, &c, &d) != 0 && (c & kOsXsave) != 0) {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    info.xcr0 = (static_cast<std::uint64_t>(high) << 32) | low;
  }
  return info;
}

#else

CpuInfo ReadCpuInfo() { return {}; }

#endif

std::uint64_t RequiredXcr0(std::string_view variant) {
  constexpr std::uint64_t kAvx = 0x6;        // SSE and AVX state
  constexpr std::uint64_t kAvx512 = 0xE6;    // and opmask, upper ZMM, high ZMM
  constexpr std::uint64_t kAmx = 0x600E6;    // and the two AMX tile states
  static constexpr std::string_view kAvx512Names[] = {"zen4",       "icelake",    "skylakex",
                                                     "cannonlake", "cooperlake", "cascadelake"};
  static constexpr std::string_view kAvxNames[] = {"haswell", "ivybridge", "alderlake", "piledriver",
                                                  "sandybridge"};
  for (const std::string_view name : kAvx512Names) {
    if (variant == name) return kAvx512;
  }
  for (const std::string_view name : kAvxNames) {
    if (variant == name) return kAvx;
  }
  if (variant == "sapphirerapids") return kAmx;
  return 0;
}

}  // namespace hv
