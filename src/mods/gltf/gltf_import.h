// glTF 2.0 import: a mod's .gltf text or .glb container into the game's model
// record (FmdlModel), the same record the FMDL reader gives.
//
// .glb layout (little-endian):
//   0  u32 magic "glTF"   4  u32 version (not read)   8  u32 length (not read)
//   12 chunks: u32 length, u32 type ("JSON" or "BIN\0"), data, padded to 4
// The last JSON chunk is the document; the first BIN chunk of non-zero size is
// the data every buffer without a uri uses. Anything not starting with the
// magic is the JSON text itself.
//
// Read, in order: container, JSON, "asset" version "2...", buffers (the data
// chunk, base64 data URIs, or files beside the model found only through the
// mods' overrides and the run-time registry, the model's own mod's files
// first, never the game's own files),
// materials with generated textures, the reference model's skeleton and
// groups, and skins mapped to that skeleton's bones by name.
//
// Not read: sparse accessors, samplers, texture coordinates sets other than
// the first, animations, cameras, extensions.
//
// Limits and checks: every number used as an index, count, offset, length or
// stride must be finite and in range before it becomes an integer (otherwise
// it counts as out of range); sizes are computed in 64 bits before anything
// is allocated; an accessor holds at most 2^24 elements (indices arrive as
// floats, exact only up to 16777216); a whole model holds at most 4,194,304
// vertices and indices together (kMaxModelElements), counted before an
// accessor is expanded, so what an import allocates is bounded whatever the
// accessors' counts and strides claim. A file named by several buffers is read
// once. Chunk offsets are 64-bit and checked against the size.
//
// Threads: an import runs on its caller's thread; it shares only the mods'
// run-time registry (which has its own lock) and the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "core/json.h"
#include "formats/model/mesh_data.h"

namespace hv::mods {

// Most elements one accessor may hold.
inline constexpr std::uint64_t kMaxAccessorElements = std::uint64_t{1} << 24;
// Most vertices and indices, together, of one imported model.
inline constexpr std::uint64_t kMaxModelElements = std::uint64_t{1} << 22;

// The context of one import. The document bytes belong to the caller and must
// live until the import ends. `mod` is the position in the current mod set of
// the mod whose file the document is, whose own files its uris name first;
// -1 when it is no mod's file.
class GltfImport {
 public:
  GltfImport(std::string modelPath, const FmdlModel* reference, std::string nodeFilter, std::int32_t mod = -1);

  // The whole import into `out`. False with the reason in `error`; `out` then
  // holds what was filled so far (ImportGltf empties it).
  bool Read(std::span<const std::uint8_t> document, FmdlModel& out, std::string& error);

  // The bytes a buffer's or image's "uri" names (a file beside the model: the
  // model's own mod's file first, then FindOverride); no value when they
  // cannot be had.
  std::optional<std::vector<std::uint8_t>> LoadUri(std::string_view uri) const;
  // A buffer view's bytes and, when `stride` is not null, its byteStride.
  std::optional<std::span<const std::uint8_t>> BufferView(std::size_t view, std::uint32_t* stride) const;
  // An accessor's elements as floats, element after element; false when it
  // does not resolve, holds more than `maxElements` elements or has fewer
  // than `minComponents` or more than `maxComponents` components per element
  // (both checked before anything is allocated).
  bool ReadAccessor(std::size_t accessor, std::vector<float>& out, std::uint32_t& components,
                    std::uint64_t maxElements = kMaxAccessorElements, std::uint32_t minComponents = 1,
                    std::uint32_t maxComponents = 16) const;
  // An accessor's element count; no value when it has none in range.
  std::optional<std::uint64_t> AccessorCount(std::size_t accessor) const;

  // The texture path of glTF texture `texture` used with `suffix` ("srgb",
  // "nrm", "srm"), its image registered as "<path>.png"; "" when there is
  // none (a missing image is reported once).
  std::string ImageTexture(double texture, std::string_view suffix);
  // The texture path of a one-pixel PNG of this colour, registered as
  // "<path>.png"; equal colours (to four decimals) share one.
  std::string ColourTexture(float r, float g, float b, float a);

  // The joint maps of the skins, in skin order: game bone per joint.
  const std::vector<std::vector<std::uint32_t>>& JointMaps() const { return jointMaps_; }
  const std::vector<bool>& AlphaMaskFlags() const { return alphaMask_; }
  const std::vector<bool>& DoubleSidedFlags() const { return doubleSided_; }

 private:
  bool ReadContainer(std::span<const std::uint8_t> bytes, std::string_view& json, std::string& error);
  bool LoadBuffers(std::string& error);
  void ReadMaterials(FmdlModel& out);
  bool ReadSkins(FmdlModel& out, std::string& error);
  bool ReadScene(FmdlModel& out, std::string& error);
  bool VisitNode(std::size_t index, const glm::mat4& parent, FmdlModel& out, std::string& error, int depth,
                 bool include);
  bool BuildMesh(double mesh, const glm::mat4& transform, long long skin, const std::string& nodeName,
                 FmdlModel& out, std::string& error);

  std::string modelPath_;
  const FmdlModel* reference_ = nullptr;
  std::string nodeFilter_;
  std::int32_t mod_ = -1;
  json::Value root_;
  std::span<const std::uint8_t> dataChunk_;
  std::vector<std::vector<std::uint8_t>> bufferImages_;
  std::vector<std::span<const std::uint8_t>> buffers_;
  std::unordered_map<std::string, std::string> textureNames_;
  std::vector<bool> alphaMask_;
  std::vector<bool> doubleSided_;
  std::vector<std::vector<std::uint32_t>> jointMaps_;
  std::vector<std::string> groupNames_;
  const json::Value* nodeExtras_ = nullptr;
  std::vector<bool> visited_;  // nodes form trees: a node reached twice is skipped
  std::uint64_t elementsLeft_ = kMaxModelElements;  // vertices and indices the model may still take
};

// Imports a glTF document into `out` (emptied first, then named `modelPath`).
// `reference` is the game model it replaces (its skeleton and groups are
// taken over), or null. On failure `out` is empty again and `error`, when not
// null, holds the reason. `mod` is the document's own mod in the current set
// (see GltfImport), -1 for none.
bool ImportGltf(std::span<const std::uint8_t> document, std::string_view modelPath, const FmdlModel* reference,
                FmdlModel& out, std::string* error, std::string_view nodeFilter = {}, std::int32_t mod = -1);

// Whether a texture path is one of the one-pixel colour textures that
// ColourTexture makes for a material without an image ("<stem>_gltf_colour<n>_srgb").
bool IsColourTexture(std::string_view texturePath);

// Base64 in both alphabets ("+/" and "-_"); line breaks and "=" are skipped
// anywhere; any other byte gives no value. Trailing bits short of a byte are
// dropped.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);
// "%" and two characters become the byte of the hex number those characters
// begin with ("%41" "A", "%4g" the byte 4). No value when neither begins with
// a hex digit ("%zz"). Other text, and a "%" too near the end, is copied.
std::optional<std::string> DecodeUriPercent(std::string_view text);
// The path without the extension of its last "/"-separated part.
std::string StripExtension(std::string_view path);

// Appends one PNG chunk: big-endian length, the type, the data, CRC-32.
void AppendPngChunk(std::vector<std::uint8_t>& png, std::string_view type, std::span<const std::uint8_t> data);
// The 73-byte PNG of one RGBA pixel (8 bits each, stored zlib block).
std::vector<std::uint8_t> OnePixelPng(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

}  // namespace hv::mods
