// Sound engine set-up: the tables built from the banks, the summary line, what
// each node inherits from its ancestors, state bindings, game-parameter
// defaults, the trace switch, random numbers and game objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "audio/engine/sound_engine.h"
#include "engine_test_access.h"
#include "support/audio/bank_set_builder.h"
#include "support/audio/hirc_writer.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::NodeInfo;
using hv::audio::SoundEngine;
using hv::audio::SoundEngineTestAccess;
using hv::test::audio::BankSetBuilder;

std::unique_ptr<SoundEngine> Make(BankSetBuilder& b) { return std::make_unique<SoundEngine>(b.Build()); }

TEST(SoundEngineSetUp, SummaryLine) {
  struct Case {
    const char* what;
    bool settings;
    float threshold;
    std::uint16_t maxVoices;
    const char* line;
  };
  // A bank without settings and a voice limit of 0 both lead to the defaults, -80 dB and 256
  // voices. In the first row the two numbers are not used.
  const Case cases[] = {
      {"no init settings", false, 0.0f, 0, "audio: 2 events, 1 nodes, 1 buses, threshold -80 dB, 256 voices"},
      {"max voices 0", true, -80.0f, 0, "audio: 2 events, 1 nodes, 1 buses, threshold -80 dB, 256 voices"},
      {"both given", true, -62.5f, 48, "audio: 2 events, 1 nodes, 1 buses, threshold -62.5 dB, 48 voices"},
  };
  for (const Case& c : cases) {
    BankSetBuilder b;
    b.Event(1);
    b.Event(2);
    b.Bus(10);
    b.Sound(20);
    // The node count stays at 1 with this object in the bank, because only the sound counts.
    b.Attenuation(30);  // not a node
    if (c.settings) {
      b.Settings().volumeThreshold = c.threshold;
      b.Settings().maxVoices = c.maxVoices;
    }
    // The capture must exist before the engine, since the summary is logged while the engine is
    // constructed. Comparing the whole vector also checks that it is the only info line.
    hv::test::LogCapture log;
    const auto engine = Make(b);
    EXPECT_EQ(log.Lines("info"), std::vector<std::string>{c.line}) << c.what;
  }
  hv::test::LogCapture log;
  // A null bank set is accepted and gives an empty engine with the default limits. Several tests
  // below rely on this.
  SoundEngine empty(nullptr);
  EXPECT_EQ(log.Lines("info"),
            std::vector<std::string>{"audio: 0 events, 0 nodes, 0 buses, threshold -80 dB, 256 voices"});
  EXPECT_EQ(empty.MasterBus(), nullptr);
}

