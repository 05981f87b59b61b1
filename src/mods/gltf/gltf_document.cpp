// The container, the document, buffers, views and accessors, and the order
// of the import's steps.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "mods/gltf/gltf_import.h"
#include "mods/gltf/gltf_numbers.h"
#include "mods/modset/mod_json.h"
#include "mods/modset/overrides.h"

namespace hv::mods {
namespace {

// The values are in the byte order U32At produces: the first byte in the file is the lowest, so
// the "g" (0x67) stands last.
constexpr std::uint32_t kGlbMagic = 0x46546C67;   // "glTF"
constexpr std::uint32_t kChunkJson = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kChunkBin = 0x004E4942;   // "BIN\0"

// Reads four bytes, lowest first, at any alignment. There is no bounds check: the caller must know
// that at + 4 is within the span.
std::uint32_t U32At(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDataUri(std::string_view uri) { return uri.size() > 4 && uri.starts_with("data:"); }

// Returns 0 for any other type, matrices of other sizes included, and ReadAccessor refuses the
// accessor on that.
int ComponentCount(std::string_view type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  if (type == "MAT4") return 16;
  return 0;
}

// The 0 for unknown types matters: ReadComponent takes everything it has no case for as a 4-byte
// float, so ReadAccessor must turn such types away first.
int ComponentSize(std::uint64_t componentType) {
  switch (componentType) {
    case 5120:
    case 5121: return 1;
    case 5122:
    case 5123: return 2;
    case 5125:
    case 5126: return 4;
    default: return 0;
  }
}

// Makes one component a float. Normalized unsigned values map to 0..1 and signed ones to -1..1;
// the clamp is for the lowest signed value, as -128 / 127 would be about -1.008. 32-bit integers
// and floats ignore `normalized`.
float ReadComponent(const std::uint8_t* p, std::uint64_t type, bool normalized) {
  switch (type) {
    case 5120: {
      const auto v = static_cast<std::int8_t>(p[0]);
      return normalized ? std::max(v / 127.0f, -1.0f) : static_cast<float>(v);
    }
    case 5121: return normalized ? p[0] / 255.0f : static_cast<float>(p[0]);
    case 5122: {
      const auto v = static_cast<std::int16_t>(p[0] | p[1] << 8);
      return normalized ? std::max(v / 32767.0f, -1.0f) : static_cast<float>(v);
    }
    case 5123: {
      const auto v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
      return normalized ? v / 65535.0f : static_cast<float>(v);
    }
    case 5125: {
      const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                              static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
      // A float holds whole numbers exactly up to 2^24; larger values may be rounded.
      return static_cast<float>(v);
    }
    default: {
      float f;
      std::memcpy(&f, p, 4);  // little-endian host
      return f;
    }
  }
}

}  // namespace

// Accepts the standard and the URL alphabet. Six bits are added per character and a byte is taken
// out once eight are pending. For "TQ==", T is 19 and Q is 16, so bits becomes 19 * 64 + 16 = 1232
// with 12 pending; 1232 >> 4 gives 77, "M", and the last 4 bits are dropped.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int pending = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+' || c == '-') {
      v = 62;
    } else if (c == '/' || c == '_') {
      v = 63;
    } else if (c == '\n' || c == '\r' || c == '=') {
      // Line breaks and padding are skipped wherever they stand, so the padding may also be
      // absent.
      continue;
    } else {
      return std::nullopt;
    }
    // At most 12 low bits are still needed at this point, so the mask only discards bits already
    // written out.
    bits = (bits << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> pending));
    }
  }
  return out;
}

// Turns "a%20b" into "a b". A percent sign with fewer than two characters after it is kept as it
// is; one whose first following character is no hex digit makes the whole text fail.
std::optional<std::string> DecodeUriPercent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 2 >= text.size()) {
      out += text[i];
      continue;
    }
    const int hi = HexValue(text[i + 1]);
    if (hi < 0) return std::nullopt;
    const int lo = HexValue(text[i + 2]);
    out += static_cast<char>(lo < 0 ? hi : hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Only a dot in the last path part counts: "a/b.gltf" becomes "a/b", while "a.b/c" stays whole
// because its dot comes before the slash.
std::string StripExtension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(path);
  return std::string(path.substr(0, dot));
}

// The reference may be null. It is kept as a pointer, so it has to outlive this object.
GltfImport::GltfImport(std::string modelPath, const FmdlModel* reference, std::string nodeFilter, std::int32_t mod)
    : modelPath_(std::move(modelPath)), reference_(reference), nodeFilter_(std::move(nodeFilter)), mod_(mod) {
  textureNames_.max_load_factor(1.0f);
  textureNames_.rehash(8);
}

