#include "audio/banks/bank_set.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(BankSet, LookupsFindWhatIsIndexedAndNothingElse) {
  hv::audio::BankSet set;
  hv::audio::Bank bank;
  bank.objects.push_back(std::make_unique<hv::audio::HircObject>());
  bank.objects.back()->type = 4;
  bank.objects.back()->id = 0xE1;
  set.objects[0xE1] = bank.objects.back().get();
  set.banks.push_back(std::move(bank));
  set.banks.emplace_back();  // moving the banks keeps the objects in place

  const hv::audio::HircObject* found = set.FindObject(0xE1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, set.banks[0].objects[0].get());
  EXPECT_EQ(found->type, 4);
  EXPECT_EQ(set.FindObject(0xE2), nullptr);
  EXPECT_EQ(set.FindMedia(0xE1), nullptr);
}

}  // namespace
