// The variable-length blocks of a hierarchy node's parameters: positioning,
// state groups and game-parameter (RTPC) bindings, and the curve points that
// these and other bank records share.
//
// Layouts (little-endian, no padding):
//   positioning:
//     u8 flags                bit 0 override (else the block ends here),
//                             bit 1 kept as read, other bits ignored
//     u8 2D available, u8 3D available
//     u8 panner enabled       only when 2D is available
//     -- the block ends here unless 3D is available --
//     u32 positioning type, u32 attenuation id, u8 spatialised
//     type & 3 == 1 (game-defined): u8 dynamic, end of block
//     otherwise (automation path):
//       u32 path mode, u8 looping, u32 transition time (ms), u8 follow orientation
//       u32 vertex count V, V x {f32 x, f32 y, f32 z, s32 duration ms}
//       u32 path count P, P x {u32 first vertex, u32 vertex count},
//                         P x {f32 x range, f32 y range}
//   state groups: u32 count, then per group u32 group id, u8 sync type,
//                 u16 state count, that many {u32 state id, u32 State object id}
//   RTPC bindings: u16 count, then per binding u32 game parameter id,
//                  u32 parameter id, u32 curve id, u8 scaling, u16 point count,
//                  that many graph points
//   graph point: f32 x, f32 y, u32 interpolation (curve shape 0 to 9)
//
// Every reader throws BankError at the first field that does not fit; the
// record it was building is dropped with it. Nothing is validated beyond
// that: ids, modes and shapes are kept as read for the audio engine.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/banks/bank_cursor.h"
#include "audio/media/curves.h"  // GraphPoint

namespace hv::audio {

struct PathVertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  std::int32_t duration = 0;  // milliseconds
};

// One path of the automation play list: a run of vertices.
struct PathListItem {
  std::uint32_t firstVertex = 0;
  std::uint32_t vertexCount = 0;
};

struct PathRange {
  float xRange = 0.0f;
  float yRange = 0.0f;
};

// Fields not present in the file keep these defaults.
struct PositioningParams {
  bool overrideParent = false;  // flags bit 0: without it the parent's positioning applies
  bool secondFlag = false;      // flags bit 1, kept as read
  bool has2D = false;
  bool has3D = false;
  bool pannerEnabled = false;         // 2D only
  std::uint32_t positioningType = 0;  // 3D only; low two bits 1 = game-defined, else a path
  std::uint32_t attenuationId = 0;
  bool spatialized = false;
  bool dynamic = false;  // game-defined positioning only
  // Automation path only.
  std::uint32_t pathMode = 0;
  bool looping = false;
  std::uint32_t transitionTime = 0;  // milliseconds
  bool followOrientation = false;
  std::vector<PathVertex> vertices;
  std::vector<PathListItem> paths;
  std::vector<PathRange> pathRanges;  // one per path, in the order of `paths`
};

struct StateRef {
  std::uint32_t stateId = 0;
  std::uint32_t stateObjectId = 0;  // the State object holding the values for that state
};

struct StateGroupRef {
  std::uint32_t groupId = 0;
  std::uint8_t syncType = 0;  // when a state change takes effect, kept as read
  std::vector<StateRef> states;
};

struct RtpcBinding {
  std::uint32_t gameParameterId = 0;
  std::uint32_t parameterId = 0;  // which parameter of the node it drives
  std::uint32_t curveId = 0;
  std::uint8_t scaling = 0;
  std::vector<GraphPoint> points;
};

PositioningParams ReadPositioning(BankCursor& cursor);
std::vector<StateGroupRef> ReadStateGroups(BankCursor& cursor);
std::vector<RtpcBinding> ReadRtpcs(BankCursor& cursor);
// Exactly `count` points; the caller has read the count (u16 or u32 by record).
std::vector<GraphPoint> ReadGraphPoints(BankCursor& cursor, std::uint32_t count);

}  // namespace hv::audio
