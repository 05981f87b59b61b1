// Fuzz target: the animation self-test's comparisons over any reference
// document: the motion track test against a small motion and the cutscene
// stream test (header, actors, keys, camera, transforms, bones, events)
// against a small stream, both built here in memory. Every member may be
// absent, of another kind, huge or not a number.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/anim/motion.h"
#include "formats/demo/demo_stream.h"
#include "formats/demo/event_block.h"
#include "tools/animtest/demo_stream_test.h"
#include "tools/animtest/motion_track_test.h"
#include "tools/animtest/ref_document.h"

namespace {

// Builds two small fixtures, a motion and a cutscene stream, and compares each input that parses
// as a reference document with both. The fixtures are function statics, made on the first input
// and const from then on, so no run can change what the next one compares with. No report is
// checked: their counts are summed into a volatile so that the work counts as used, and only a
// crash or a sanitizer report fails a run.
hv::anim::Gani MakeMotion() {
  hv::anim::Gani motion;
  motion.frameCount = 8;
  hv::anim::GaniUnit unit;
  unit.id = 0x1A2B3C4D;
  hv::anim::KeyTrack translation;
  translation.kind = 3;
  translation.keys = {{0, {0.1f, 0.2f, 0.3f, 0.0f}}, {4, {1.0f, 2.0f, 3.0f, 0.0f}}};
  hv::anim::KeyTrack rotation;
  rotation.kind = 0;
  rotation.keys = {{0, {0.0f, 0.0f, 0.0f, 1.0f}}};
  unit.tracks = {translation, rotation};
  // Both are positions in the tracks list above, translation at 0 and rotation at 1, so reordering
  // that list means changing them too.
  unit.firstOtherTrack = 0;
  unit.firstRotationTrack = 1;
  motion.units = {unit};
  hv::anim::GaniEvent event;
  event.event.type = 0x12345678;
  event.event.sections = {{1, 2, false, false}};
  event.event.ints = {5};
  motion.events = {event};
  return motion;
}

hv::DemoStream MakeStream() {
  hv::DemoStream stream;
  hv::DemoStreamFile& file = stream.file;
  file.firstEndFrame = 30;
  file.lastFrame = 30;
  file.endCount = 1;
  // Adds a track with a single group. The first slot listed becomes the rotation slot and the
  // second the other slot, with -1 for one that is not there: {4, 5} gives 4 and 5, {2} gives 2
  // and -1.
  const auto track = [&](std::uint8_t kind, const char* name, std::vector<std::uint16_t> slots) {
    hv::DemoTrack t;
    t.kind = kind;
    t.name = name;
    hv::DemoTrackGroup g;
    g.slots = slots;
    g.firstRotationSlot = slots.empty() ? -1 : slots[0];
    g.firstOtherSlot = slots.size() > 1 ? slots[1] : -1;
    t.groups = {g};
    file.tracks.push_back(t);
  };
  track(hv::kTrackCameraMove, "", {0, 1});
  track(hv::kTrackCameraParam, "", {2});
  track(hv::kTrackLocatorMove, "door", {3});
  track(hv::kTrackSkel, "Hero", {4, 5});
  // Slots 0 to 5 cover each number the tracks above name. The packet's slotCount, keyOffsets and
  // slotFlags are sized for the same six, so a slot added here has to be added there as well.
  for (std::uint16_t s = 0; s < 6; ++s) file.slots.push_back({s, static_cast<std::uint8_t>(s == 0 ? 0 : 3), 16, 0, 0, 0, true});
  hv::DemoKeyPacket packet;
  packet.frameCount = 30;
  packet.slotCount = 6;
  packet.keyOffsets.assign(6, 0);
  packet.slotFlags = {0, 0, 0, 2, 0, 0};
  file.keyPackets = {packet};
  hv::DemoEvent command;
  command.type = hv::kEventExecCommand;
  command.sections = {{10, 20, false, false}};
  command.ints = {3, 1};
  command.floats = {2.5f, 1.0f};
  command.strings = {7};
  command.rawIntCount = 2;
  command.params = {{0x11, 4, hv::kParamInt, 0, 1, false},
                    {0x22, 8, hv::kParamFloat, 0, 1, false},
                    {0x33, 11, hv::kParamCode, 0, 1, false},
                    {0x44, 14, hv::kParamVec3, 1, 3, false}};
  hv::DemoEvent other;
  other.type = hv::kEventCreateModel;
  other.sections = {{0, 1, false, true}};
  other.ints = {1};
  other.floats = {0.5f};
  other.strings = {9};
  hv::DemoEventPacket events;
  events.events = {other, command};
  file.eventPackets = {events};
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const hv::anim::Gani motion = MakeMotion();
  static const hv::DemoStream stream = MakeStream();
  hv::animtest::RefDocument document;
  // The input has no terminator and may hold zero bytes, so the string is built from its length.
  // Text that does not parse ends the run before any comparison.
  if (!document.LoadText(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  const hv::animtest::RefView root = hv::animtest::RefView::Root(document);
  const hv::animtest::MotionTrackReport tracks = hv::animtest::CompareMotionTracks(root, motion);
  const hv::animtest::DemoStreamReport demo = hv::animtest::CompareDemoStream(stream, root);
  volatile std::uint64_t keep = tracks.keys.count + tracks.samples.count + tracks.events.count + demo.header.count +
                                demo.keys.count + demo.samples.count + demo.events.count;
  (void)keep;
  return 0;
}
