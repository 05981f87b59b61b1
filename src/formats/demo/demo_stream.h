// DEMO cutscene stream files: chunks, the node tree, event and key packets,
// and the loaded stream that the cutscene player samples.
//
// Chunk at C (the first at 0, the next at C + size), little-endian:
//   +0 tag "DEMO", "SND ", "END ", "SYS " (others are listed and skipped)
//   +4 u32 size, header included (0 ends the walk; below 8 or past the end
//      of the file is an error)
//   +8 f64 time in seconds (when size >= 16 and the tag is not "SYS ")
// A "DEMO" chunk of at least 32 bytes carries a packet of type u32 at C+16:
//   1 header: the node tree starts at C+32 (only the first header counts)
//   2 events: an event packet at C+28, read within the chunk
//   0 keys:   +20 u32 flags (bit 1 per-slot flag words, bit 2 offset vector)
//             +24 u32 start frame, +28 u32 frame count, +32 u32 slot count n,
//             +36, +40 two kept words, +44 n u32 key offsets from C+16 (0 =
//             none), then 3 f32 offset vector (flag bit 2), then n u16 slot
//             flags (flag bit 1: bit 0 single key, 1 inactive, 2 add the
//             offset vector, 3 no keys)
// A key packet whose offset table overruns its chunk is skipped; a key packet
// without its own offset vector inherits the previous packet's.
//
// Event times become frames at 60000/1001 per second (rounded; a NaN time
// drops its packet, huge times clamp to the i32 range). Key runs of every
// channel slot are decoded once, at load, into one curve per slot, with no
// more keys than the file's size allows.
//
// A loaded stream is not changed afterwards and may be sampled from several
// threads. Its ordered event list points into its own packets: a stream can
// be moved but not copied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/demo/event_block.h"
#include "formats/demo/node_tree.h"
#include "formats/demo/track_keys.h"

namespace hv {

inline constexpr double kDemoFramesPerSecond = 60000.0 / 1001.0;

// Time in seconds to a cutscene frame: rounded to the nearest frame and
// clamped to the i32 range; false for NaN.
bool DemoTimeToFrame(double seconds, std::int32_t& frame);

struct DemoChunk {
  std::uint32_t tag = 0;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  double time = 0.0;
};

struct DemoKeyPacket {
  double time = 0.0;
  std::uint32_t flags = 0;
  std::uint32_t startFrame = 0;
  std::uint32_t frameCount = 0;
  std::uint32_t slotCount = 0;
  std::uint32_t kept[2] = {};
  std::vector<std::uint32_t> keyOffsets;
  bool hasOwnOffset = false;
  glm::vec3 ownOffset{0.0f};
  bool hasOffset = false;
  glm::vec3 offset{0.0f};
  std::vector<std::uint16_t> slotFlags;
  std::uint64_t payloadStart = 0;
  std::uint64_t chunkEnd = 0;
};

struct DemoEventPacket {
  double time = 0.0;
  std::int32_t frame = 0;
  std::uint32_t id = 0;
  std::vector<DemoEvent> events;
};

struct DemoSlot {
  std::uint16_t slot = 0;
  std::uint8_t keyType = 0;
  std::uint8_t bits = 0;
  std::uint32_t groupId = 0;
  std::uint8_t groupFlag = 0;
  std::int32_t track = -1;
  bool present = false;
};

struct DemoTrackGroup {
  std::uint32_t groupId = 0;
  std::uint8_t groupFlag = 0;
  std::vector<std::uint16_t> slots;
  std::int32_t firstRotationSlot = -1;
  std::int32_t firstOtherSlot = -1;
};

enum DemoTrackKind : std::uint8_t {
  kTrackCameraMove = 0,   // "MOVE" under "CAMERA"
  kTrackCameraParam = 1,  // "CameraParam"
  kTrackSiFrame = 2,      // "SI Frame"
  kTrackLocatorMove = 3,  // "MOVE" under "LOCATOR"
  kTrackMotionMove = 4,   // "MOVE" under "MOTION"
  kTrackSkel = 5,         // "SKEL"
  kTrackMtp = 6,          // "MTP"
  kTrackMotion = 7,       // "MOTION" without a target name
  kTrackOther = 8,
};

struct DemoTrack {
  std::uint8_t kind = kTrackOther;
  std::string name;
  std::uint64_t nodeIndex = 0;
  std::vector<DemoTrackGroup> groups;
};

struct DemoStreamFile {
  std::vector<std::uint8_t> bytes;
  std::vector<DemoChunk> chunks;
  std::vector<game::DemoNode> nodes;
  std::vector<DemoKeyPacket> keyPackets;
  std::vector<DemoEventPacket> eventPackets;
  std::vector<DemoSlot> slots;
  std::vector<DemoTrack> tracks;
  std::uint32_t firstEndFrame = 0;
  std::uint32_t lastFrame = 0;
  std::uint32_t endCount = 0;
  double endTime = 0.0;
  std::uint32_t soundChunkCount = 0;