TEST(SoundEngineSetUp, TheLaterBankWins) {
  BankSetBuilder b;
  // The references are kept so that addresses can be compared later. Both events have id 5, and
  // only the address tells which bank's object the engine found.
  const auto& firstEvent = b.Event(5, {100});
  b.Bus(7, 0);
  b.Settings().volumeThreshold = -50.0f;
  b.Settings().maxVoices = 10;
  // Parameter defaults are merged one by one over the banks: 0xAA is replaced by the later 3.0,
  // while 0xBB, named only here, keeps its 2.0.
  b.Settings().rtpcRamping = {{0xAA, 1.0f}, {0xBB, 2.0f}};
  b.Environment();
  b.NewBank();
  const auto& secondEvent = b.Event(5, {200});
  b.Bus(7, 8);
  b.Bus(8);
  // This block sets no voice limit. Its 0 still replaces the earlier 10 and then means the default
  // of 256, so a later settings block is not filled up from an earlier one.
  b.Settings().volumeThreshold = -40.0f;
  b.Settings().rtpcRamping = {{0xAA, 3.0f}};
  // The third bank has an environment but no settings, so the settings of the second bank stay in
  // force.
  b.NewBank();
  const auto& lastEnvironment = b.Environment();
  const auto engine = Make(b);

  EXPECT_EQ(engine->FindEvent(5), &secondEvent);
  EXPECT_NE(engine->FindEvent(5), &firstEvent);
  EXPECT_EQ(engine->EventCount(), 1u);
  ASSERT_NE(engine->FindBus(7), nullptr);
  EXPECT_EQ(engine->FindBus(7)->object->parentBusId, 8u);
  // Bus 7 is declared before its parent, bus 8, so the parent links cannot depend on the order of
  // declaration.
  EXPECT_EQ(engine->FindBus(7)->parent, engine->FindBus(8));
  EXPECT_EQ(engine->BusCount(), 2u);
  EXPECT_EQ(engine->VolumeThreshold(), -40.0f);
  EXPECT_EQ(engine->VoiceLimit(), 256u);  // the later block's 0
  ASSERT_NE(engine->GameParameterDefault(0xAA), nullptr);
  EXPECT_EQ(*engine->GameParameterDefault(0xAA), 3.0f);
  EXPECT_EQ(*engine->GameParameterDefault(0xBB), 2.0f);
  EXPECT_EQ(engine->GameParameterDefault(0xCC), nullptr);
  EXPECT_EQ(engine->Environment(), &lastEnvironment);

  // Every default is a global value at rest.
  for (const auto& [id, value] : {std::pair{0xAAu, 3.0f}, std::pair{0xBBu, 2.0f}}) {
    // At rest means from, to and final are equal and the length is 0, so the ramp gives the same
    // value at any frame.
    const hv::audio::Ramp* ramp = SoundEngineTestAccess::GlobalGameParameter(*engine, id);
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->from, value);
    EXPECT_EQ(ramp->to, value);
    EXPECT_EQ(ramp->final, value);
    EXPECT_EQ(ramp->length, 0u);
    EXPECT_EQ(ramp->ValueAt(123456), value);
  }
}

TEST(SoundEngineSetUp, OutputBusFallsBackToTheMasterBus) {
  BankSetBuilder b;
  b.Bus(1);
  b.Bus(2, 1);
  b.ActorMixer(100);
  b.Sound(101, 100);                       // no override anywhere
  b.Sound(102, 100).node.outputBusId = 2;  // its own
  b.ActorMixer(110).node.outputBusId = 2;
  b.Sound(111, 110);                            // its parent's
  // An id that names no bus goes straight to the master bus. It does not fall back to bus 2 of the
  // parent mixer, so the expected result is 1.
  b.Sound(112, 110).node.outputBusId = 0xDEAD;  // names no bus
  b.Sound(113, 0xBEEF);                         // parent is no node: top of its chain
  const auto engine = Make(b);
  ASSERT_NE(engine->MasterBus(), nullptr);
  EXPECT_EQ(engine->MasterBus()->id, 1u);
  EXPECT_EQ(engine->FindNode(101)->outputBus, 1u);
  EXPECT_EQ(engine->FindNode(102)->outputBus, 2u);
  EXPECT_EQ(engine->FindNode(111)->outputBus, 2u);
  EXPECT_EQ(engine->FindNode(112)->outputBus, 1u);
  EXPECT_EQ(engine->FindNode(113)->parent, nullptr);
  // The depth counts the node itself, so the top of a chain has depth 1.
  EXPECT_EQ(engine->FindNode(113)->depth, 1u);
  EXPECT_EQ(engine->FindNode(111)->parent, engine->FindNode(110));

  BankSetBuilder noBuses;
  noBuses.Sound(5).node.outputBusId = 9;
  // Without any bus there is no master to fall back to, and the result is 0. The temporary engine
  // lives until the end of the full expression, so the node pointer is still valid when it is
  // read.
  EXPECT_EQ(Make(noBuses)->FindNode(5)->outputBus, 0u);
}