// Finds the JSON text, and in a .glb also the binary chunk. Input without the .glb magic is passed
// on whole as JSON. Nothing is copied: `json` and dataChunk_ point into `bytes`, which must stay
// alive while buffers are read.
bool GltfImport::ReadContainer(std::span<const std::uint8_t> bytes, std::string_view& json, std::string& error) {
  json = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (bytes.size() < 12 || U32At(bytes, 0) != kGlbMagic) return true;
  if (bytes.size() < 20) {
    error = "the .glb has no JSON chunk";
    return false;
  }
  // Clears the view of the whole file set above, so that an empty `json` after the loop means no
  // JSON chunk was found.
  json = {};
  const std::uint64_t size = bytes.size();
  // Chunks start after the 12-byte header. `at` stays below `size`, so the unsigned subtraction
  // cannot wrap.
  for (std::uint64_t at = 12; size - at >= 8;) {
    const std::uint64_t length = U32At(bytes, at);
    const std::uint32_t type = U32At(bytes, at + 4);
    // Comparing with what remains after the 8-byte chunk header refuses a bad length before
    // subspan is called with it.
    if (length > size - at - 8) {
      error = "the .glb is cut short";
      return false;
    }
    const auto data = bytes.subspan(at + 8, length);
    // The first binary chunk that is not empty is kept, whereas a later JSON chunk replaces an
    // earlier one.
    if (type == kChunkBin && dataChunk_.empty()) dataChunk_ = data;
    if (type == kChunkJson) json = std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
    // Chunks start at multiples of 4: one at 12 with 5 bytes of data ends at 25, so the next is
    // looked for at 28. Rounding up can pass the end of the file when the last chunk is unpadded,
    // which ends the loop.
    const std::uint64_t next = (at + 8 + length + 3) & ~std::uint64_t{3};
    if (next >= size) break;
    at = next;
  }
  if (json.empty()) {
    error = "the .glb has no JSON chunk";
    return false;
  }
  return true;
}

// Gets a buffer's or image's bytes from the URI itself or from a path relative to the model's
// folder. Embedded data must be marked as base64; other data URIs give nothing.
std::optional<std::vector<std::uint8_t>> GltfImport::LoadUri(std::string_view uri) const {
  if (IsDataUri(uri)) {
    // The search starts at 5, just past "data:". The text between there and the comma describes
    // the data, and the rest is the data.
    const std::size_t comma = uri.find(',', 5);
    if (comma == std::string_view::npos) return std::nullopt;
    if (uri.substr(5, comma - 5).find(";base64") == std::string_view::npos) return std::nullopt;
    return DecodeBase64(uri.substr(comma + 1));
  }
  const auto decoded = DecodeUriPercent(uri);
  if (!decoded) return std::nullopt;
  // The slash stays in the folder, so "a/b/x.gltf" gives "a/b/" and a model path without a slash
  // gives no folder at all.
  const std::size_t slash = modelPath_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : modelPath_.substr(0, slash + 1);
  // The model's own mod first: another mod's file of the same name (exporters
  // name them alike: scene.bin, textures/Material_baseColor.png) belongs to
  // that mod's model.
  return FindModOverride(mod_, folder + *decoded);
}