  // Parses a whole file. Errors: "chunk at {:#x} has bad size {:#x}",
  // "no DEMO header packet", "bad node tree"; the lists then hold what was
  // read.
  bool Parse(std::vector<std::uint8_t> file, std::string* error = nullptr);

  // The first track of `kind` named `name` (any name when empty), or -1.
  std::int32_t FindTrack(std::uint8_t kind, std::string_view name) const;

  // Builds the slot table and the tracks from the node tree.
  void BuildTracks();
};

class DemoStream {
 public:
  DemoStream() = default;
  DemoStream(DemoStream&&) = default;
  DemoStream& operator=(DemoStream&&) = default;
  DemoStream(const DemoStream&) = delete;
  DemoStream& operator=(const DemoStream&) = delete;

  DemoStreamFile file;
  std::vector<DemoCurve> curves;  // one per slot-table entry
  std::vector<const DemoEvent*> orderedEvents;
  std::vector<std::uint8_t> audio;
  std::uint32_t frameLimit = 0;
  bool hasCamera = false;
  std::int32_t cameraTrack = -1;
  std::int32_t cameraParamTrack = -1;

  // Extracts the audio, parses the file and decodes every channel's keys.
  // The parse errors of DemoStreamFile::Parse, and "too many keys for a
  // {}-byte file" when key runs share bytes beyond what the file can hold.
  // The audio stays as extracted even when parsing fails.
  bool Load(std::vector<std::uint8_t> file, std::string* error = nullptr);

  // Decodes the keys of slot `slot` from every key packet that starts at or
  // before `limit` into `out`. False for a slot outside the table or absent.
  bool BuildCurve(std::int32_t slot, std::uint32_t limit, DemoCurve& out) const;

  bool SampleCurve(std::int32_t slot, double time, glm::vec4& out) const;

  // SampleCurve for a pose value (a rotation or translation of a track or a
  // bone): a sample with a NaN or infinite component fails too, and `out`
  // is written only when the sample works.
  bool SamplePoseCurve(std::int32_t slot, double time, glm::vec4& out) const;

  // Samples the first group of a track with SamplePoseCurve: its first
  // rotation slot into `rotation` (written only when that sample works) and
  // its first other slot into `translation`. True when the translation was
  // sampled, else the result of the rotation sample; false for a bad track or
  // one without groups.
  bool SampleTrackPose(std::int32_t track, double time, glm::vec4& rotation, glm::vec3& translation) const;

  // Events of the packets before the first end, without start-flagged ones,
  // stably sorted by the start of their first section (-1 without sections).
  std::vector<const DemoEvent*> EventsInOrder() const;

  // False only when the key packet covering `frame` marks the track's first
  // slot inactive.
  bool IsTrackActive(std::int32_t track, std::int64_t frame) const;

 private:
  bool BuildCurve(std::int32_t slot, std::uint32_t limit, DemoCurve& out, std::uint64_t* keyBudget) const;
  // Fills `curves`, one per slot-table entry, in one walk over the packets
  // that start at or before `limit`; false when the key budget runs out.
  bool BuildCurves(std::uint32_t limit, std::uint64_t* keyBudget);
  // Appends the segment (and keys) of packet `packet` for slot `s`, which the
  // packet's offset table holds.
  bool AppendSegment(const DemoKeyPacket& packet, std::uint32_t s, DemoCurve& out, std::uint64_t* keyBudget) const;
};

}  // namespace hv
