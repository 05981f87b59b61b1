// What the processor and the operating system offer the speech library's CPU
// variants: the processor's brand and the register state the OS enables
// (XCR0), and the state each named variant needs before its code may run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

struct CpuInfo {
  std::string brand;       // the brand string, blanks cut at both ends; empty when none
  std::uint64_t xcr0 = 0;  // the OS-enabled register state; 0 when not reported
};

// The brand from the extended CPUID leaves and XCR0 from XGETBV when the
// processor reports OSXSAVE. On other processors: an empty brand and 0.
CpuInfo ReadCpuInfo();

// The XCR0 bits a ggml CPU variant needs, by its name ("haswell" 0x6 for SSE
// and AVX, "zen4" 0xE6 with the three AVX-512 states, "sapphirerapids"
// 0x600E6 with the two AMX tile states); 0 for a name not known here.
std::uint64_t RequiredXcr0(std::string_view variant);

}  // namespace hv