// Fills buffers_ with one span per listed buffer, in list order, because buffer views refer to
// buffers by index. The spans own nothing: they point into bufferImages_ or into the .glb's binary
// chunk. The first buffer without data ends the import.
bool GltfImport::LoadBuffers(std::string& error) {
  const json::Value* list = ArrayMember(root_, "buffers");
  if (list == nullptr) return true;
  // Buffers that name the same bytes share one image: a file is read once
  // however many buffers name it. Files are told apart by the key the
  // override look-up finds them under (case, "\\" against "/", empty and "."
  // parts aside), so "x.bin", "./x.bin" and ".//X.bin" are one file. Such a
  // key never begins with "/": embedded data and paths without a key are
  // kept apart from it behind one.
  const std::size_t slash = modelPath_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : modelPath_.substr(0, slash + 1);
  std::unordered_map<std::string, std::size_t> imageOf;
  // There is at most one image per buffer, so with this room reserved the images are not moved
  // while spans point into them.
  bufferImages_.reserve(list->array.size());
  for (std::size_t i = 0; i < list->array.size(); ++i) {
    const std::string uri = list->array[i].String("uri", "");
    if (!uri.empty()) {
      std::string key = "/" + uri;
      if (!IsDataUri(uri)) {
        if (const auto decoded = DecodeUriPercent(uri)) {
          const std::string path = folder + *decoded;
          key = OverrideKey(path);
          if (key.empty()) key = "//" + ToLowerAscii(path);
        }
      }
      if (const auto known = imageOf.find(key); known != imageOf.end()) {
        buffers_.emplace_back(bufferImages_[known->second]);
        continue;
      }
      auto bytes = LoadUri(uri);
      if (!bytes) {
        error = fmt::format("buffer {} ({}) was not found beside the model", i, IsDataUri(uri) ? "embedded" : uri);
        return false;
      }
      // The size before the push_back is the index the new image is about to get, so this must
      // come first.
      imageOf.emplace(std::move(key), bufferImages_.size());
      bufferImages_.push_back(std::move(*bytes));
      buffers_.emplace_back(bufferImages_.back());
    } else if (!dataChunk_.empty()) {
      buffers_.push_back(dataChunk_);
    } else {
      error = fmt::format("buffer {} has no data", i);
      return false;
    }
  }
  return true;
}

// Returns the bytes of a view, or nothing when any part of it lies outside its buffer. Each limit
// builds on the value checked before it: in a 100-byte buffer, an offset of 40 leaves a length of
// at most 60, so the final subspan stays inside.
std::optional<std::span<const std::uint8_t>> GltfImport::BufferView(std::size_t view, std::uint32_t* stride) const {
  const json::Value* v = Item(root_, "bufferViews", static_cast<double>(view));
  // Without buffers, size() - 1 below would wrap to a huge limit.
  if (v == nullptr || buffers_.empty()) return std::nullopt;
  const auto buffer = WholeNumber(v->Number("buffer", -1), buffers_.size() - 1);
  if (!buffer) return std::nullopt;
  const std::span<const std::uint8_t> bytes = buffers_[*buffer];
  const auto offset = WholeNumber(v->Number("byteOffset", 0), bytes.size());
  if (!offset) return std::nullopt;
  const auto length = WholeNumber(v->Number("byteLength", 0), bytes.size() - *offset);
  if (!length) return std::nullopt;
  // Callers that need only the bytes pass null. A stride of 0 means the elements are packed, which
  // ReadAccessor resolves.
  if (stride != nullptr) {
    // A stride beyond the view's length can hold at most one element; any
    // larger number is as good as that length for the bounds test.
    const auto s = WholeNumber(v->Number("byteStride", 0), 0xFFFFFFFFu);
    if (!s) return std::nullopt;
    *stride = static_cast<std::uint32_t>(*s);
  }
  return bytes.subspan(*offset, *length);
}

// Gives the element count from the JSON alone, without checking that the data behind it exists.
std::optional<std::uint64_t> GltfImport::AccessorCount(std::size_t accessor) const {
  const json::Value* a = Item(root_, "accessors", static_cast<double>(accessor));
  if (a == nullptr) return std::nullopt;
  return WholeNumber(a->Number("count", 0), kMaxAccessorElements);
}

