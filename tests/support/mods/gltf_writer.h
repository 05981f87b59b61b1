// A glTF 2.0 writer for tests. The document is JSON text: the writer makes
// "asset", "buffers", "bufferViews" and "accessors" from what was added, and
// every other top-level member is given by the test as raw JSON text, so a
// fixture can hold any shape (also broken ones).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace hv::test {

using GltfBytes = std::vector<std::uint8_t>;

class GltfWriter {
 public:
  // Appends `bytes` to the binary buffer (buffer 0), 4-byte aligned, and a
  // view over them; returns the view's index. stride 0 writes none.
  int AddView(std::span<const std::uint8_t> bytes, int stride = 0);
  // Adds an accessor; view -1 writes no "bufferView". Returns its index.
  int AddAccessor(int view, int componentType, const std::string& type, long long count, long long byteOffset = 0,
                  bool normalized = false);
  // A tightly packed float accessor of `type` over `values`.
  int AddFloats(const std::vector<float>& values, const std::string& type);
  // A SCALAR unsigned-int (5125) accessor over `indices`.
  int AddIndices(const std::vector<std::uint32_t>& indices);

  // Raw JSON of further top-level members, e.g. members["nodes"] = "[...]".
  std::map<std::string, std::string> members;
  std::string version = "2.0";  // the asset's version; "" writes no "asset"

  // The document with buffer 0 given by `bufferJson` (a JSON object text, or
  // "" for no "buffers" member when nothing was added).
  std::string Json(const std::string& bufferJson) const;
  // .gltf with the binary buffer as a base64 data URI.
  std::string GltfWithDataUri() const;
  // .gltf with the binary buffer in a file `uri` beside it (write Binary()).
  std::string GltfWithFile(const std::string& uri) const;
  // .glb: a JSON chunk and the binary buffer as a BIN chunk.
  GltfBytes Glb() const;

  const GltfBytes& Binary() const { return bin_; }

 private:
  GltfBytes bin_;
  std::vector<std::string> views_;
  std::vector<std::string> accessors_;
};

// A .glb image from explicit chunks (type, data); each chunk's length field is
// `lengths[i]` when given, else the data's size. Data is padded to 4 bytes.
GltfBytes GlbFromChunks(const std::vector<std::pair<std::uint32_t, GltfBytes>>& chunks,
                        const std::vector<std::uint32_t>& lengths = {});
inline constexpr std::uint32_t kGlbJson = 0x4E4F534A;
inline constexpr std::uint32_t kGlbBin = 0x004E4942;

// A .glb of a unit box (24 vertices with normals, 36 indices) centred on the
// origin, with one material of this base colour factor and no texture.
GltfBytes ColouredBoxGlb(float r, float g, float b);

GltfBytes ToGltfBytes(const std::string& text);
std::string Base64(std::span<const std::uint8_t> bytes);

// Little-endian bytes of values, for views of any component type.
template <class T>
GltfBytes LeBytes(const std::vector<T>& values) {
  GltfBytes out(values.size() * sizeof(T));
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto v = values[i];
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    for (std::size_t b = 0; b < sizeof(T); ++b) out[i * sizeof(T) + b] = p[b];  // little-endian host
  }
  return out;
}

}  // namespace hv::test
