/*
 * Builds demo streams chunk by chunk in memory and checks what DemoStreamFile::Parse,
 * DemoStream::Load and ReadSoundStream make of them. FullTree() fixes the slot numbers that most
 * streams here share, and a key run's place in a packet's list is the slot it feeds. Parsing
 * yields nodes, tracks, slots and packets; Load adds the frame limit, the ordered events and one
 * curve per slot, which the sampling calls then read. Sound is gathered from the same bytes on its
 * own, so it can succeed where parsing fails and the reverse.
 */
#include "formats/demo/demo_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/name_hash.h"
#include "formats/demo/sound_stream.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"

namespace {

using namespace hv::test::anim;

// The property that gives a track the name under which FindTrack looks it up.
PropertySpec Target(const std::string& name) {
  return PropertySpec{1, hv::kDemoTargetNameCode, "targetName", 0, 0.0f, name};
}

// Makes a node with a layout of one group, which is what turns it into a track here. Each channel
// lists its slot, key type and bit width, in that order.
NodeSpec Track(const std::string& cls, std::vector<ChannelSpec> channels, std::uint32_t groupId = 1) {
  NodeSpec n(cls);
  n.hasLayout = true;
  n.groups = {GroupSpec{groupId, 0, std::move(channels)}};
  return n;
}

// A tree with one track of every kind. Slots:
//   0 camera rotation (type 0, 12 bits), 1 camera translation (type 3, 32 bits)
//   2 camera parameter, 3 locator move, 4 motion move, 5 skeleton, 6 MTP,
//   7 untargeted motion, 8 SI frame, 9 other node, 10 move without ancestor
std::vector<NodeSpec> FullTree() {
  NodeSpec camera("CAMERA");
  camera.children = {Track("MOVE", {ChannelSpec{0, 0, 12}, ChannelSpec{1, 3, 32}}),
                     Track("CameraParam", {ChannelSpec{2, 1, 16}})};
  NodeSpec locator("LOCATOR");
  // The name sits on the move node itself, not on the enclosing "LOCATOR".
  NodeSpec locatorMove = Track("MOVE", {ChannelSpec{3, 3, 32}});
  locatorMove.properties = {Target("Lamp")};
  locator.children = {locatorMove};
  NodeSpec motion("MOTION");
  motion.properties = {Target("Hero")};
  NodeSpec motionMove = Track("MOVE", {ChannelSpec{4, 3, 32}});
  motionMove.properties = {Target("Hero")};
  NodeSpec skeleton = Track("SKEL", {ChannelSpec{5, 5, 16}});
  // A nested "MODEL" between the motion and its move does not hide the motion.
  NodeSpec model("MODEL");
  model.children = {Track("MTP", {ChannelSpec{6, 1, 16}})};
  motion.children = {motionMove, skeleton, model};
  // The last children hang directly below the root. The "MOTION" with its own channels is a track
  // of its own, while "MODEL" and the "MOVE" without a camera, locator or motion above it fall
  // under the "other" kind.
  NodeSpec root("ROOT");
  root.children = {camera, locator, motion, Track("MOTION", {ChannelSpec{7, 4, 16}}),
                   Track("SI Frame", {ChannelSpec{8, 1, 16}}), Track("MODEL", {ChannelSpec{9, 1, 16}}),
                   Track("MOVE", {ChannelSpec{10, 3, 32}})};
  return {root};
}

std::vector<std::uint8_t> StreamWithHeaderOnly() {
  DemoStreamWriter w;
  w.Header(FullTree());
  return w.Take();
}

// Takes the bytes by value so that they can be moved into the parser. The result is returned even
// after a failure, and the error text is copied out whenever a pointer is given, so error tests
// pass expectOk = false.
hv::DemoStreamFile Parse(std::vector<std::uint8_t> bytes, std::string* error = nullptr, bool expectOk = true) {
  hv::DemoStreamFile f;
  std::string e;
  EXPECT_EQ(f.Parse(std::move(bytes), &e), expectOk) << e;
  if (error) *error = e;
  return f;
}

// ---------------------------------------------------------------------------
// Chunk walk and errors

TEST(DemoStreamFile, SizeZeroChunkEndsTheWalk) {
  DemoStreamWriter w;
  w.Header(FullTree());
  w.RawHeader("DEMO", 0);
  // A size of 7 is an error wherever the walk reads it, so the successful parse shows that it
  // stopped at the zero before.
  w.RawHeader("DEMO", 7);  // never reached
  const hv::DemoStreamFile f = Parse(w.Take());
  EXPECT_EQ(f.chunks.size(), 1u);
}

TEST(DemoStreamFile, BadChunkSizes) {
  struct Row {
    std::uint32_t size;
    const char* tag;
  };
  // A chunk header takes 8 bytes, so sizes 7 and 1 cannot even cover it, while 4000 runs past the
  // end of the data.
  for (const Row r : {Row{7, "DEMO"}, Row{1, "SND "}, Row{4000, "END "}}) {
    DemoStreamWriter w;
    w.Header(FullTree());
    // The bad chunk starts where the bytes written so far end, and the message must give that
    // offset in hexadecimal.
    const std::size_t at = w.Bytes().size();
    w.RawHeader(r.tag, r.size);
    std::string error;
    Parse(w.Take(), &error, false);
    EXPECT_EQ(error, fmt::format("chunk at {:#x} has bad size {:#x}", at, r.size));
  }
}

TEST(DemoStreamFile, HeaderErrors) {
  DemoStreamWriter none;
  none.End(2.0);
  std::string error;
  Parse(none.Take(), &error, false);
  EXPECT_EQ(error, "no DEMO header packet");

  NodeSpec deep("SKEL");
  // Each round puts the tree built so far under a new parent, so the leaf ends up below 66 others,
  // which is too deep for the parser.
  for (int i = 0; i < 66; ++i) {
    NodeSpec up("MODEL");
    up.children.push_back(std::move(deep));
    deep = std::move(up);
  }
  DemoStreamWriter bad;
  bad.Header({deep});
  Parse(bad.Take(), &error, false);
  EXPECT_EQ(error, "bad node tree");

  // A header chunk of exactly 32 bytes leaves no room for the tree.
  DemoStreamWriter empty;
  // The chunk header with its time takes 16 bytes and the payload another 16, which makes the 32.
  empty.Chunk("DEMO", 0.0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Parse(empty.Take(), &error, false);
  EXPECT_EQ(error, "bad node tree");
}

TEST(DemoStreamFile, OnlyTheFirstHeaderCountsAndTagsAreListed) {
  DemoStreamWriter w;
  w.Header(FullTree(), 0.25);
  w.Header({NodeSpec("ROOT")});
  w.Chunk("SYS ", 9.0, std::vector<std::uint8_t>(16, 1));
  w.Chunk("XYZW", 4.0, {});
  w.SoundMore({1, 2, 3});
  w.End(12.5);
  const hv::DemoStreamFile f = Parse(w.Take());
  // These are the nodes of FullTree(); had the second header replaced the first, there would be
  // just one.
  EXPECT_EQ(f.nodes.size(), 15u);
  // Two headers, "SYS ", the unknown "XYZW", one sound chunk and the end chunk. Tags the parser
  // does not use are listed as well.
  ASSERT_EQ(f.chunks.size(), 6u);
  EXPECT_EQ(f.chunks[0].time, 0.25);
  EXPECT_EQ(f.chunks[2].time, 0.0);  // "SYS " chunks carry no time
  EXPECT_EQ(f.chunks[3].time, 4.0);
  EXPECT_EQ(f.soundChunkCount, 1u);
  EXPECT_EQ(f.endTime, 12.5);
}

// ---------------------------------------------------------------------------
// Tracks

TEST(DemoStreamFile, TrackKindsFromNamesAndAncestors) {
  const hv::DemoStreamFile f = Parse(StreamWithHeaderOnly());
  struct Row {
    std::uint8_t kind;
    const char* name;
    std::uint16_t slot;
  };
  // Only locator and motion moves are looked up by target here; the skeleton below the "Hero"
  // motion is found with an empty name. The slot shows that the right track was found, since each
  // one feeds its own slot.
  const Row rows[] = {{hv::kTrackCameraMove, "", 0},  {hv::kTrackCameraParam, "", 2}, {hv::kTrackLocatorMove, "Lamp", 3},
                      {hv::kTrackMotionMove, "Hero", 4}, {hv::kTrackSkel, "", 5},       {hv::kTrackMtp, "", 6},
                      {hv::kTrackMotion, "", 7},        {hv::kTrackSiFrame, "", 8}};
  for (const Row& r : rows) {
    const std::int32_t t = f.FindTrack(r.kind, r.name);
    ASSERT_GE(t, 0) << int(r.kind);
    EXPECT_EQ(f.tracks[t].groups[0].slots[0], r.slot) << int(r.kind);
  }
  // "other" tracks: a "MODEL" node and a "MOVE" without ancestor.
  int others = 0;
  // Adds one for each match, as a bool converts to 0 or 1.
  for (const hv::DemoTrack& t : f.tracks) others += t.kind == hv::kTrackOther;
  EXPECT_EQ(others, 2);
  EXPECT_EQ(f.FindTrack(hv::kTrackLocatorMove, "Nobody"), -1);
  EXPECT_EQ(f.tracks.size(), 10u);
}

TEST(DemoStreamFile, SlotTableAndGroups) {
  const hv::DemoStreamFile f = Parse(StreamWithHeaderOnly());
  ASSERT_EQ(f.slots.size(), 11u);
  const hv::DemoTrack& camera = f.tracks[f.FindTrack(hv::kTrackCameraMove, {})];
  // Within a group, the first rotation channel and the first channel of another kind are kept
  // apart: type 0 in slot 0 against type 3 in slot 1.
  EXPECT_EQ(camera.groups[0].firstRotationSlot, 0);
  EXPECT_EQ(camera.groups[0].firstOtherSlot, 1);
  EXPECT_EQ(f.slots[1].keyType, 3);
  EXPECT_EQ(f.slots[1].bits, 32);
  EXPECT_EQ(f.slots[1].groupId, 1u);
  EXPECT_EQ(f.slots[1].track, f.FindTrack(hv::kTrackCameraMove, {}));
  EXPECT_TRUE(f.slots[1].present);
  const hv::DemoTrack& skel = f.tracks[f.FindTrack(hv::kTrackSkel, {})];
  // Key type 5 counts as a rotation as well. With nothing else in the group, the other slot is -1.
  EXPECT_EQ(skel.groups[0].firstRotationSlot, 5);
  EXPECT_EQ(skel.groups[0].firstOtherSlot, -1);
}

// ---------------------------------------------------------------------------
// Event times and the end

TEST(DemoTimeToFrame, RoundsAtTheNtscRateAndClamps) {
  struct Row {
    double seconds;
    std::int32_t frame;
  };
  // The rate is 60000/1001, about 59.94 frames a second, rounded to the nearest frame: 1 second is
  // 59.94, so 60; 5 seconds are 299.7, so 300; 10 seconds are 599.4, so 599. Times beyond the
  // 32-bit range, infinity included, stop at its ends.
  for (const Row r : {Row{1.0, 60}, Row{0.5, 30}, Row{0.0, 0}, Row{5.0, 300}, Row{10.0, 599}, Row{-1.0, -60},
                      Row{1e300, std::numeric_limits<std::int32_t>::max()},
                      Row{-1e300, std::numeric_limits<std::int32_t>::min()},
                      Row{std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()}}) {
    // A value that no row expects, so a call that writes nothing is noticed.
    std::int32_t f = 12345;
    ASSERT_TRUE(hv::DemoTimeToFrame(r.seconds, f)) << r.seconds;
    EXPECT_EQ(f, r.frame) << r.seconds;
  }
  std::int32_t f = 12345;
  EXPECT_FALSE(hv::DemoTimeToFrame(std::nan(""), f));
  // NaN has no frame, so the call fails and leaves the caller's value alone.
  EXPECT_EQ(f, 12345);
}

EventSpec Event(std::uint32_t type, std::int32_t start, bool startFlag = false) {
  EventSpec e;
  e.type = type;
  // One section, one frame long. The start flag is a high bit within the start value itself, so
  // the two share one integer.
  e.sections = {{start | (startFlag ? 0x40000000 : 0), start + 1}};
  return e;
}

TEST(DemoStreamFile, EventPacketFramesAndNanTimes) {
  DemoStreamWriter w;
  w.Header(FullTree());
  w.Events(1.0, 1, {Event(hv::kEventCreateModel, 0)});
  // Earlier in time than the packet before it; packets keep their order in the file and are not
  // sorted by frame.
  w.Events(0.5, 2, {Event(hv::kEventCreateModel, 0)});
  w.Events(std::nan(""), 3, {Event(hv::kEventCreateModel, 0)});
  // Only NaN drops a packet. A huge time is clamped to the largest frame, and the ids show which
  // packets are left.
  w.Events(1e300, 4, {Event(hv::kEventCreateModel, 0)});
  const hv::DemoStreamFile f = Parse(w.Take());
  ASSERT_EQ(f.eventPackets.size(), 3u);  // the NaN-timed packet is dropped
  EXPECT_EQ(f.eventPackets[0].frame, 60);
  EXPECT_EQ(f.eventPackets[0].id, 1u);
  EXPECT_EQ(f.eventPackets[1].frame, 30);
  EXPECT_EQ(f.eventPackets[2].frame, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(f.eventPackets[2].id, 4u);
}

TEST(DemoStream, EndEventsFilterLaterPackets) {
  DemoStreamWriter w;
  w.Header(FullTree());
  EventSpec end1 = Event(hv::kEventDemoEnd, 300);
  EventSpec end2 = Event(hv::kEventDemoEnd, 600);
  // The two end events switch the filter on. It goes by the frame of a packet, not by an event's
  // start: the end at 600 survives because its packet is at frame 0.
  w.Events(0.0, 1, {end1, end2, Event(hv::kEventCreateCamera, 50)});
  // The packet is at frame 60, yet its first event keeps the start of 20, so starts are not
  // shifted by the packet's frame.
  w.Events(1.0, 2, {Event(hv::kEventCreateModel, 20), Event(hv::kEventVisibleMesh, 10, true)});
  w.Events(5.0, 3, {Event(hv::kEventDeleteModel, 310)});  // frame 300: left out
  w.Events(6.0, 4, {Event(hv::kEventDeleteModel, 400)});
  hv::DemoStream s;
  std::string error;
  ASSERT_TRUE(s.Load(w.Take(), &error)) << error;
  EXPECT_EQ(s.file.firstEndFrame, 300u);
  EXPECT_EQ(s.file.endCount, 2u);
  // The limit comes from the first end event, not from the later one at 600.
  EXPECT_EQ(s.frameLimit, 300u);
  std::vector<std::uint32_t> types;
  std::vector<std::int32_t> starts;
  // The list holds pointers to events inside s.file, so it can be used only while s keeps them.
  for (const hv::DemoEvent* e : s.orderedEvents) {
    types.push_back(e->type);
    starts.push_back(e->sections[0].start);
  }
  // Stable by start; the start-flagged event is not taken.
  EXPECT_EQ(starts, (std::vector<std::int32_t>{20, 50, 300, 600}));
  EXPECT_EQ(types, (std::vector<std::uint32_t>{hv::kEventCreateModel, hv::kEventCreateCamera, hv::kEventDemoEnd,
                                               hv::kEventDemoEnd}));
  EXPECT_TRUE(s.hasCamera);
}

TEST(DemoStream, WithoutEndEventsTheLastKeyFrameEnds) {
  DemoStreamWriter w;
  w.Header(FullTree());
  w.Keys(KeyPacketSpec{0.0, 100, 50, {}});
  // Ends at frame 30, before the 100 + 50 = 150 of the packet ahead of it: the last frame is the
  // highest end, not that of the last packet.
  w.Keys(KeyPacketSpec{0.0, 0, 30, {}});
  // Nine seconds is frame 539, well past the end at 150, which makes the missing filter visible
  // below.
  w.Events(9.0, 1, {Event(hv::kEventDeleteModel, 5)});
  hv::DemoStream s;
  ASSERT_TRUE(s.Load(w.Take()));
  EXPECT_EQ(s.file.lastFrame, 150u);
  EXPECT_EQ(s.file.firstEndFrame, 150u);
  EXPECT_EQ(s.file.endCount, 1u);
  EXPECT_EQ(s.orderedEvents.size(), 1u);  // one end: nothing is filtered
  EXPECT_FALSE(s.hasCamera);
}

TEST(DemoStream, EndAtOrBeforeFrameZeroCountsAsZero) {
  DemoStreamWriter w;
  w.Header(FullTree());
  // The start of -40 is stored as 0 in the unsigned firstEndFrame instead of wrapping to a huge
  // number.
  w.Events(0.0, 1, {Event(hv::kEventDemoEnd, -40), Event(hv::kEventDemoEnd, 90)});
  w.Events(3.0, 2, {Event(hv::kEventDeleteModel, 200)});
  hv::DemoStream s;
  ASSERT_TRUE(s.Load(w.Take()));
  EXPECT_EQ(s.file.firstEndFrame, 0u);
  EXPECT_EQ(s.file.endCount, 2u);
  EXPECT_EQ(s.orderedEvents.size(), 3u);  // a first end of 0 filters nothing
}

TEST(DemoStreamFile, LastFrameDoesNotWrap) {
  DemoStreamWriter w;
  w.Header(FullTree());
  // The sum needs more than 32 bits and would wrap to 0xF0, placing the end near the start; it
  // stops at the maximum instead.
  w.Keys(KeyPacketSpec{0.0, 0xFFFFFFF0u, 0x100, {}});
  const hv::DemoStreamFile f = Parse(w.Take());
  EXPECT_EQ(f.lastFrame, std::numeric_limits<std::uint32_t>::max());
}

// ---------------------------------------------------------------------------
// Key packets and curves

std::vector<std::uint8_t> Translations(std::initializer_list<std::pair<std::uint8_t, glm::vec4>> keys) {
  // The first key becomes the run's start value and its number is dropped; the others pass on both
  // number and value. The list must hold at least one key, since the first is read unchecked.
  auto it = keys.begin();
  const glm::vec4 first = it->second;
  std::vector<RunKey> rest;
  for (++it; it != keys.end(); ++it) rest.push_back({it->first, it->second});
  return WriteKeyRun(3, 32, first, rest);
}

TEST(DemoStreamFile, KeyPacketsOverrunningTheirChunkAreSkipped) {
  DemoStreamWriter w;
  w.Header(FullTree());
  KeyPacketSpec k{0.0, 0, 10, {std::nullopt}};
  // Claims far more slots than the chunk has room for. Such a packet is dropped by itself: the
  // parse succeeds and the next packet is kept.
  k.slotCountOverride = 1000;
  w.Keys(k);
  w.Keys(KeyPacketSpec{0.0, 10, 10, {std::nullopt}});
  const hv::DemoStreamFile f = Parse(w.Take());
  ASSERT_EQ(f.keyPackets.size(), 1u);
  EXPECT_EQ(f.keyPackets[0].startFrame, 10u);
}

TEST(DemoStreamFile, OffsetVectorsAreInherited) {
  DemoStreamWriter w;
  w.Header(FullTree());
  w.Keys(KeyPacketSpec{0.0, 0, 10, {}});  // no vector yet
  KeyPacketSpec own{0.0, 10, 10, {}};
  // hasOwnOffset marks a packet that carries a vector, hasOffset one that has any to use. The
  // vector reaches forward to later packets but not back to the one before.
  own.offset = glm::vec3(1, 2, 3);
  w.Keys(own);
  w.Keys(KeyPacketSpec{0.0, 20, 10, {}});
  w.Keys(KeyPacketSpec{0.0, 30, 10, {}});
  const hv::DemoStreamFile f = Parse(w.Take());
  ASSERT_EQ(f.keyPackets.size(), 4u);
  EXPECT_FALSE(f.keyPackets[0].hasOffset);
  EXPECT_TRUE(f.keyPackets[1].hasOwnOffset);
  for (int i = 2; i < 4; ++i) {
    EXPECT_FALSE(f.keyPackets[i].hasOwnOffset) << i;
    ASSERT_TRUE(f.keyPackets[i].hasOffset) << i;
    EXPECT_EQ(f.keyPackets[i].offset, glm::vec3(1, 2, 3)) << i;
  }
}

// Three packets of 10 frames feeding the camera: slot 0 rotations, slot 1
// translations, slot 2 a camera parameter.
std::vector<std::uint8_t> CameraStream() {
  DemoStreamWriter w;
  w.Header(FullTree());
  // A turn of 90 degrees about y as x, y, z, w: the sine and cosine of 45 degrees are both 0.7071.
  const glm::vec4 quarterTurn(0.0f, 0.7071068f, 0.0f, 0.7071068f);
  KeyPacketSpec a{0.0, 0, 10};
  a.runs = {WriteKeyRun(0, 12, glm::vec4(0, 0, 0, 1), {{10, quarterTurn}}),
            Translations({{0, glm::vec4(0, 0, 0, 0)}, {10, glm::vec4(10, 20, 30, 0)}}),
            WriteKeyRun(1, 16, glm::vec4(45.0f), {})};
  a.offset = glm::vec3(100, 200, 300);
  a.slotFlags = std::vector<std::uint16_t>{0, 0, 1};
  w.Keys(a);
  // Slot 0 gets no run here and the packet has no vector of its own. Translations start at the
  // value where the first packet ended.
  KeyPacketSpec b{0.0, 10, 10};
  b.runs = {std::nullopt, Translations({{0, glm::vec4(10, 20, 30, 0)}, {10, glm::vec4(0, 0, 0, 0)}})};
  b.slotFlags = std::vector<std::uint16_t>{0, 4};  // add the inherited vector to slot 1
  w.Keys(b);
  KeyPacketSpec c{0.0, 20, 10};
  // A run is written for slot 1 although its flag says that it has no keys, so the test can tell
  // that the flag decides.
  c.runs = {std::nullopt, Translations({{0, glm::vec4(5, 5, 5, 0)}})};
  c.slotFlags = std::vector<std::uint16_t>{2, 8};  // slot 0 inactive, slot 1 without keys
  w.Keys(c);
  // Starts after the end event at 300, so Load leaves it out; BuildCurve with a higher limit takes
  // it in.
  KeyPacketSpec late{0.0, 400, 10};
  late.runs = {std::nullopt, Translations({{0, glm::vec4(-1, -1, -1, 0)}})};
  w.Keys(late);
  w.Events(0.0, 1, {Event(hv::kEventDemoEnd, 300), Event(hv::kEventCreateCamera, 0)});
  return w.Take();
}

TEST(DemoStream, CurvesFromKeyPackets) {
  hv::DemoStream s;
  std::string error;
  ASSERT_TRUE(s.Load(CameraStream(), &error)) << error;
  ASSERT_EQ(s.curves.size(), 11u);
  const hv::DemoCurve& t = s.curves[1];
  // Packets up to the frame limit (300): the one at 400 is not decoded.
  ASSERT_EQ(t.segments.size(), 3u);
  // Each packet that covers the slot adds a segment, even one without keys.
  EXPECT_EQ(t.segments[0].keyCount, 2u);
  EXPECT_EQ(t.segments[1].keyCount, 2u);
  EXPECT_EQ(t.segments[1].slotFlags, 4u);
  EXPECT_EQ(t.segments[2].keyCount, 0u);  // flag bit 3: no keys

  glm::vec4 v;
  // Halfway from (0,0,0) to (10,20,30).
  ASSERT_TRUE(s.SampleCurve(1, 5.0, v));
  EXPECT_EQ(v, glm::vec4(5, 10, 15, 0));
  // Halfway back to zero is (5,10,15), and the vector (100,200,300) from the first packet is added
  // on top.
  ASSERT_TRUE(s.SampleCurve(1, 15.0, v));  // inherited vector added to x, y and z
  EXPECT_EQ(v, glm::vec4(105, 210, 315, 0));
  // The second packet ended at zero and its flag still adds the vector, which leaves
  // (100,200,300). The (5,5,5) written in the third packet does not appear.
  ASSERT_TRUE(s.SampleCurve(1, 25.0, v));  // held from the previous packet
  EXPECT_EQ(v, glm::vec4(100, 200, 300, 0));

  // Single-key run of slot 2, and rotation keys of slot 0.
  ASSERT_TRUE(s.SampleCurve(2, 3.0, v));
  EXPECT_EQ(v.x, 45.0f);
  EXPECT_EQ(s.curves[2].keys.size(), 1u);
  ASSERT_TRUE(s.SampleCurve(0, 5.0, v));
  // Halfway through 90 degrees is 45, stored as the sine and cosine of 22.5 degrees. The tolerance
  // is wide because these keys have only 12 bits.
  EXPECT_NEAR(v.y, 0.3826834f, 1e-3f);
  EXPECT_NEAR(v.w, 0.9238795f, 1e-3f);

  EXPECT_FALSE(s.SampleCurve(-1, 0.0, v));
  EXPECT_FALSE(s.SampleCurve(11, 0.0, v));
  EXPECT_FALSE(s.SampleCurve(3, 0.0, v));  // present slot without any keys
}

TEST(DemoStream, BuildCurveWithAnotherLimitAndAbsentSlots) {
  hv::DemoStream s;
  ASSERT_TRUE(s.Load(CameraStream()));
  hv::DemoCurve c;
  // The limit passed in counts, not the stream's own 300, so the packet at frame 400 is included.
  ASSERT_TRUE(s.BuildCurve(1, 1000, c));
  EXPECT_EQ(c.segments.size(), 4u);
  EXPECT_EQ(c.keyType, 3);
  // The second packet starts at frame 10, just past this limit. The curve object is reused, so the
  // old segments must be gone.
  ASSERT_TRUE(s.BuildCurve(1, 9, c));
  EXPECT_EQ(c.segments.size(), 1u);
  EXPECT_FALSE(s.BuildCurve(-1, 100, c));
  EXPECT_FALSE(s.BuildCurve(50, 100, c));
  // A failed build also clears what the earlier calls left in the curve.
  EXPECT_TRUE(c.segments.empty());
}

// Every slot of the table and many small packets: the load hands each packet's
// keys to the slots of its offset table, giving the curves a slot-by-slot walk
// gives. (Walking every packet for each of 65,535 slots made such a file of a
// few megabytes take minutes to load.)
TEST(DemoStream, ManySlotsAndManySmallPacketsLoadAsEachSlotsOwnWalk) {
  constexpr std::uint32_t kPackets = 20'000;
  hv::DemoStream s;
  std::string error;
  ASSERT_TRUE(s.Load(WriteWideDemoStream(65'535, kPackets), &error)) << error;
  ASSERT_EQ(s.curves.size(), 65'535u);
  // Slot 0 has one segment and one key in each packet.
  EXPECT_EQ(s.curves[0].segments.size(), kPackets);
  EXPECT_EQ(s.curves[0].keys.size(), kPackets);
  // Slot 1 appears in half of the packets and has segments but no keys; slot 2 and the last slot
  // appear in none.
  EXPECT_EQ(s.curves[1].segments.size(), kPackets / 2);
  EXPECT_TRUE(s.curves[1].keys.empty());
  EXPECT_TRUE(s.curves[2].segments.empty());
  EXPECT_TRUE(s.curves[65'534].segments.empty());
  glm::vec4 v;
  ASSERT_TRUE(s.SampleCurve(0, 1234.5, v));
  // Exactly 1234 at frame 1234.5: a value is held until the next packet, not blended into it.
  EXPECT_EQ(v, glm::vec4(1234, 1234, 1234, 0));
  for (const std::int32_t slot : {0, 1, 2}) {
    hv::DemoCurve alone;
    // Slots 0, 1 and 2 cover a curve with keys, one with segments alone and an empty one. The same
    // limit as in Load is needed for the two ways to be comparable. Building succeeds for the
    // empty slot too, because it is in the table.
    ASSERT_TRUE(s.BuildCurve(slot, s.frameLimit, alone));
    const hv::DemoCurve& loaded = s.curves[static_cast<std::size_t>(slot)];
    EXPECT_EQ(alone.keyType, loaded.keyType) << slot;
    ASSERT_EQ(alone.segments.size(), loaded.segments.size()) << slot;
    for (std::size_t i = 0; i < alone.segments.size(); ++i) {
      EXPECT_EQ(alone.segments[i].startFrame, loaded.segments[i].startFrame);
      EXPECT_EQ(alone.segments[i].firstKey, loaded.segments[i].firstKey);
      EXPECT_EQ(alone.segments[i].keyCount, loaded.segments[i].keyCount);
    }
    ASSERT_EQ(alone.keys.size(), loaded.keys.size()) << slot;
    for (std::size_t i = 0; i < alone.keys.size(); ++i) EXPECT_EQ(alone.keys[i].value, loaded.keys[i].value);
  }
}

TEST(DemoStream, CameraTracksPoseAndActivity) {
  hv::DemoStream s;
  ASSERT_TRUE(s.Load(CameraStream()));
  EXPECT_TRUE(s.hasCamera);
  ASSERT_GE(s.cameraTrack, 0);
  EXPECT_EQ(s.cameraTrack, s.file.FindTrack(hv::kTrackCameraMove, {}));
  EXPECT_EQ(s.cameraParamTrack, s.file.FindTrack(hv::kTrackCameraParam, {}));

  // Marker values, so that an output left untouched can be told from one that was written.
  glm::vec4 rotation(9.0f);
  glm::vec3 translation(9.0f);
  // The first packet's last key and the second packet's start fall on this frame. The expected
  // translation is that last key, without the vector added in the second packet.
  ASSERT_TRUE(s.SampleTrackPose(s.cameraTrack, 10.0, rotation, translation));
  EXPECT_NEAR(rotation.y, 0.7071068f, 2e-3f);
  EXPECT_EQ(translation, glm::vec3(10, 20, 30));

  // The parameter track has no rotation slot: the rotation is left alone.
  rotation = glm::vec4(9.0f);
  ASSERT_TRUE(s.SampleTrackPose(s.cameraParamTrack, 0.0, rotation, translation));
  EXPECT_EQ(rotation, glm::vec4(9.0f));
  // A camera parameter comes back in the x component of the translation.
  EXPECT_EQ(translation.x, 45.0f);
  EXPECT_FALSE(s.SampleTrackPose(-1, 0.0, rotation, translation));
  EXPECT_FALSE(s.SampleTrackPose(99, 0.0, rotation, translation));

  EXPECT_TRUE(s.IsTrackActive(s.cameraTrack, 5));
  EXPECT_FALSE(s.IsTrackActive(s.cameraTrack, 25));  // slot 0 inactive in the third packet
  EXPECT_TRUE(s.IsTrackActive(s.cameraTrack, 1000));  // past the end: the last packet, no flags
  // A track that does not exist counts as active, so callers need not check the index first.
  EXPECT_TRUE(s.IsTrackActive(-1, 25));
}

// The camera stream's first packet with translation keys `from` at frame 0
// and `to` at frame 10 for both the camera (slot 1, beside its rotations in
// slot 0) and Hero's motion move (slot 4, no rotation slot).
std::vector<std::uint8_t> TranslationStream(const glm::vec4& from, const glm::vec4& to) {
  DemoStreamWriter w;
  w.Header(FullTree());
  const glm::vec4 quarterTurn(0.0f, 0.7071068f, 0.0f, 0.7071068f);
  KeyPacketSpec a{0.0, 0, 10};
  // Runs go by slot number, so slots 2 and 3 need empty entries for the last run to reach slot 4.
  a.runs = {WriteKeyRun(0, 12, glm::vec4(0, 0, 0, 1), {{10, quarterTurn}}), Translations({{0, from}, {10, to}}),
            std::nullopt, std::nullopt, Translations({{0, from}, {10, to}})};
  w.Keys(a);
  w.Events(0.0, 1, {Event(hv::kEventDemoEnd, 300), Event(hv::kEventCreateCamera, 0)});
  return w.Take();
}

// A NaN translation key, or keys so far apart that their interpolation
// overflows, gives no translation: the caller's value stays (the camera and
// the player are never placed at NaN), while the finite rotation is taken.
TEST(DemoStream, ANonFiniteTranslationLeavesTheCallersValue) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    glm::vec4 from, to;
    double frame;
  };
  // The largest float is about 3.4e38, so the difference between 3e38 and -3e38 overflows to
  // infinity. Multiplied by zero at the first key, that is NaN, which is why frame 0 has a case of
  // its own although both keys are finite.
  for (const Case& c : {Case{"NaN key", glm::vec4(0, kNaN, 0, 0), glm::vec4(10, 20, 30, 0), 10.0},
                        Case{"NaN key interpolated", glm::vec4(0, 0, 0, 0), glm::vec4(kNaN, 20, 30, 0), 5.0},
                        Case{"overflowing keys", glm::vec4(3e38f, 0, 0, 0), glm::vec4(-3e38f, 0, 0, 0), 0.0},
                        Case{"overflowing keys between", glm::vec4(3e38f, 0, 0, 0), glm::vec4(-3e38f, 0, 0, 0), 5.0}}) {
    hv::DemoStream s;
    std::string error;
    ASSERT_TRUE(s.Load(TranslationStream(c.from, c.to), &error)) << error;
    glm::vec4 rotation(9.0f);
    glm::vec3 translation(9.0f);
    // Succeeds because the rotation in slot 0 is usable; only the translation is held back.
    EXPECT_TRUE(s.SampleTrackPose(s.cameraTrack, c.frame, rotation, translation)) << c.what;
    EXPECT_EQ(translation, glm::vec3(9.0f)) << c.what;
    EXPECT_TRUE(std::isfinite(rotation.w) && rotation != glm::vec4(9.0f)) << c.what;
    // The same guard for a single curve, as the cutscene bone channels sample.
    glm::vec4 value(9.0f);
    // SamplePoseCurve reports such a value as a failure and does not write it.
    EXPECT_FALSE(s.SamplePoseCurve(1, c.frame, value)) << c.what;
    EXPECT_EQ(value, glm::vec4(9.0f)) << c.what;

    // The player's motion track has nothing else to give: no pose at all.
    const std::int32_t hero = s.file.FindTrack(hv::kTrackMotionMove, "Hero");
    ASSERT_GE(hero, 0);
    rotation = glm::vec4(9.0f);
    // Slot 4 is this track's only slot, so with its value rejected there is nothing to return and
    // both outputs keep their markers.
    EXPECT_FALSE(s.SampleTrackPose(hero, c.frame, rotation, translation)) << c.what;
    EXPECT_EQ(rotation, glm::vec4(9.0f)) << c.what;
    EXPECT_EQ(translation, glm::vec3(9.0f)) << c.what;
  }
  // The same fixture with finite keys samples as usual.
  hv::DemoStream s;
  ASSERT_TRUE(s.Load(TranslationStream(glm::vec4(0.0f), glm::vec4(10, 20, 30, 0))));
  glm::vec4 rotation(9.0f);
  glm::vec3 translation(9.0f);
  ASSERT_TRUE(s.SampleTrackPose(s.file.FindTrack(hv::kTrackMotionMove, "Hero"), 5.0, rotation, translation));
  EXPECT_EQ(translation, glm::vec3(5, 10, 15));
  glm::vec4 value(9.0f);
  ASSERT_TRUE(s.SamplePoseCurve(1, 5.0, value));
  EXPECT_EQ(value, glm::vec4(5, 10, 15, 0));
}

TEST(DemoStream, SharedKeyRunsCannotFloodMemory) {
  // 1000 present slots whose offsets all point at one run of 2000 keys.
  std::vector<GroupSpec> groups;
  for (int g = 0; g < 4; ++g) {
    // Four groups of 250 channels give the slots 0 to 999 without a gap, at one bit per value.
    GroupSpec group{static_cast<std::uint32_t>(g), 0, {}};
    for (int i = 0; i < 250; ++i)
      group.channels.push_back(ChannelSpec{static_cast<std::uint16_t>(g * 250 + i), 1, 1});
    groups.push_back(group);
  }
  NodeSpec move("MOVE");
  move.hasLayout = true;
  move.groups = groups;
  DemoStreamWriter w;
  w.Header({move});
  // With the run's start value these make 2000 keys.
  std::vector<RunKey> rest(1999, RunKey{1, glm::vec4(0.0f)});
  KeyPacketSpec k{0.0, 0, 5000, {WriteKeyRun(1, 1, glm::vec4(0.0f), rest)}};
  // All 1000 slots point at the same run, which would decode to 1000 * 2000 = two million keys
  // from a small file.
  k.sharedRun = 1000;
  w.Keys(k);
  const std::vector<std::uint8_t> bytes = w.Take();
  // The message names the size of the file, to which the number of keys allowed is tied.
  const std::size_t size = bytes.size();
  hv::DemoStream s;
  std::string error;
  EXPECT_FALSE(s.Load(bytes, &error));
  EXPECT_EQ(error, fmt::format("too many keys for a {}-byte file", size));

  // The same run read by one slot is fine.
  k.sharedRun = 1;
  DemoStreamWriter one;
  one.Header({move});
  one.Keys(k);
  ASSERT_TRUE(s.Load(one.Take(), &error)) << error;
  EXPECT_EQ(s.curves[0].keys.size(), 2000u);
}

TEST(DemoStream, MovesKeepTheOrderedEvents) {
  hv::DemoStream s;
  ASSERT_TRUE(s.Load(CameraStream()));
  const std::size_t count = s.orderedEvents.size();
  // Guards the access to the first element below.
  ASSERT_GT(count, 0u);
  hv::DemoStream moved = std::move(s);
  ASSERT_EQ(moved.orderedEvents.size(), count);
  // The ordered list points into the event packets, so a move must leave the events at their
  // addresses or keep the pointers right. The camera event at frame 0 sorts before the end event
  // at 300 that is written ahead of it, hence index 1.
  EXPECT_EQ(moved.orderedEvents[0], &moved.file.eventPackets[0].events[1]);
}

// ---------------------------------------------------------------------------
// Audio

TEST(SoundStream, CollectsAndCutsToTheTotal) {
  DemoStreamWriter w;
  w.Header(FullTree());
  // Announces 10 bytes in total, while the two chunks bring 6 + 6 = 12; the last two are cut off.
  w.SoundFirst(1.5, 10, {1, 2, 3, 4, 5, 6});
  w.SoundMore({7, 8, 9, 10, 11, 12});
  w.End(3.25);
  const std::vector<std::uint8_t> bytes = w.Take();
  const hv::audio::SoundStream a = hv::audio::ReadSoundStream(bytes);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.media, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(a.startValue, 1.5);
  EXPECT_EQ(a.endValue, 3.25);

  hv::DemoStream s;
  ASSERT_TRUE(s.Load(bytes));
  // Load gives the same media as the direct call on the same bytes.
  EXPECT_EQ(s.audio, a.media);
  EXPECT_EQ(s.file.soundChunkCount, 2u);
}

TEST(SoundStream, Cases) {
  using Bytes = std::vector<std::uint8_t>;
  // One stream and its expected result. The start and end values matter only for cases that
  // succeed; failing cases expect empty media.
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    bool ok;
    Bytes media;
    double start = 0.0;
    double end = 0.0;
  };
  const Case cases[] = {
      {"shorter than one chunk header", [] { return Bytes{'S', 'N', 'D', ' ', 32, 0, 0}; }, false, {}},
      {"less media than the total",
       [] {
         DemoStreamWriter w;
         w.SoundFirst(0.0, 20, {1, 2, 3});
         return w.Take();
       },
       false, {}},
      {"no sound chunk",
       [] {
         DemoStreamWriter w;
         w.Header(FullTree());
         w.End(2.0);
         return w.Take();
       },
       false, {}},
      {"a first sound chunk of 24 bytes",
       [] {
         DemoStreamWriter w;
         // The 16-byte header and 8 bytes of payload make 24, too short for a first sound chunk.
         // The valid one that follows does not make up for it.
         w.Chunk("SND ", 0.0, {0, 0, 0, 0, 0, 0, 0, 0}, false);
         w.SoundFirst(0.0, 0, {});
         return w.Take();
       },
       false, {}},
      {"sound and end chunks under 16 bytes are skipped",
       [] {
         DemoStreamWriter w;
         // A size of 8 is valid for the walk, so it steps over both chunks, and the next sound
         // chunk counts as the first.
         w.RawHeader("SND ", 8);
         w.RawHeader("END ", 8);
         w.SoundFirst(0.5, 2, {4, 5});
         return w.Take();
       },
       true, {4, 5}, 0.5},
      {"a chunk past the end spoils complete chunks before it",
       [] {
         DemoStreamWriter w;
         w.SoundFirst(0.0, 2, {1, 2});
         // Claims 100 bytes where the data ends. The media complete before it is given up too.
         w.RawHeader("SND ", 100);
         return w.Take();
       },
       false, {}},
      {"a size below 8 spoils the file",
       [] {
         DemoStreamWriter w;
         w.SoundFirst(0.0, 2, {1, 2});
         w.RawHeader("XYZW", 4);
         return w.Take();
       },
       false, {}},
      {"a zero size ends the walk; the chunks before it count",
       [] {
         DemoStreamWriter w;
         w.SoundFirst(0.0, 2, {1, 2});
         w.RawHeader("SND ", 0);
         // This header would spoil the file if the walk read it, so success shows that it stopped
         // at the zero size.
         w.RawHeader("SND ", 100);
         return w.Take();
       },
       true, {1, 2}},
      {"fewer than 8 trailing bytes are ignored",
       [] {
         DemoStreamWriter w;
         w.SoundFirst(0.0, 3, {1, 2, 3});
         w.End(9.0);
         Bytes b = w.Take();
         // Seven bytes are less than a chunk header, so they are never read as one: the size of
         // 200 raises no error and the end value stays 9.
         b.insert(b.end(), {'E', 'N', 'D', ' ', 200, 0, 0});
         return b;
       },
       true, {1, 2, 3}, 0.0, 9.0},
      {"a later end chunk replaces the end value",
       [] {
         DemoStreamWriter w;
         w.SoundFirst(2.0, 1, {7});
         w.End(4.0);
         w.End(6.5);
         return w.Take();
       },
       true, {7}, 2.0, 6.5},
      {"a 32-byte first chunk of total 0",
       [] {
         DemoStreamWriter w;
         // A total of 0 is a valid, empty sound: the result is ok although the media is empty.
         w.SoundFirst(0.0, 0, {});
         return w.Take();
       },
       true, {}},
      {"other tags are skipped",
       [] {
         DemoStreamWriter w;
         w.Chunk("JUNK", 0.0, {1, 2, 3, 4});
         w.SoundFirst(0.0, 4, {1, 2});
         w.Chunk("JUNK", 0.0, {9});
         // The total of 4 takes two bytes from each sound chunk, and the 5 is left over.
         w.SoundMore({3, 4, 5});
         return w.Take();
       },
       true, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.make();
    const hv::audio::SoundStream s = hv::audio::ReadSoundStream(bytes);
    EXPECT_EQ(s.ok, c.ok);
    EXPECT_EQ(s.media, c.media);
    if (c.ok) {
      EXPECT_EQ(s.startValue, c.start);
      EXPECT_EQ(s.endValue, c.end);
    }
  }
}

TEST(SoundStream, MediaStaysWhenParsingFails) {
  DemoStreamWriter w;
  w.SoundFirst(0.0, 4, {9, 8, 7, 6});
  hv::DemoStream s;
  std::string error;
  // The stream has no header chunk, so the load fails, but the sound does not depend on one and
  // stays available to the caller.
  EXPECT_FALSE(s.Load(w.Take(), &error));
  EXPECT_EQ(error, "no DEMO header packet");
  EXPECT_EQ(s.audio, (std::vector<std::uint8_t>{9, 8, 7, 6}));
}

}  // namespace
