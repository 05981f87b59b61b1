/*
 * Reads the variable-length parts of a node: positioning, state groups, RTPC bindings and curve
 * points. ReadPositioning returns as soon as its flags say the block ends, which leaves the cursor
 * on the next block's first byte. The other readers follow counts, and ReadGraphPoints gets its
 * count from the caller.
 */
#include "audio/banks/positioning.h"

namespace hv::audio {

PositioningParams ReadPositioning(BankCursor& cursor) {
  PositioningParams p;
  const std::uint8_t flags = cursor.ReadU8();
  p.overrideParent = (flags & 0x01) != 0;
  p.secondFlag = (flags & 0x02) != 0;
  if (!p.overrideParent) return p;

  p.has2D = cursor.ReadBool();
  p.has3D = cursor.ReadBool();
  if (p.has2D) p.pannerEnabled = cursor.ReadBool();
  if (!p.has3D) return p;

  p.positioningType = cursor.ReadU32();
  p.attenuationId = cursor.ReadU32();
  p.spatialized = cursor.ReadBool();
  // Only the low two bits decide: 5 & 3 is 1 and ends after one more byte, while 2 goes on to the
  // path fields.
  if ((p.positioningType & 3) == 1) {
    p.dynamic = cursor.ReadBool();
    return p;
  }

  p.pathMode = cursor.ReadU32();
  p.looping = cursor.ReadBool();
  p.transitionTime = cursor.ReadU32();
  p.followOrientation = cursor.ReadBool();

  p.vertices = cursor.ReadList(cursor.ReadU32(), 16, [](BankCursor& c) {
    PathVertex v;
    v.x = c.ReadF32();
    v.y = c.ReadF32();
    v.z = c.ReadF32();
    v.duration = c.ReadS32();
    return v;
  });

  // All path list items come first, then all ranges, one of each per path.
  p.paths = cursor.ReadList(cursor.ReadU32(), 16, [](BankCursor& c) {
    PathListItem item;
    item.firstVertex = c.ReadU32();
    item.vertexCount = c.ReadU32();
    return item;
  });
  // Ranges have no count of their own. The 16 given for the items covers an 8-byte item plus its
  // 8-byte range, so 3 paths take 24 + 24 bytes.
  p.pathRanges = cursor.ReadList(p.paths.size(), 8, [](BankCursor& c) {
    PathRange range;
    range.xRange = c.ReadF32();
    range.yRange = c.ReadF32();
    return range;
  });
  return p;
}

std::vector<StateGroupRef> ReadStateGroups(BankCursor& cursor) {
  // A group without states takes 7 bytes: id 4, sync type 1, state count 2.
  return cursor.ReadList(cursor.ReadU32(), 7, [](BankCursor& c) {
    StateGroupRef group;
    group.groupId = c.ReadU32();
    group.syncType = c.ReadU8();
    group.states = c.ReadList(c.ReadU16(), 8, [](BankCursor& s) {
      StateRef state;
      state.stateId = s.ReadU32();
      state.stateObjectId = s.ReadU32();
      return state;
    });
    return group;
  });
}

std::vector<RtpcBinding> ReadRtpcs(BankCursor& cursor) {
  // A binding without points takes 15 bytes: three ids 12, scaling 1, point count 2.
  return cursor.ReadList(cursor.ReadU16(), 15, [](BankCursor& c) {
    RtpcBinding b;
    b.gameParameterId = c.ReadU32();
    b.parameterId = c.ReadU32();
    b.curveId = c.ReadU32();
    b.scaling = c.ReadU8();
    b.points = ReadGraphPoints(c, c.ReadU16());
    return b;
  });
}

std::vector<GraphPoint> ReadGraphPoints(BankCursor& cursor, std::uint32_t count) {
  return cursor.ReadList(count, 12, [](BankCursor& c) {
    GraphPoint pt;
    pt.x = c.ReadF32();
    pt.y = c.ReadF32();
    pt.interpolation = c.ReadU32();
    return pt;
  });
}

}  // namespace hv::audio
