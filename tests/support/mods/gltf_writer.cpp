/*
 * Builds small glTF assets in memory from ready-made JSON fragments and one shared binary buffer.
 * Views append to the buffer, accessors refer to views by the index returned when they were added,
 * and Json joins both with the caller's own members. The output methods differ in how they attach
 * the buffer: as a data URI, a named file or a GLB chunk.
 */
#include "support/mods/gltf_writer.h"

#include <fmt/format.h>

namespace hv::test {

// Padding goes before the view, so each view starts on a 4-byte boundary while byteLength counts
// only its own bytes: after a 6-byte first view the next starts at offset 8. A stride of 0 leaves
// byteStride out.
int GltfWriter::AddView(std::span<const std::uint8_t> bytes, int stride) {
  while (bin_.size() % 4 != 0) bin_.push_back(0);
  const std::size_t offset = bin_.size();
  bin_.insert(bin_.end(), bytes.begin(), bytes.end());
  std::string view = fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":{})", offset, bytes.size());
  if (stride != 0) view += fmt::format(R"(,"byteStride":{})", stride);
  view += "}";
  views_.push_back(std::move(view));
  return static_cast<int>(views_.size() - 1);
}

// A negative view leaves bufferView out, which glTF reads as an accessor full of zeros. The count
// and offset are written as given, without a check against the view's size.
int GltfWriter::AddAccessor(int view, int componentType, const std::string& type, long long count,
                            long long byteOffset, bool normalized) {
  std::string a = fmt::format(R"({{"componentType":{},"type":"{}","count":{})", componentType, type, count);
  if (view >= 0) a += fmt::format(R"(,"bufferView":{})", view);
  if (byteOffset != 0) a += fmt::format(R"(,"byteOffset":{})", byteOffset);
  if (normalized) a += R"(,"normalized":true)";
  a += "}";
  accessors_.push_back(std::move(a));
  return static_cast<int>(accessors_.size() - 1);
}

int GltfWriter::AddFloats(const std::vector<float>& values, const std::string& type) {
  // Components per element; a type not listed counts as 16, the size of a MAT4. 24 floats of VEC3
  // give a count of 8.
  const int n = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 16;
  const int view = AddView(LeBytes(values));
  return AddAccessor(view, 5126, type, static_cast<long long>(values.size()) / n);
}

int GltfWriter::AddIndices(const std::vector<std::uint32_t>& indices) {
  const int view = AddView(LeBytes(indices));
  return AddAccessor(view, 5125, "SCALAR", static_cast<long long>(indices.size()));
}

// Values go in verbatim, so each entry of members must already be JSON text. Empty lists are left
// out because glTF does not allow empty top-level arrays. A member named like a section written
// here adds a second key and does not replace the first.
std::string GltfWriter::Json(const std::string& bufferJson) const {
  std::string out = "{";
  bool first = true;
  const auto add = [&](const std::string& key, const std::string& value) {
    if (!first) out += ",";
    first = false;
    out += "\"" + key + "\":" + value;
  };
  if (!version.empty()) add("asset", "{\"version\":\"" + version + "\"}");
  if (!bufferJson.empty()) add("buffers", "[" + bufferJson + "]");
  const auto list = [](const std::vector<std::string>& items) {
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
    return s + "]";
  };
  if (!views_.empty()) add("bufferViews", list(views_));
  if (!accessors_.empty()) add("accessors", list(accessors_));
  for (const auto& [key, value] : members) add(key, value);
  return out + "}";
}

std::string GltfWriter::GltfWithDataUri() const {
  if (bin_.empty()) return Json("");
  return Json(fmt::format(R"({{"byteLength":{},"uri":"data:application/octet-stream;base64,{}"}})", bin_.size(),
                          Base64(bin_)));
}

// Only names the file; the buffer's bytes are not part of the result.
std::string GltfWriter::GltfWithFile(const std::string& uri) const {
  return Json(fmt::format(R"({{"byteLength":{},"uri":"{}"}})", bin_.size(), uri));
}

