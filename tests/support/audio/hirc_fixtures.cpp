/*
 * Builds filled-in hierarchy records for tests that write a record and compare what is read back.
 * FullObject picks the record by type id and puts it together from the shared source, node, RTPC,
 * state group and music parts. Values mostly differ between neighbouring fields, so that a swapped
 * or skipped field shows, and some lists contain an empty entry to cover a count of zero.
 */
#include "support/audio/hirc_fixtures.h"

namespace hv::test::audio {
namespace {

using namespace hv::audio;

SourceData FullSource(std::uint32_t mediaId) {
  SourceData s;
  s.pluginId = 0x00040005;  // kind 5: carries parameter bytes
  // Any type but 1 makes WriteSourceData store the offset and size set below.
  s.streamType = 2;
  s.sourceId = mediaId;
  // Differs from sourceId so that mixing up the two ids shows: 0x5150 goes with 0x5151.
  s.fileId = mediaId + 1;
  s.fileOffset = 0x100;
  s.inMemorySize = 0x2000;
  s.sourceFlag0 = s.sourceFlag1 = s.sourceFlag2 = true;
  s.pluginParams = {1, 2, 3};
  return s;
}

std::vector<RtpcBinding> FullRtpcs() {
  // The first binding has three points, the second none.
  return {{0x81, 6, 0x91, 2, {{0, 1, 0}, {0.5f, -3, 9}, {1, 2, 4}}}, {0x82, 7, 0x92, 3, {}}};
}

std::vector<StateGroupRef> FullStateGroups() { return {{0x51, 1, {{0x61, 0x71}, {0x62, 0x72}}}, {0x52, 0, {}}}; }

// Returns the concrete type, so a case can fill its own fields before the pointer converts to
// HircObject on return.
template <class T>
std::unique_ptr<T> Make(std::uint8_t type, std::uint32_t id) {
  auto o = std::make_unique<T>();
  o->type = type;
  o->id = id;
  return o;
}

}  // namespace

NodeBaseParams FullNodeParams() {
  NodeBaseParams n;
  n.fxChain.overrideParent = true;
  n.fxChain.bypassBits = 0x15;
  // The indices are out of order and the two flags are opposed, so neither sorting nor swapping
  // goes unnoticed.
  n.fxChain.slots = {{3, 0xF0000001, true, false}, {0, 0xF0000002, false, true}};
  n.outputBusId = 0xB0B;
  n.parentId = 0xA11;
  n.priorityOverridesParent = true;
  n.priorityAppliesDistanceFactor = true;
  // Ids 7 and 44 are stored as integers and therefore get whole values, -2 testing the sign. Id 0
  // is stored as a float and appears twice, so a reader that merges equal ids would lose an entry.
  n.props = {{0, -3.5f}, {7, 12.0f}, {44, -2.0f}, {0, 0.25f}};
  // Id 14 takes the integer form and id 5 the float form.
  n.propRanges = {{14, -100.0f, 250.0f}, {5, 0.5f, 1.5f}};
  PositioningParams& p = n.positioning;
  p.overrideParent = p.secondFlag = p.has2D = p.has3D = p.pannerEnabled = true;
  // The low two bits are 2, so WritePositioning goes on to the path data. Type 1 would stop before
  // it, and for the same reason `dynamic` is not set here.
  p.positioningType = 2;
  p.attenuationId = 0xA77;
  p.spatialized = true;
  p.pathMode = 5;
  p.looping = true;
  p.transitionTime = 1500;
  p.followOrientation = true;
  p.vertices = {{1, 2, 3, 400}, {-1, -2, -3, -5}, {9, 8, 7, 0}};
  // The first path takes vertices 0 and 1, the second vertex 2; pathRanges has one entry for each
  // path.
  p.paths = {{0, 2}, {2, 1}};
  p.pathRanges = {{10, 20}, {30, 40}};
  n.aux = {true, true, true, true, {0xA1, 0xA2, 0xA3, 0xA4}};
  n.advanced = {2, true, true, 7, true, 3, true, true, true, true, true, true};
  n.stateGroups = FullStateGroups();
  n.rtpcs = FullRtpcs();
  n.feedbackBusId = 0xFEED;
  return n;
}

MusicNodeParams FullMusicHead() {
  MusicNodeParams m;
  m.node = FullNodeParams();
  m.children = {0xC1, 0xC2, 0xC3};
  // Two thirds of a thousand has no exact binary form, so storing it in 32 bits instead of 64
  // would change the value.
  m.gridPeriod = 2000.0 / 3.0;
  m.gridOffset = 12.5;
  m.tempo = 132.0f;
  m.beatsPerBar = 7;
  m.beatValue = 8;
  m.meterOverridesParent = true;
  // The -5 checks that this field keeps its sign.
  m.stingers = {{1, 2, 3, 4, -5, 6}, {7, 8, 9, 10, 11, 12}};
  return m;
}

std::vector<MusicTransitionRule> FullTransitionRules() {
  MusicTransitionRule a;
  a.sourceIds = {11, 12};
  a.destinationIds = {21, 22, 23};
  a.sourceFade = {100, 0, -20};
  a.sourceSyncType = 3;
  a.sourceCueFilterHash = 0xC0E;
  a.playPostExit = true;
  a.destinationFade = {200, 9, 30};
  a.destinationCueFilterHash = 0xD0E;
  a.jumpToId = 0x1234;
  a.entryType = 0xBEEF;
  a.playPreEntry = a.matchSourceCueName = true;
  a.hasTransitionSegment = true;
  a.transitionSegment = {0x5E6, {1, 2, 3}, {4, 5, 6}, true, true};
  // The second rule leaves nearly everything at its default, including an empty source list,
  // beside the first rule that fills its fields.
  MusicTransitionRule b;
  b.destinationIds = {31};
  b.entryType = 2;
  return {a, b};
}

std::unique_ptr<HircObject> FullObject(std::uint8_t type, std::uint32_t id) {
  switch (type) {
    case 1: {
      auto o = Make<StateObject>(type, id);
      o->props = {{3, 0.5f}, {7, -2.0f}, {255, 100.0f}};
      return o;
    }
    case 2: {
      auto o = Make<SoundObject>(type, id);
      o->source = FullSource(0x5150);
      o->node = FullNodeParams();
      return o;
    }
    case 3: {
      auto o = Make<ActionObject>(type, id);
      // High byte 8 is the action type, low byte 3 the scope.
      o->actionType = 0x0803;
      o->targetId = 0x7A;
      o->targetIsBus = true;
      o->props = {{0, 1.5f}, {7, 3.0f}};
      o->propRanges = {{14, -5.0f, 5.0f}};
      o->fadeCurve = 9;
      o->valueMeaning = 2;
      o->value = -6.0f;
      o->valueMin = -1.0f;
      o->valueMax = 1.0f;
      o->exceptions = {{0xE1, false}, {0xE2, true}};
      return o;
    }
    case 4: {
      auto o = Make<EventObject>(type, id);
      o->actions = {0xA1, 0xA2, 0xA3};
      return o;
    }
    case 5: {
      auto o = Make<RanSeqObject>(type, id);
      o->node = FullNodeParams();
      o->loopCount = 3;
      o->loopModMin = 1;
      o->loopModMax = 5;
      o->transitionTime = 0.25f;
      o->transitionTimeModMin = -0.5f;
      o->transitionTimeModMax = 0.75f;
      o->avoidRepeatCount = 2;
      o->transitionMode = 4;
      o->shuffle = o->sequence = o->useWeight = o->resetPlayListAtEachPlay = true;
      o->restartBackward = o->continuous = o->global = true;
      o->children = {0x11, 0x12};
      o->playlist = {{0x11, 50000}, {0x12, 25000}};
      return o;
    }
    case 6: {
      auto o = Make<SwitchObject>(type, id);
      o->node = FullNodeParams();
      o->groupKind = 1;
      o->groupId = 0x6001;
      o->defaultSwitchId = 0x6002;
      o->continuousValidation = true;
      o->children = {0x21, 0x22};
      // The packages hold one, two and no children, and child 0x21 belongs to two of them.
      o->packages = {{0x6002, {0x21}}, {0x6003, {0x21, 0x22}}, {0x6004, {}}};
      o->nodeParams = {{0x21, true, true, 2, -300, 400}, {0x22, false, true, 1, 0, 7}};
      return o;
    }
    case 7: {
      auto o = Make<ActorMixerObject>(type, id);
      o->node = FullNodeParams();
      o->children = {0x31, 0x32, 0x33};
      return o;
    }
    case 8:
    case 16:
    case 20: {
      // The three type ids share one layout, but the object keeps the id it was asked for.
      auto o = Make<BusObject>(type, id);
      o->parentBusId = 0x800;
      o->props = {{0, -3.0f}, {15, 2.0f}};
      o->flags = {true, true, true, true, true, true, true};
      o->firstU16 = 0x1616;
      o->secondU16 = 0x2626;
      o->u32Setting = 0x32323232;
      o->f32Setting = 0.125f;
      o->ducking = {{0x801, -12.0f, 500, 250, 9, 3}, {0x802, -6.0f, -1, 1, 4, 0}};
      o->fxChain.bypassBits = 0x03;
      o->fxChain.slots = {{0, 0xF1, true, true}};
      o->rtpcs = FullRtpcs();
      o->stateGroups = FullStateGroups();
      o->feedbackBusId = 0xFB;
      return o;
    }
    case 9: {
      auto o = Make<LayerObject>(type, id);
      o->node = FullNodeParams();
      o->children = {0x41, 0x42};
      o->layers = {{0x901, FullRtpcs(), 0x902, {{0x41, {{0, 0, 4}, {1, 1, 0}}}, {0x42, {}}}}, {0x903, {}, 0, {}}};
      return o;
    }
    case 10: {
      auto o = Make<MusicSegmentObject>(type, id);
      o->music = FullMusicHead();
      o->duration = 64000.0 / 3.0;
      o->markers = {{1, 0.0, "Entry"}, {2, 1234.5, ""}, {3, 21333.0, "a\0b"}};
      // The literal above ends at its zero byte and yields just "a". The explicit length of 3
      // keeps the embedded zero, so a reader that stops there is caught.
      o->markers[2].name = std::string("a\0b", 3);
      return o;
    }
    case 11: {
      auto o = Make<MusicTrackObject>(type, id);
      o->sources = {FullSource(0xB01), FullSource(0xB02)};
      o->sources[1].streamType = 1;  // streamed: no offset and size
      // WriteSourceData skips both fields for stream type 1, so other values would be lost in the
      // round trip.
      o->sources[1].fileOffset = o->sources[1].inMemorySize = 0;
      o->playlist = {{0, 0xB01, 0.0, 10.0, -20.0, 30000.0}, {1, 0xB02, 500.0, 0.0, 0.0, 1000.0}};
      o->subTrackCount = 2;
      o->clipAutomation = {{0, 1, {{0, 1, 4}, {1000, 0, 1}}}, {1, 3, {}}};
      o->node = FullNodeParams();
      o->trackType = 1;
      o->lookAheadTime = -100;
      return o;
    }
    case 12: {
      auto o = Make<MusicSwitchObject>(type, id);
      o->music = FullMusicHead();
      o->rules = FullTransitionRules();
      return o;
    }
    case 13: {
      auto o = Make<MusicRanSeqObject>(type, id);
      o->music = FullMusicHead();
      o->rules = FullTransitionRules();
      // Matches the items below the root, 0xD01 to 0xD04; the root is not included.
      o->playlistItemCount = 4;
      o->root = {0, 0xD00, 3, 0, 1, 1, true, true, {}};
      PlaylistItem group = {0, 0xD01, 2, -1, 50000, 1, true, false, {}};
      group.children = {{0xC1, 0xD02, 0, 2, 100, 0, false, true, {}}, {0xC2, 0xD03, 1, 3, 0, 0, false, false, {}}};
      // The group is copied into the root, so its children have to be set before this line.
      o->root.children = {group, {0xC3, 0xD04, 0, 1, 7, 0, false, false, {}}};
      return o;
    }
    case 14: {
      auto o = Make<AttenuationObject>(type, id);
      o->coneEnabled = true;
      o->insideAngle = 90.0f;
      o->outsideAngle = 270.0f;
      o->outsideVolume = -12.0f;
      o->outsideLowPass = 40.0f;
      // Indices 0 to 2 refer to the three curves below, while 255 refers to none of them.
      o->curveIndices = {0, 1, 255, 2, 255};
      o->curves = {{1, {{0, 0, 4}, {100, -96, 2}}}, {0, {}}, {2, {{0, 100, 9}}}};
      o->rtpcs = FullRtpcs();
      return o;
    }
    case 15: {
      auto o = Make<DialogueEventObject>(type, id);
      o->probability = 75;
      o->arguments = {{0xF1, 0}, {0xF2, 1}};
      o->mode = 1;
      // Nodes are copied into their parents, so the tree is built from the leaves up. The inner
      // nodes have two leaves and one, which shows a reader that assumes equal child counts.
      DecisionNode leafA = {0x11, 10, 20, 0xAA01, {}};
      DecisionNode leafB = {0x12, 30, 40, 0xAA02, {}};
      DecisionNode leafC = {0x13, 50, 60, 0xAA03, {}};
      DecisionNode inner1 = {0x21, 1, 2, 0, {leafA, leafB}};
      DecisionNode inner2 = {0x22, 3, 4, 0, {leafC}};
      o->tree = DecisionNode{0x30, 5, 6, 0, {inner1, inner2}};
      return o;
    }
    case 17: {
      auto o = Make<FeedbackNodeObject>(type, id);
      o->sources = {{0x11, 0x22, -3.0f, FullSource(0xFB1)}, {0x33, 0x44, 1.0f, FullSource(0xFB2)}};
      o->node = FullNodeParams();
      return o;
    }
    case 18:
    case 19: {
      auto o = Make<FxObject>(type, id);
      o->pluginId = 0x00690003;
      // Five bytes, so a reader that rounds the size to four would lose its place.
      o->params = {9, 8, 7, 6, 5};
      o->media = {{0, 0x123}, {2, 0x456}};
      o->rtpcs = FullRtpcs();
      return o;
    }
    default:
      // Types 1 to 20 have a case; for any other the caller gets null and must check for it.
      return nullptr;
  }
}

}  // namespace hv::test::audio