// A sound under a mixer under a top mixer: settings without an override flag
// on the way come from the top; a flag on the way takes that node's.
TEST(SoundEngineSetUp, InheritedSettingsComeFromTheFirstNodeThatQualifies) {
  BankSetBuilder b;
  auto& top = b.ActorMixer(1);
  top.node.positioning.has3D = false;
  top.node.aux.useGameSends = true;
  top.node.aux.hasUserSends = true;
  top.node.aux.userAuxBusIds = {11, 12, 13, 14};
  top.node.advanced.belowThresholdBehavior = 2;
  top.node.advanced.virtualQueueBehavior = 1;
  // Property 13 is the centre share in percent, so 40 becomes 0.4.
  top.node.props = {{13, 40.0f}};
  b.ActorMixer(2, 1).node.props = {{5, 80.0f}};  // a priority without the flag is not taken
  auto& sound = b.Sound(3, 2);
  // The sound's own centre value is used without any override flag. 250 percent is 2.5, which is
  // limited to 1.
  sound.node.props = {{13, 250.0f}};  // centre 2.5 clamps to 1

  auto& overriding = b.Sound(4, 2);
  overriding.node.priorityOverridesParent = true;
  overriding.node.props = {{5, 70.0f}};
  // The override makes this node the source of the game-send setting. Its own useGameSends was
  // left off, so the top's true no longer applies.
  overriding.node.aux.overrideGameSends = true;
  overriding.node.aux.overrideUserSends = true;  // without user sends: all four 0
  overriding.node.advanced.maxInstancesOverrideParent = true;
  // Takes both virtual-voice settings from this node: the behaviour 3 set below, and a queue
  // behaviour left at 0 in place of the top's 1.
  overriding.node.advanced.virtualVoiceOptionsOverrideParent = true;
  overriding.node.advanced.belowThresholdBehavior = 3;

  const auto engine = Make(b);
  const NodeInfo* n = engine->FindNode(3);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->depth, 3u);
  // The result points into the bank object of the top mixer and is not a copy, so the bank objects
  // must outlive the engine's node table.
  EXPECT_EQ(n->positioning, &top.node.positioning);
  EXPECT_EQ(n->positioningNodeId, 1u);
  EXPECT_EQ(n->positioningBase, &top.node);
  EXPECT_TRUE(n->useGameAuxSends);
  EXPECT_EQ(n->userAuxBuses, (std::array<std::uint32_t, 4>{11, 12, 13, 14}));
  // No node on the way overrides the instance limit, so the limit is counted at the top mixer.
  // Node 4 below sets the flag and is its own limit node.
  EXPECT_EQ(n->limitNode, engine->FindNode(1));
  EXPECT_EQ(n->belowThresholdBehavior, 2);
  EXPECT_EQ(n->virtualQueueBehavior, 1);
  // The 80 on mixer 2 is passed over because its flag is missing. The walk ends at the top, which
  // has no priority property, and the default of 50 applies.
  EXPECT_EQ(n->priority, 50.0f);  // the top has no priority property
  EXPECT_EQ(n->centre, 1.0f);
  EXPECT_EQ(engine->FindNode(2)->centre, 0.4f);  // the nearest centre property

  const NodeInfo* o = engine->FindNode(4);
  EXPECT_EQ(o->priority, 70.0f);
  EXPECT_FALSE(o->useGameAuxSends);
  EXPECT_EQ(o->userAuxBuses, (std::array<std::uint32_t, 4>{}));
  EXPECT_EQ(o->limitNode, o);
  EXPECT_EQ(o->belowThresholdBehavior, 3);
  EXPECT_EQ(o->virtualQueueBehavior, 0);
  EXPECT_EQ(o->centre, 0.4f);
}

TEST(SoundEngineSetUp, AttenuationOnlyForA3DPositioning) {
  BankSetBuilder b;
  b.Attenuation(50);
  b.Bus(51);
  // Each sound gets its own positioning, so the cases differ only in the 3D flag and the
  // attenuation id.
  auto position = [](hv::audio::SoundObject& s, bool threeD, std::uint32_t attenuation) {
    s.node.positioning.overrideParent = true;
    s.node.positioning.has2D = true;
    s.node.positioning.has3D = threeD;
    s.node.positioning.attenuationId = attenuation;
  };
  // The id names a real attenuation, but without 3D it is ignored.
  position(b.Sound(1), false, 50);
  position(b.Sound(2), true, 50);
  // The id exists but belongs to another type of object. The lookup must check the type and give
  // null, just as it does for an id that is not there.
  position(b.Sound(3), true, 51);  // a bus, not an attenuation
  position(b.Sound(4), true, 52);  // nothing
  b.Sound(5, 2);                   // inherits 2's positioning
  const auto engine = Make(b);
  const auto* attenuation = dynamic_cast<const hv::audio::AttenuationObject*>(engine->Banks().FindObject(50));
  EXPECT_EQ(engine->FindNode(1)->attenuation, nullptr);
  EXPECT_EQ(engine->FindNode(2)->attenuation, attenuation);
  EXPECT_EQ(engine->FindNode(3)->attenuation, nullptr);
  EXPECT_EQ(engine->FindNode(4)->attenuation, nullptr);
  EXPECT_EQ(engine->FindNode(5)->attenuation, attenuation);
  // The node id names the node that supplied the positioning, here the parent 2, and not the node
  // that asked.
  EXPECT_EQ(engine->FindNode(5)->positioningNodeId, 2u);
}