// Writes count * components floats to `out` with any stride gaps removed. On failure `out` is left
// as it was, but `components` may already be set.
bool GltfImport::ReadAccessor(std::size_t accessor, std::vector<float>& out, std::uint32_t& components,
                              std::uint64_t maxElements, std::uint32_t minComponents,
                              std::uint32_t maxComponents) const {
  const json::Value* a = Item(root_, "accessors", static_cast<double>(accessor));
  if (a == nullptr) return false;
  // A type the caller cannot use is refused before its values are made: a
  // MAT4 in place of a VEC2 would fill 16 floats per element for nothing.
  const int n = ComponentCount(a->String("type", ""));
  if (n == 0 || static_cast<std::uint32_t>(n) < minComponents || static_cast<std::uint32_t>(n) > maxComponents)
    return false;
  const auto count = WholeNumber(a->Number("count", 0), std::min(maxElements, kMaxAccessorElements));
  const auto type = WholeNumber(a->Number("componentType", 0), 0xFFFF);
  if (!count || !type) return false;
  const int size = ComponentSize(*type);
  if (size == 0) return false;
  const bool normalized = a->Bool("normalized", false);
  components = static_cast<std::uint32_t>(n);
  const std::uint64_t values = *count * static_cast<std::uint64_t>(n);
  // An accessor without a view is all zeros in glTF, so it succeeds without touching any buffer.
  if (a->Find("bufferView") == nullptr) {
    out.assign(values, 0.0f);
    return true;
  }
  std::uint32_t stride = 0;
  const auto viewIndex = WholeNumber(a->Number("bufferView", -1), SIZE_MAX);
  if (!viewIndex) return false;
  const auto view = BufferView(*viewIndex, &stride);
  if (!view) return false;
  // The last element needs only its own size, not a full stride. Ten VEC3 floats at offset 12 with
  // stride 32 need 12 + 12 + 9 * 32 = 312 bytes.
  const std::uint64_t element = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(n);
  const std::uint64_t step = stride == 0 ? element : stride;
  const auto offset = WholeNumber(a->Number("byteOffset", 0), view->size());
  if (!offset) return false;
  // Handled before the bounds test, where *count - 1 would wrap for 0.
  if (*count == 0) {
    out.clear();
    return true;
  }
  // All terms are below 2^33 (offset, stride) or 2^24 (count): no overflow.
  if (element + *offset + (*count - 1) * step > view->size()) return false;
  out.resize(values);
  const std::uint8_t* base = view->data() + *offset;
  float* dst = out.data();
  // Packed floats already have the layout of `out` and are copied in one go; everything else is
  // converted component by component.
  if (*type == 5126 && step == element) {
    std::memcpy(dst, base, values * sizeof(float));
    return true;
  }
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint8_t* p = base + i * step;
    for (int j = 0; j < n; ++j) *dst++ = ReadComponent(p + j * size, *type, normalized);
  }
  return true;
}

// Runs the steps in the order they depend on each other, stopping at the first error. The JSON
// must be parsed before any member is looked up, and the buffers must be loaded before BufferView
// can resolve anything. On failure `out` may be half filled; ImportGltf clears it.
bool GltfImport::Read(std::span<const std::uint8_t> document, FmdlModel& out, std::string& error) {
  std::string_view text;
  if (!ReadContainer(document, text, error)) return false;
  std::string parseError;
  if (!json::Parse(text, root_, &parseError)) {
    error = "the glTF JSON is invalid: " + parseError;
    return false;
  }
  if (root_.kind != json::Kind::Object) {
    error = "the glTF is not a JSON object";
    return false;
  }
  const json::Value* asset = root_.Find("asset");
  if (asset == nullptr || !asset->String("version", "").starts_with('2')) {
    error = "only glTF 2.0 is read";
    return false;
  }
  if (!LoadBuffers(error)) return false;
  ReadMaterials(out);
  // The reference's skeleton and groups are in `out` before ReadSkins and ReadScene run on it.
  if (reference_ != nullptr) {
    out.streamPositions = reference_->streamPositions;
    out.bonePositions = reference_->bonePositions;
    out.boneParents = reference_->boneParents;
    out.boneNames = reference_->boneNames;
    out.boneGroups = reference_->boneGroups;
    out.groupNames = reference_->groupNames;
    out.groups = reference_->groups;
  }
  if (!ReadSkins(out, error)) return false;
  if (!ReadScene(out, error)) return false;
  if (out.submeshes.empty()) {
    error = "the glTF has no triangle meshes";
    return false;
  }
  // The box starts inside out, so the first vertex sets both corners.
  glm::vec3 lo(1e30f), hi(-1e30f);
  for (const Vertex& v : out.vertices) {
    lo = glm::min(lo, v.position);
    hi = glm::max(hi, v.position);
  }
  out.boundsMin = lo;
  out.boundsMax = hi;
  return true;
}

// `out` is emptied at the start and again on failure, so the caller gets a complete model or an
// empty one. `reference` must therefore be a different object from `out`. `error` may be null and
// is written only on failure.
bool ImportGltf(std::span<const std::uint8_t> document, std::string_view modelPath, const FmdlModel* reference,
                FmdlModel& out, std::string* error, std::string_view nodeFilter, std::int32_t mod) {
  out = FmdlModel();
  out.name = std::string(modelPath);
  std::string why;
  bool ok;
  {
    // The parsed JSON and the loaded buffers end with this block, so whatever `out` keeps must be
    // its own copy.
    GltfImport import(std::string(modelPath), reference, std::string(nodeFilter), mod);
    ok = import.Read(document, out, why);
  }
  if (!ok) {
    if (error != nullptr) *error = why;
    out = FmdlModel();
  }
  return ok;
}

}  // namespace hv::mods
