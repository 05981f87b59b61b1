// Stage geometry files: the collision shape of one stage model as a flat list
// of triangles with the attribute words that collision, surface-material and
// line-check queries select on.
//
// Layout (little-endian; "rel" offsets are relative to the structure holding
// them; "x16" offsets count 16-byte units; 28-bit fields are sign-extended):
//   header   +0 u32 magic 0x0BFE3516, +4 u32 absolute offset of the first record
//   record   40 bytes: +24 i32 rel block offset (0: none), +32 i32 rel next record
//            (only the first two records of the chain are read: blocks 0 and 1)
//   block    +12 i32 rel entry table S, +16 u32 region size (ends at E)
//   entries  32 bytes each from S: +0 u8 0 = node entry with +16 u32 rel node;
//            a non-zero byte ends the table and opens the material table:
//            +32 u8 count of 12-byte items to skip, then 12-byte items whose
//            first u32 is a material id, up to the first id 0
//   node     32-byte header: +0 u32 H (bits 0-3 kind: 4 inner, 2 leaf; leaf:
//            bits 4-23 attribute, attribute bit 15 = external positions,
//            bits 24-31 face count), +4 x16 sibling, +12 x16 first child,
//            +16 u64 leaf flags, +28 x16 vertex block; faces follow at +32,
//            10 bytes each: u16 i0, i1, i2, i3, attribute
//   vertex block  +4 u32 first vertex, +8 i32 add origin, +12 u32 origin index,
//            +16 u64 rel vertex table (16-byte vertices, xyz f32), +24 u32 byte
//            offset of the first position in the external position array
//
// The file is read in place. Every read is bounded: anything that lies past the
// end of the file or before its start reads as 0, a record or node that does
// not fit ends its chain, an entry that does not fit ends its table. Trees are
// read to depth 7. A sibling chain that leads back to an earlier node ends
// after as many nodes as the file has room for, and one file's walk visits at
// most eight times that many nodes, so a hostile file cannot loop or blow up.
// Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace hv {

constexpr std::uint32_t kGeomFileMagic = 0x0BFE3516u;

struct GeomTriangle {
  glm::vec3 a{0.0f}, b{0.0f}, c{0.0f};
  std::uint64_t flags = 0;          // the leaf's flags word
  std::uint8_t block = 0;           // 0: first record, 1: second
  std::uint32_t material = 0;       // material id, 0 for none
  std::uint32_t leafAttribute = 0;  // bits 4-23 of the leaf's header word
  std::uint16_t faceAttribute = 0;
};

// The leaf attribute bit that says the leaf's positions live in the model's
// vertex buffer, not in the file.
constexpr std::uint32_t kGeomExternalPositions = 1u << 15;

// The low 28 bits of `word` sign-extended from bit 27; the top four bits are
// ignored.
constexpr std::int32_t SignExtend28(std::uint32_t word) {
  const std::uint32_t low = word & 0x0FFFFFFFu;
  return (low & 0x08000000u) != 0 ? static_cast<std::int32_t>(low | 0xF0000000u)
                                  : static_cast<std::int32_t>(low);
}

// Appends the triangles of the file to `out` (never clears it). `positions`
// holds `positionCount` xyz triples (the model's vertex positions), or nothing.
// Returns false, appending nothing, when the magic is wrong; true otherwise,
// also for a file without records. Sets *needsPositions (when given) to true
// when a leaf with external positions and a material was met while no
// positions were given; never sets it to false.
bool ReadGeomFile(const std::uint8_t* data, std::size_t size, const float* positions,
                  std::size_t positionCount, std::vector<GeomTriangle>& out,
                  bool* needsPositions = nullptr);

}  // namespace hv