// A chain of 70 nodes: the bottom node resolves from its first 64 only and
// never reaches the top, so what only the top would give stays cleared.
TEST(SoundEngineSetUp, AChainOver64NodesResolvesFromItsFirst64) {
  BankSetBuilder b;
  b.Bus(900);
  b.Bus(901);
  auto& top = b.ActorMixer(1);
  top.node.outputBusId = 901;
  top.node.props = {{5, 90.0f}};
  // Each mixer has the id before it as its parent, so 69 mixers and the sound make 70 nodes. The
  // first 64 from the bottom are 70 down to 7, which leaves out 6 to 1 and with them the top's
  // settings.
  for (std::uint32_t id = 2; id <= 69; ++id) b.ActorMixer(id, id - 1);
  b.Sound(70, 69);
  const auto engine = Make(b);

  const NodeInfo* bottom = engine->FindNode(70);
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->depth, 64u);
  EXPECT_EQ(bottom->outputBus, engine->MasterBus()->id);  // 901 lies past the first 64
  EXPECT_EQ(bottom->positioning, nullptr);
  EXPECT_EQ(bottom->limitNode, nullptr);
  // Not the default of 50: that applies when the walk reaches a top node without a priority. Here
  // no node that qualifies was reached, so the field keeps its cleared 0.
  EXPECT_EQ(bottom->priority, 0.0f);

  // The longest chain that still resolves in full: nodes 64 down to 1 are exactly 64, so the top's
  // bus, priority and positioning all arrive.
  const NodeInfo* near = engine->FindNode(64);  // 64 nodes up to the top
  EXPECT_EQ(near->depth, 64u);
  EXPECT_EQ(near->outputBus, 901u);
  EXPECT_EQ(near->priority, 90.0f);
  EXPECT_EQ(near->positioning, &top.node.positioning);
}

