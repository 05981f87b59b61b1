// Release identification from the title id, the content id and the path
// list, with the notes the install keeps; the region names.
#include "updater/source/release.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoPathList = nullptr;
const std::string kTested =
    " release; the port is tested with the US release CUSA58203 (other releases are expected to hold the same data; "
    "the game logs at its start what differs)";
const std::string kNoTitleNote =
    "no path list and no title ID: could not confirm this is Halvane; installed because it has the Zelk Engine "
    "archive pair";
const std::string kMissingListNote =
    "pathid_list_ps4.bin is missing: enhanced textures cannot be generated; the game runs without it";
constexpr const char* kLevelList = "/Assets/qorv/ui/a.uif\n/Assets/qorv/level/hv14_hallway/x.fpk\n";
constexpr const char* kOtherList = "/Assets/qorv/ui/a.uif\n/Assets/qorv/level/hv13_hallway/x.fpk\n";

struct ReleaseCase {
  const char* name;
  const char* title;
  const char* content;
  const char* pathList;  // contents; kNoPathList: none
  bool accepted;
  std::vector<std::string> notes;  // added after the note already there
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class Release : public testing::TestWithParam<ReleaseCase> {};

TEST_P(Release, IsIdentified) {
  const ReleaseCase& c = GetParam();
  test::ScratchDir dir;
  GameSourceInfo info;
  info.titleId = c.title;
  info.contentId = c.content;
  info.notes = {"earlier note"};
  if (c.pathList) {
    info.pathListPath = dir / "pathid_list_ps4.bin";
    test::WriteFileText(info.pathListPath, c.pathList);
  }
  EXPECT_EQ(IdentifyRelease(info), c.accepted);
  std::vector<std::string> expected = {"earlier note"};
  expected.insert(expected.end(), c.notes.begin(), c.notes.end());
  EXPECT_EQ(info.notes, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Release,
    testing::Values(
        ReleaseCase{"TestedReleaseWithPathList", "CUSA58203", "", kOtherList, true, {}},
        ReleaseCase{"TestedReleaseWithoutPathList", "CUSA58203", "", kNoPathList, true, {kMissingListNote}},
        ReleaseCase{"EuropeByContentId",
                    "CUSA58214",
                    "EP1234-CUSA58214_00-HALVANE000000000",
                    kOtherList,
                    true,
                    {"CUSA58214 is the Europe" + kTested}},
        ReleaseCase{"ContentIdWinsOverTheTable",
                    "CUSA58214",
                    "UP1234-CUSA58214_00-HALVANE000000000",
                    kLevelList,
                    true,
                    {"CUSA58214 is the US" + kTested}},
        ReleaseCase{
            "UnconfirmedRegion", "CUSA58298", "", kLevelList, true, {"CUSA58298 is listed as the Japan" + kTested}},
        ReleaseCase{"KnownTitleWithoutPathList",
                    "CUSA58214",
                    "",
                    kNoPathList,
                    true,
                    {"CUSA58214 is the Europe" + kTested, kMissingListNote}},
        ReleaseCase{"UnknownTitleWithLevels",
                    "CUSA99999",
                    "",
                    kLevelList,
                    true,
                    {"title ID CUSA99999 is not a known Halvane release; installed because its archives are "
                     "Halvane's"}},
        ReleaseCase{"UnknownTitleWithOtherPaths", "CUSA99999", "", kOtherList, false, {}},
        ReleaseCase{"UnknownTitleWithoutPathList", "CUSA99999", "", kNoPathList, false, {}},
        ReleaseCase{"TitleIdsCompareWithCase", "cusa58203", "", kNoPathList, false, {}},
        ReleaseCase{"NoTitleWithLevels", "", "", kLevelList, true, {}},
        ReleaseCase{"NoTitleNoPathList", "", "", kNoPathList, true, {kNoTitleNote, kMissingListNote}},
        ReleaseCase{"NoTitleWithOtherPaths", "", "", kOtherList, false, {}},
        ReleaseCase{"MarkerOfFourBytesIsNoLevel", "", "", "hv14", false, {}},
        ReleaseCase{"MarkerAloneIsALevel", "", "", "hv14_", true, {}}),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

// A path list that was named but cannot be read counts as one without levels:
// it is still a path list, so no "no path list" note saves the folder.
TEST(Release, UnreadablePathListHasNoLevels) {
  test::ScratchDir dir;
  GameSourceInfo info;
  info.pathListPath = dir / "gone.bin";
  EXPECT_FALSE(IdentifyRelease(info));
  info.titleId = "CUSA99999";
  EXPECT_FALSE(IdentifyRelease(info));
  EXPECT_TRUE(info.notes.empty());
  info.titleId = "CUSA58203";
  EXPECT_TRUE(IdentifyRelease(info));
  EXPECT_TRUE(info.notes.empty());
}

struct RegionCase {
  const char* title;
  const char* content;
  const char* region;
};

class Region : public testing::TestWithParam<RegionCase> {};

TEST_P(Region, IsNamed) { EXPECT_EQ(RegionName(GetParam().title, GetParam().content), GetParam().region); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Region,
    testing::Values(RegionCase{"", "HP1234-CUSA11111_00-X", "Asia"}, RegionCase{"", "EP1234-", "Europe"},
                    RegionCase{"", "JP1234-", "Japan"}, RegionCase{"", "KP1234-", "Korea"},
                    RegionCase{"CUSA58214", "UP1234-", "US"}, RegionCase{"CUSA99999", "", "unknown"},
                    RegionCase{"", "", "unknown"}, RegionCase{"CUSA58298", "", "Japan"},
                    RegionCase{"CUSA58203", "XP1234-CUSA58203", "US"},
                    RegionCase{"CUSA58203", "EX1234-CUSA58203", "US"},
                    RegionCase{"CUSA58203", "EP12345CUSA58203", "US"}, RegionCase{"CUSA58214", "EP123-", "Europe"},
                    RegionCase{"CUSA99999", "EP123-", "unknown"}, RegionCase{"CUSA99999", "ep1234-", "unknown"}));

}  // namespace
}  // namespace hv::setup
