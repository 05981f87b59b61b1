// The shader library check of the DirectX 12 device: the reflection file
// beside each compiled shader ("{name}.dxil.json") against the global root
// signature (root_signature.h). A reflection file is one JSON object:
//   "push_constants": {"bytes": n, "space": n}         (may be absent)
//   "resources": [{"space": n, "register": n, "count": n, "class": "t"}, ...]
// (count 0: an unbounded array; class t, u, b or s). An absent number reads
// as -1 (push bytes: 0), an absent class as empty text; numbers are cut to
// 32-bit integers toward zero.
//
// Every finding is one report line; the report is appended to, never
// cleared. Nothing is logged.
//
// Threads: any; nothing is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace hv::gpu::d3d12 {

struct ShaderLibraryCounts {
  std::uint32_t shaders = 0;
  std::uint32_t resources = 0;
  std::uint32_t problems = 0;
};

// Whether one row of the root signature covers a resource: the four sets'
// blocks (spaces 0 to 3, registers 0 to 15, count exactly 1) or one of the
// array tables (register 0 of its space, a count within its size; 0 only
// where the table is unbounded or sized). The class must be one letter.
bool ResourceCovered(std::uint32_t space, std::uint32_t reg, std::uint32_t count, std::string_view cls);
// Whether the root constants cover a push block: space 64, at most 128
// bytes.
bool PushBlockCovered(std::int32_t bytes, std::int32_t space);

// Checks one reflection file's text, named `fileName` in the report: an
// unreadable text is one finding; otherwise one more shader, and a finding
// per uncovered push block or resource.
void CheckReflectionFile(std::string_view fileName, std::string_view text, std::string& report,
                         ShaderLibraryCounts& counts);

// Checks every "*.dxil.json" directly in `folder` (letter case counts), in
// listing order, then appends the summary line; true when at least one file
// was read and nothing was uncovered or unreadable. A folder that cannot be
// listed gives one line naming it and the error, and false.
bool CheckShaderLibrary(const std::filesystem::path& folder, std::string& report);

}  // namespace hv::gpu::d3d12