TEST(SoundEngineSetUp, StateBindingsOfBusesThenNodes) {
  BankSetBuilder b;
  auto& bus = b.Bus(10);
  bus.stateGroups = {{0x50, 0, {{1, 100}}}};
  // Sound 2 is declared before sound 1 so that the order by id below cannot come from the order of
  // declaration.
  b.Sound(2).node.stateGroups = {{0x50, 0, {}}, {0x60, 0, {}}};
  b.Sound(1).node.stateGroups = {{0x60, 0, {}}};
  const auto engine = Make(b);

  const auto& bindings = engine->StateBindings();
  // The list is: 0 the bus with group 0x50, 1 node 1 with 0x60, 2 node 2 with 0x50, 3 node 2 with
  // 0x60. Owners and groups refer to their bindings by these indexes.
  ASSERT_EQ(bindings.size(), 4u);
  EXPECT_TRUE(bindings[0].ownerIsBus);
  EXPECT_EQ(bindings[0].ownerId, 10u);
  EXPECT_EQ(bindings[0].entry, &bus.stateGroups[0]);
  EXPECT_EQ(bindings[1].ownerId, 1u);  // nodes by ascending id
  EXPECT_EQ(bindings[2].ownerId, 2u);
  EXPECT_EQ(bindings[3].ownerId, 2u);
  EXPECT_EQ(engine->FindBus(10)->stateBindings, std::vector<std::uint32_t>{0});
  EXPECT_EQ(engine->FindNode(2)->stateBindings, (std::vector<std::uint32_t>{2, 3}));
  // Each group lists the bindings that react to it, buses and nodes together, so a state change
  // need not search all owners. A group without bindings gives null and not an empty list.
  EXPECT_EQ(*engine->StateGroupBindings(0x50), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(*engine->StateGroupBindings(0x60), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(engine->StateGroupBindings(0x70), nullptr);
  for (const auto& binding : bindings) {
    // Before any state is set, each ramp rests at 0 and so adds nothing.
    for (const auto& ramp : binding.ramps) {
      EXPECT_EQ(ramp.length, 0u);
      EXPECT_EQ(ramp.shape, 4);
      EXPECT_EQ(ramp.ValueAt(1000), 0.0f);
    }
  }
}

TEST(SoundEngineSetUp, StateGroupDefinitions) {
  BankSetBuilder b;
  // Group 0x50 has a default transition of 300 and one entry of its own, 40 for going from state 1
  // to state 2. The entry holds in that direction only, so 2 to 1 takes the default.
  b.Settings().stateGroups = {{0x50, 300, {{1, 2, 40}}}};
  const auto engine = Make(b);
  ASSERT_NE(engine->FindStateGroup(0x50), nullptr);
  EXPECT_EQ(engine->FindStateGroup(0x50)->TransitionTime(1, 2), 40u);
  EXPECT_EQ(engine->FindStateGroup(0x50)->TransitionTime(2, 1), 300u);
  EXPECT_EQ(engine->FindStateGroup(0x51), nullptr);
}

TEST(SoundEngineSetUp, TraceSwitchFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    bool on;
  };
  // Only the first character counts: "1yes" and "10" switch the trace on, while "01" and " 1" do
  // not.
  const Case cases[] = {{"1", true}, {"1yes", true}, {"10", true},  {"0", false},
                        {"", false}, {"01", false},  {" 1", false}, {nullptr, false}};
  for (const Case& c : cases) {
    hv::test::ScopedEnv env;
    if (c.value) {
      env.Set("HV_AUDIO_TRACE", c.value);
    } else {
      env.Unset("HV_AUDIO_TRACE");
    }
    // The engine is made after the variable is set or removed, so it sees the value of its own
    // case.
    SoundEngine engine(nullptr);
    EXPECT_EQ(engine.TraceEnabled(), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST(SoundEngineSetUp, RandomBetweenAnEmptyRangeDrawsNothing) {
  SoundEngine engine(nullptr);
  // A copy of the whole generator state. Two equal generators mean that no number was drawn in
  // between, which the returned value alone could not show.
  const std::mt19937 before = SoundEngineTestAccess::Generator(engine);
  EXPECT_EQ(engine.RandomBetween(0.5f, 0.5f), 0.5f);
  EXPECT_TRUE(SoundEngineTestAccess::Generator(engine) == before);

  std::mt19937 copy = before;
  // The top 24 bits of the draw, times 2 to the power of -24. A float holds 24 bits exactly, so
  // the largest result is 16777215 / 16777216 and rounding never brings it to 1.
  const float expected = static_cast<float>(copy() >> 8) * (1.0f / 16777216.0f);
  const float drawn = engine.RandomBetween(2.0f, 4.0f);
  EXPECT_FALSE(SoundEngineTestAccess::Generator(engine) == before);
  // The draw is scaled by the width of the range and added to its lower end, here 2 + u * 2.
  EXPECT_FLOAT_EQ(drawn, 2.0f + expected * 2.0f);
  for (int i = 0; i < 1000; ++i) {
    const float u = engine.Random01();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
}

TEST(SoundEngineSetUp, GameObjectsComeIntoBeingAtFirstUse) {
  SoundEngine engine(nullptr);
  // The global object with id 0 is there from construction, so asking for it adds nothing.
  ASSERT_EQ(SoundEngineTestAccess::GameObjectCount(engine), 1u);
  EXPECT_EQ(SoundEngineTestAccess::FindGameObject(engine, 0)->name, "global");
  EXPECT_EQ(engine.GetGameObject(0).name, "global");
  EXPECT_EQ(SoundEngineTestAccess::GameObjectCount(engine), 1u);

  // The id needs more than 32 bits, so cutting it down on the way would lead to a different
  // object.
  hv::audio::GameObject& made = engine.GetGameObject(0x1234567890ull);
  EXPECT_EQ(SoundEngineTestAccess::GameObjectCount(engine), 2u);
  EXPECT_TRUE(made.name.empty());
  EXPECT_FALSE(made.hasPosition);
  EXPECT_FALSE(made.hasAuxSends);
  EXPECT_TRUE(made.gameParameters.empty());
  EXPECT_EQ(made.obstruction, 0.0f);
  EXPECT_EQ(made.occlusion, 0.0f);
  // Written through the returned reference. Reading the name back under the same id shows that the
  // engine hands out its stored object and not a copy.
  made.name = "kept";
  EXPECT_EQ(engine.GetGameObject(0x1234567890ull).name, "kept");
  EXPECT_EQ(SoundEngineTestAccess::GameObjectCount(engine), 2u);

  const hv::audio::Listener& listener = SoundEngineTestAccess::ListenerOf(engine);
  EXPECT_EQ(listener.front, (hv::audio::Vec3{0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(listener.top, (hv::audio::Vec3{0.0f, 1.0f, 0.0f}));
  // The side is the cross product of front and top: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0). Swapping
  // the two factors would flip its sign.
  EXPECT_EQ(listener.side, (hv::audio::Vec3{-1.0f, 0.0f, 0.0f}));
}

// The same set-up from a bank written byte by byte and read by the bank
// reader, beside a bank built in memory.
TEST(SoundEngineSetUp, BuildsFromParsedBanks) {
  using namespace hv::audio;
  using namespace hv::test::audio;
  // These objects are filled in by hand, type numbers included, because they are written out as
  // bytes and the reader has only those bytes to go by.
  EventObject event;
  event.type = 4;
  event.id = 0x11;
  BusObject bus;
  bus.type = 8;
  bus.id = 0x22;
  SoundObject sound;
  sound.type = 2;
  sound.id = 0x33;
  sound.node.outputBusId = 0x22;
  // Flag and value are both needed. If either were lost in writing or reading, the priority
  // checked below would not be 70.
  sound.node.priorityOverridesParent = true;
  sound.node.props = {{5, 70.0f}};
  GlobalSettings settings;
  settings.volumeThreshold = -60.0f;
  settings.maxVoices = 32;
  settings.rtpcRamping = {{0xAB, 0.5f}};
  BankWriter w;
  w.Header()
      .Hirc({ObjectEntry(event, false), ObjectEntry(bus, false), ObjectEntry(sound, false)})
      .GlobalSettings(settings);
  Bank bank;
  std::string error;
  ASSERT_TRUE(
      bank.Parse("snd", std::make_shared<const std::vector<std::uint8_t>>(w.Bytes()), 0, w.Bytes().size(), &error))
      << error;

  BankSetBuilder b;
  b.Parsed(std::move(bank));
  b.Bus(0x44);
  const auto engine = Make(b);
  ASSERT_NE(engine->FindEvent(0x11), nullptr);
  ASSERT_NE(engine->FindNode(0x33), nullptr);
  EXPECT_EQ(engine->FindNode(0x33)->outputBus, 0x22u);
  EXPECT_EQ(engine->FindNode(0x33)->priority, 70.0f);
  EXPECT_EQ(engine->BusCount(), 2u);
  // The master is the bus built in memory, yet the parsed sound keeps 0x22, the bus it names
  // itself.
  EXPECT_EQ(engine->MasterBus()->id, 0x44u);
  EXPECT_EQ(engine->VolumeThreshold(), -60.0f);
  EXPECT_EQ(engine->VoiceLimit(), 32u);
  ASSERT_NE(engine->GameParameterDefault(0xAB), nullptr);
  EXPECT_EQ(*engine->GameParameterDefault(0xAB), 0.5f);
}

}  // namespace
