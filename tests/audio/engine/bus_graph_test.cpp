// The bus graph: depths, processing order, the master bus, effect slots and
// what each effect tells its bus.
#include "audio/engine/bus_graph.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "support/audio/bank_set_builder.h"

namespace {

using hv::audio::BusState;
using hv::audio::SoundEngine;
using hv::test::audio::BankSetBuilder;

std::vector<std::uint32_t> OrderIds(const SoundEngine& engine) {
  std::vector<std::uint32_t> ids;
  for (const BusState* bus : engine.BusOrder()) ids.push_back(bus->id);
  return ids;
}

TEST(BusGraph, DeepestFirstThenBySmallerId) {
  // A (4, no parent), B (2) and D (1) under A, C (3) under B.
  BankSetBuilder b;
  b.Bus(4);
  b.Bus(2, 4);
  b.Bus(3, 2);
  b.Bus(1, 4, /*aux=*/true);
  SoundEngine engine(b.Build());
  EXPECT_EQ(engine.FindBus(4)->depth, 0u);
  EXPECT_EQ(engine.FindBus(2)->depth, 1u);
  EXPECT_EQ(engine.FindBus(3)->depth, 2u);
  EXPECT_EQ(engine.FindBus(1)->depth, 1u);
  EXPECT_EQ(OrderIds(engine), (std::vector<std::uint32_t>{3, 1, 2, 4}));
  EXPECT_EQ(engine.MasterBus(), engine.FindBus(4));
  EXPECT_EQ(engine.FindBus(3)->parent, engine.FindBus(2));
  EXPECT_EQ(engine.FindBus(4)->parent, nullptr);
  for (const BusState* bus : engine.BusOrder()) {
    EXPECT_EQ(bus->left, std::vector<float>(256, 0.0f));
    EXPECT_EQ(bus->right, std::vector<float>(256, 0.0f));
    EXPECT_EQ(bus->gain, 1.0f);
    EXPECT_EQ(bus->pathGain, 1.0f);
    EXPECT_TRUE(bus->direct);
  }
}

TEST(BusGraph, MasterBusChoice) {
  {
    BankSetBuilder b;
    b.Bus(10);
    b.Bus(20);
    b.Bus(15, 10);
    SoundEngine engine(b.Build());
    EXPECT_EQ(engine.MasterBus()->id, 20u);  // the parentless bus of the greatest id
  }
  {
    // The well-known master id wins wherever it stands, a child bus included.
    BankSetBuilder b;
    b.Bus(30);
    b.Bus(hv::audio::kMasterBusId, 30);
    b.Bus(40);
    SoundEngine engine(b.Build());
    EXPECT_EQ(engine.MasterBus()->id, hv::audio::kMasterBusId);
  }
  {
    // A parent named by a later bank is found; a parent id naming no bus makes a root.
    BankSetBuilder b;
    b.Bus(5, 6);
    b.Bus(7, 0x999);
    b.NewBank();
    b.Bus(6);
    SoundEngine engine(b.Build());
    EXPECT_EQ(engine.FindBus(5)->parent, engine.FindBus(6));
    EXPECT_EQ(engine.FindBus(7)->parent, nullptr);
    EXPECT_EQ(engine.MasterBus()->id, 7u);
  }
}

TEST(BusGraph, LongChainsAndCyclesStopAtDepth64) {
  BankSetBuilder b;
  b.Bus(1000);
  for (std::uint32_t id = 1001; id <= 1070; ++id) b.Bus(id, id - 1);  // 1070 has 70 ancestors
  b.Bus(1, 2);
  b.Bus(2, 1);  // a cycle
  b.Bus(3, 3);  // its own parent
  b.Bus(4, 1);  // under the cycle
  SoundEngine engine(b.Build());
  EXPECT_EQ(engine.FindBus(1064)->depth, 64u);
  EXPECT_EQ(engine.FindBus(1063)->depth, 63u);
  EXPECT_EQ(engine.FindBus(1070)->depth, 64u);
  for (const std::uint32_t id : {1u, 2u, 3u, 4u}) EXPECT_EQ(engine.FindBus(id)->depth, 64u) << id;
  EXPECT_EQ(engine.MasterBus()->id, 1000u);
  // Equal depths by id: the cycle's buses first.
  EXPECT_EQ(OrderIds(engine).front(), 1u);
}

TEST(BusGraph, EffectSlotsThatCannotBeMadeAreSkipped) {
  BankSetBuilder b;
  auto& bus = b.Bus(1);
  b.Fx(0x10, 0x00760002);  // one bit off the room reverb's id
  b.Fx(0x11, 0x00870002);  // no plug-in of the engine
  b.Sound(0x12);           // not an effect object
  bus.fxChain.slots = {{0, 0x10}, {1, 0x11}, {2, 0x12}, {3, 0x13}};
  b.Add<hv::audio::FxObject>(19, 0x14).pluginId = 0x006F0003;  // no plug-in of the engine
  b.Bus(2, 1, /*aux=*/true).fxChain.slots = {{0, 0x14}};
  SoundEngine engine(b.Build());
  for (const std::uint32_t id : {1u, 2u}) {
    const BusState* state = engine.FindBus(id);
    EXPECT_TRUE(state->effects.empty()) << id;
    EXPECT_EQ(state->tailSeconds, 0.0f) << id;
    EXPECT_FALSE(state->hasRoomReverb || state->wantsStereoSend || state->hasMatrixReverb) << id;
  }
}

// An effect that records what the bus set-up asks of it.
struct ProbeEffect : hv::audio::Effect {
  ProbeEffect(float tail, bool room, bool stereo, bool matrix)
      : tail(tail), room(room), stereo(stereo), matrix(matrix) {}
  void Process(float*, float*, std::uint32_t) override {}
  float TailSeconds() const override { return tail; }
  void Reset() override {}
  void MuteDry() override { ++muted; }
  bool IsRoomVerb() const override { return room; }
  bool WantsStereoSend() const override { return stereo; }
  bool IsMatrixReverb() const override { return matrix; }
  float tail;
  bool room;
  bool stereo;
  bool matrix;
  int muted = 0;
};

TEST(BusGraph, AttachedEffectsSetTheBusFlagsAndTail) {
  for (const bool aux : {false, true}) {
    BusState bus;
    auto reverb = std::make_unique<ProbeEffect>(2.5f, true, false, false);
    auto delay = std::make_unique<ProbeEffect>(0.75f, false, true, false);
    auto plain = std::make_unique<ProbeEffect>(0.0f, false, false, false);
    ProbeEffect* first = reverb.get();
    ProbeEffect* second = delay.get();
    hv::audio::AttachEffect(bus, std::move(reverb), aux);
    hv::audio::AttachEffect(bus, nullptr, aux);
    hv::audio::AttachEffect(bus, std::move(delay), aux);
    hv::audio::AttachEffect(bus, std::move(plain), aux);
    ASSERT_EQ(bus.effects.size(), 3u);
    EXPECT_EQ(bus.effects[0].get(), first);
    EXPECT_EQ(bus.effects[1].get(), second);
    EXPECT_EQ(first->muted, aux ? 1 : 0);
    EXPECT_EQ(second->muted, aux ? 1 : 0);
    EXPECT_EQ(bus.tailSeconds, 2.5f);
    EXPECT_TRUE(bus.hasRoomReverb);
    EXPECT_TRUE(bus.wantsStereoSend);
    EXPECT_FALSE(bus.hasMatrixReverb);
  }
}

}  // namespace