GltfBytes GltfWriter::Glb() const {
  // A buffer without a uri refers to the GLB's binary chunk. Its byteLength is the size before
  // padding, which glTF allows to be up to 3 bytes less than the chunk's.
  const std::string json = Json(bin_.empty() ? "" : fmt::format(R"({{"byteLength":{}}})", bin_.size()));
  std::vector<std::pair<std::uint32_t, GltfBytes>> chunks = {{kGlbJson, ToGltfBytes(json)}};
  if (!bin_.empty()) chunks.emplace_back(kGlbBin, bin_);
  return GlbFromChunks(chunks);
}

// An entry in lengths replaces the length field of the chunk at the same index but leaves its data
// alone, so a test can write a header that disagrees with the content.
GltfBytes GlbFromChunks(const std::vector<std::pair<std::uint32_t, GltfBytes>>& chunks,
                        const std::vector<std::uint32_t>& lengths) {
  GltfBytes out;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  u32(0x46546C67);
  u32(2);
  u32(0);  // total length, patched below
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const auto& [type, data] = chunks[i];
    // GLB chunks end on 4-byte boundaries. JSON is padded with spaces because zero bytes would not
    // parse. The default length includes the padding: 13 bytes of JSON are written as 16.
    GltfBytes padded = data;
    while (padded.size() % 4 != 0) padded.push_back(type == kGlbJson ? ' ' : 0);
    u32(i < lengths.size() ? lengths[i] : static_cast<std::uint32_t>(padded.size()));
    u32(type);
    out.insert(out.end(), padded.begin(), padded.end());
  }
  const auto total = static_cast<std::uint32_t>(out.size());
  // Overwrites the placeholder at bytes 8 to 11. The total covers the 12-byte header and 8 bytes
  // per chunk header: a single 13-byte JSON chunk gives 12 + 8 + 16 = 36.
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(total >> (8 * i));
  return out;
}

// Makes a cube of side 1 centred on the origin. Faces do not share corners, as each needs its own
// normal, so there are 24 vertices and 36 indices.
GltfBytes ColouredBoxGlb(float r, float g, float b) {
  std::vector<float> pos, nrm;
  std::vector<std::uint32_t> idx;
  // Each face: its normal axis and two in-plane axes, corners counter-clockwise seen from outside.
  const float faces[6][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  for (const auto& f : faces) {
    const auto base = static_cast<std::uint32_t>(pos.size() / 3);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      for (int k = 0; k < 3; ++k) {
        // For the first face, corner (-1, -1) gives 0.5 * ((1,0,0) - (0,1,0) - (0,0,1)) = (0.5,
        // -0.5, -0.5).
        pos.push_back(0.5f * (f[0][k] + c[0] * f[1][k] + c[1] * f[2][k]));
        nrm.push_back(f[0][k]);
      }
    }
    // Splits the face along the diagonal from corner 0 to corner 2; both triangles keep the
    // corners' winding.
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  GltfWriter w;
  const int p = w.AddFloats(pos, "VEC3");
  const int n = w.AddFloats(nrm, "VEC3");
  const int i = w.AddIndices(idx);
  w.members["meshes"] = fmt::format(
      R"([{{"primitives":[{{"attributes":{{"POSITION":{},"NORMAL":{}}},"indices":{},"material":0}}]}}])", p, n, i);
  w.members["materials"] =
      fmt::format(R"([{{"name":"box","pbrMetallicRoughness":{{"baseColorFactor":[{},{},{},1]}}}}])", r, g, b);
  w.members["nodes"] = R"([{"name":"box","mesh":0}])";
  return w.Glb();
}

GltfBytes ToGltfBytes(const std::string& text) { return GltfBytes(text.begin(), text.end()); }

std::string Base64(std::span<const std::uint8_t> bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Adding to i, not subtracting from the unsigned size, keeps the test right for inputs under two
  // bytes; empty input gives an empty string.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  // One byte left over gives two digits and two "=": 0x4D becomes "TQ==". Two bytes give three
  // digits and one "=".
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = bytes[i] << 16;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace hv::test
