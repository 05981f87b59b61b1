// The shader library check: reflection files against the root signature.
#include "gpu/d3d12/shader_library.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/json.h"
#include "gpu/d3d12/root_signature.h"

namespace hv::gpu::d3d12 {
namespace {

constexpr std::string_view kEnding = ".dxil.json";

char ClassOf(D3D12_DESCRIPTOR_RANGE_TYPE type) {
  switch (type) {
    case D3D12_DESCRIPTOR_RANGE_TYPE_SRV: return 't';
    case D3D12_DESCRIPTOR_RANGE_TYPE_UAV: return 'u';
    case D3D12_DESCRIPTOR_RANGE_TYPE_CBV: return 'b';
    default: return 's';
  }
}

// A member's number cut to a 32-bit integer toward zero; beyond the
// integer's range it stays at the nearest end (no such space, register or
// count exists, so it is never covered). Absent or not a number: fallback.
std::int32_t Whole(const json::Value& object, std::string_view key, std::int32_t fallback) {
  const json::Value* v = object.Find(key);
  if (v == nullptr || v->kind != json::Kind::Number || std::isnan(v->number)) return fallback;
  const double t = std::trunc(v->number);
  if (t >= 2147483647.0) return 2147483647;
  if (t <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(t);
}

std::uint32_t Unsigned(std::int32_t value) { return static_cast<std::uint32_t>(value); }

std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

bool ResourceCovered(std::uint32_t space, std::uint32_t reg, std::uint32_t count, std::string_view cls) {
  if (cls.size() != 1) return false;
  const char c = cls[0];
  if (space <= 3) return reg <= 15 && count == 1 && (c == 'b' || c == 's' || c == 't' || c == 'u');
  for (const ArrayBinding& b : kArrayBindings) {
    if (space != 100 + 16 * b.setPosition + b.binding) continue;
    // An unbounded table takes only unbounded arrays; a sized one any
    // array up to its size, unbounded ones too.
    const std::uint32_t most = b.count == kUnbounded ? 0 : b.count;
    return reg == 0 && c == ClassOf(b.type) && count <= most;
  }
  return false;
}

bool PushBlockCovered(std::int32_t bytes, std::int32_t space) {
  // Compared as unsigned like the resources: a negative size is no block
  // the root constants hold.
  return space == 64 && Unsigned(bytes) <= 128;
}

void CheckReflectionFile(std::string_view fileName, std::string_view text, std::string& report,
                         ShaderLibraryCounts& counts) {
  json::Value root;
  std::string error;
  if (!json::Parse(text, root, &error)) {
    report += fmt::format("{}: unreadable ({})\n", fileName, error);
    ++counts.problems;
    return;
  }
  ++counts.shaders;
  if (const json::Value* push = root.Find("push_constants"); push != nullptr && push->kind == json::Kind::Object) {
    const std::int32_t bytes = Whole(*push, "bytes", 0);
    const std::int32_t space = Whole(*push, "space", -1);
    if (!PushBlockCovered(bytes, space)) {
      report += fmt::format("{}: push constants {} bytes in space {}\n", fileName, bytes, space);
      ++counts.problems;
    }
  }
  const json::Value* resources = root.Find("resources");
  if (resources == nullptr || resources->kind != json::Kind::Array) return;
  for (const json::Value& r : resources->array) {
    ++counts.resources;
    const std::uint32_t space = Unsigned(Whole(r, "space", -1));
    const std::uint32_t reg = Unsigned(Whole(r, "register", -1));
    const std::uint32_t count = Unsigned(Whole(r, "count", -1));
    const json::Value* cls = r.Find("class");
    const std::string_view c = cls != nullptr && cls->kind == json::Kind::String ? cls->string : std::string_view();
    if (ResourceCovered(space, reg, count, c)) continue;
    report += fmt::format("{}: {}{} space{} count {} has no root parameter\n", fileName, c, reg, space, count);
    ++counts.problems;
  }
}

bool CheckShaderLibrary(const std::filesystem::path& folder, std::string& report) {
  ShaderLibraryCounts counts;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = Utf8Name(it->path());
    if (name.size() < kEnding.size() || name.compare(name.size() - kEnding.size(), kEnding.size(), kEnding) != 0) {
      continue;
    }
    // A file that cannot be opened reads as empty, which the reader
    // refuses: it is reported as unreadable.
    std::ifstream file(it->path(), std::ios::binary);
    const std::string text = file ? std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())
                                  : std::string();
    CheckReflectionFile(name, text, report, counts);
  }
  if (ec) {
    const std::u8string shown = folder.u8string();
    report += fmt::format("{}: the shader folder cannot be listed ({})\n", std::string(shown.begin(), shown.end()),
                          ec.message());
    return false;
  }
  report += fmt::format("{} shaders, {} resources, {} not covered by the root signature\n", counts.shaders,
                        counts.resources, counts.problems);
  return counts.problems == 0 && counts.shaders > 0;
}

}  // namespace hv::gpu::d3d12
