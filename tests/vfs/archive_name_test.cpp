/*
 * Pins down how ArchiveName turns game paths into archive names, with a table of path and expected
 * name pairs that feeds one parameterised test. Backslashes count as slashes, a leading "/Assets/"
 * becomes "as/", and otherwise leading slashes are dropped.
 */
#include "vfs/archive_name.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

struct NameCase {
  const char* path;
  const char* expected;
};

class ArchiveNameTest : public testing::TestWithParam<NameCase> {};

// The result "Assets/qorv/x" has no leading slash, so the second pass cannot turn it into
// "as/qorv/x".
TEST_P(ArchiveNameTest, MapsGamePath) {
  EXPECT_EQ(ArchiveName(GetParam().path), GetParam().expected);
  // Mapping an archive name again changes nothing.
  EXPECT_EQ(ArchiveName(GetParam().expected), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveNameTest,
    testing::Values(NameCase{"/Assets/qorv/level/common/resident.fpk", "as/qorv/level/common/resident.fpk"},
                    NameCase{"\\Assets\\qorv\\ui\\a.uif", "as/qorv/ui/a.uif"}, NameCase{"/Assets/", "as/"},
                    NameCase{"as/qorv/x.lua", "as/qorv/x.lua"}, NameCase{"/as/qorv/x.lua", "as/qorv/x.lua"},
                    NameCase{"///other/x.bin", "other/x.bin"}, NameCase{"\\\\other\\x.bin", "other/x.bin"},
                    // Only a leading "/Assets/" maps, in exactly this case.
                    NameCase{"//Assets/qorv/x", "Assets/qorv/x"}, NameCase{"/assets/qorv/x", "assets/qorv/x"},
                    NameCase{"/AssetsX/qorv", "AssetsX/qorv"}, NameCase{"a/Assets/b", "a/Assets/b"}, NameCase{"", ""},
                    NameCase{"///", ""}));

}  // namespace
}  // namespace hv
