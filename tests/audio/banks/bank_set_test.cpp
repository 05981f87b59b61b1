#include "audio/banks/bank_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "audio/banks/hirc_objects.h"
#include "block_reading.h"
#include "support/audio/hirc_fixtures.h"
#include "support/audio/hirc_writer.h"

namespace {

using hv::audio::BankSet;
using hv::audio::HircObject;
using hv::audio::Media;

TEST(BankSet, LookupsFindWhatIsIndexedAndNothingElse) {
  BankSet set;
  hv::audio::Bank bank;
  bank.objects.push_back(std::make_unique<hv::audio::HircObject>());
  bank.objects.back()->type = 4;
  bank.objects.back()->id = 0xE1;
  set.objects[0xE1] = bank.objects.back().get();
  set.banks.push_back(std::move(bank));
  set.banks.emplace_back();  // moving the banks keeps the objects in place

  const HircObject* found = set.FindObject(0xE1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, set.banks[0].objects[0].get());
  EXPECT_EQ(found->type, 4);
  EXPECT_EQ(set.FindObject(0xE2), nullptr);
  EXPECT_EQ(set.FindMedia(0xE1), nullptr);
}

// Whether two pointers share one owner.
bool SameOwner(const std::shared_ptr<const Media>& a, const std::shared_ptr<const Media>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

TEST(BankSet, ReadOnlyLookupsFromTwoThreads) {
  // A set filled from a parsed bank with an object of every type, and media
  // entries that only the set holds (each its own owner; the records
  // themselves are not needed to look them up).
  std::vector<hv::test::audio::HircEntry> entries;
  for (std::uint8_t type = 1; type <= 20; ++type)
    entries.push_back(hv::test::audio::ObjectEntry(*hv::test::audio::FullObject(type, 100 + type), false));
  auto parsed = hv::test::audio::ParseObjects(entries, false);
  ASSERT_TRUE(parsed->ok) << parsed->error;
  BankSet set;
  set.banks.push_back(std::move(parsed->bank));
  for (const auto& object : set.banks[0].objects) set.objects[object->id] = object.get();
  std::vector<std::shared_ptr<const Media>> media;
  for (std::uint32_t id = 0; id < 64; ++id) {
    media.emplace_back(std::make_shared<int>(static_cast<int>(id)), nullptr);
    set.media[1000 + id] = media.back();
  }

  const BankSet& shared = set;
  auto look = [&](int* wrong) {
    for (int round = 0; round < 200; ++round) {
      for (std::uint32_t id = 100; id <= 121; ++id) {
        const HircObject* o = shared.FindObject(id);
        const bool known = id >= 101 && id <= 120;
        if ((o != nullptr) != known || (o && o->id != id)) ++*wrong;
      }
      for (std::uint32_t i = 0; i < 65; ++i) {
        const std::shared_ptr<const Media> m = shared.FindMedia(1000 + i);
        if (i < 64 ? !SameOwner(m, media[i]) : m.use_count() != 0) ++*wrong;
      }
      if (hv::audio::NodeParamsOf(shared.FindObject(102)) == nullptr) ++*wrong;
    }
  };
  int wrongA = 0;
  int wrongB = 0;
  std::thread a(look, &wrongA);
  std::thread b(look, &wrongB);
  a.join();
  b.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
  // Every copy handed out was released again.
  for (const auto& m : media) EXPECT_EQ(m.use_count(), 2);
}

}  // namespace
