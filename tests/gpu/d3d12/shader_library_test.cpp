// The DirectX 12 device's shader library check on reflection files the tests
// write: what the root signature covers, the report's lines, which files are
// read, and a folder that cannot be listed.
#include "gpu/d3d12/shader_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <fmt/format.h>

#include "fake_context.h"
#include "gpu/d3d12/device_impl.h"
#include "support/common/scratch.h"

namespace hv::gpu::d3d12 {
namespace {

using hv::d3d12::FakeRuntimeTest;
using ::testing::HasSubstr;

// Runs the library check through a real DeviceImpl on the fake runtime the base class supplies.
// Tests write files to a scratch folder, call Check, and compare both the returned flag and the
// report text. The device is created on first use and then kept, so a test that checks twice, with
// files added in between, uses the same device both times.
class ShaderLibraryTest : public FakeRuntimeTest {
 protected:
  // A failed Init is recorded as a test failure with its error text, but the device is still
  // returned because the function must yield a reference. Later calls do not try Init again.
  DeviceImpl& Device() {
    if (!device_) {
      device_ = std::make_unique<DeviceImpl>(DeviceDesc{});
      std::string error;
      EXPECT_TRUE(device_->Init(error)) << error;
    }
    return *device_;
  }

  // The folder is passed as UTF-8: u8string yields char8_t units, which are copied one by one into
  // a plain string. The report is handed on as it is, so a caller that checks twice clears it in
  // between.
  bool Check(const test::ScratchDir& folder, std::string& report) {
    const std::u8string path = folder.path().u8string();
    return Device().LoadShaderLibrary(std::string(path.begin(), path.end()), report);
  }

  std::unique_ptr<DeviceImpl> device_;
};

// Doubled braces are literal braces to fmt, and the innermost pair takes the fields. For example,
// "space": 2 becomes {"resources": [{"space": 2}]}, so each call describes exactly one resource.
std::string Resource(const char* fields) { return fmt::format(R"({{"resources": [{{{}}}]}})", fields); }

struct FileCase {
  const char* name;
  std::string text;
  // Written without a newline, which the test adds. It also decides the expected return value:
  // null expects true, a line expects false.
  const char* finding;  // the report line before the summary; null: covered
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of FileCase. Failures
// then show the case name instead of the struct's contents.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ReflectionFileTest : public ShaderLibraryTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ReflectionFileTest, TheFileIsCoveredOrReportedInOneLine) {
  const FileCase& c = GetParam();
  test::ScratchDir folder;
  test::WriteFileText(folder / "a.dxil.json", c.text);
  std::string report;
  const bool clean = Check(folder, report);
  // The expected count is read from the text itself: 1 if the word "resources" occurs, otherwise 0
  // as in the push constant cases. A new case with an empty list or with two resources would not
  // fit this.
  const bool resources = c.text.find("resources") != std::string::npos;
  const std::string summary = fmt::format("1 shaders, {} resources, {} not covered by the root signature\n",
                                          resources ? 1 : 0, c.finding != nullptr ? 1 : 0);
  if (c.finding == nullptr) {
    EXPECT_TRUE(clean);
    EXPECT_EQ(report, summary);
  } else {
    // The whole report is compared, so an extra line fails the case just as a missing one does.
    EXPECT_FALSE(clean);
    EXPECT_EQ(report, std::string(c.finding) + "\n" + summary);
  }
}

// Many cases sit on both sides of a limit: register 15 passes and 16 fails in space 2, count 62
// passes and 63 fails in space 118, 128 push constant bytes pass and 132 fail. Fractions are cut,
// so 15.7 is register 15; rounding to 16 would fail. Space 4294967298 is clamped to 2147483647,
// where wrapping at 32 bits would give 2. A missing space prints as 4294967295 for a resource but
// -1 for push constants. Names become test names, so they must be unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Files, ReflectionFileTest,
    ::testing::Values(
        FileCase{"SetRegister15", Resource(R"("space": 2, "register": 15, "count": 1, "class": "u")"), nullptr},
        FileCase{"SetRegister16", Resource(R"("space": 2, "register": 16, "count": 1, "class": "u")"),
                 "a.dxil.json: u16 space2 count 1 has no root parameter"},
        FileCase{"SetArrayOfFour", Resource(R"("space": 0, "register": 0, "count": 4, "class": "t")"),
                 "a.dxil.json: t0 space0 count 4 has no root parameter"},
        FileCase{"SetUnbounded", Resource(R"("space": 1, "register": 0, "count": 0, "class": "b")"),
                 "a.dxil.json: b0 space1 count 0 has no root parameter"},
        FileCase{"Unbounded100", Resource(R"("space": 100, "register": 0, "count": 0, "class": "t")"), nullptr},
        FileCase{"Sized100", Resource(R"("space": 100, "register": 0, "count": 1, "class": "t")"),
                 "a.dxil.json: t0 space100 count 1 has no root parameter"},
        FileCase{"Unbounded118", Resource(R"("space": 118, "register": 0, "count": 0, "class": "t")"), nullptr},
        FileCase{"SixtyTwo118", Resource(R"("space": 118, "register": 0, "count": 62, "class": "t")"), nullptr},
        FileCase{"SixtyThree118", Resource(R"("space": 118, "register": 0, "count": 63, "class": "t")"),
                 "a.dxil.json: t0 space118 count 63 has no root parameter"},
        FileCase{"Register1Of118", Resource(R"("space": 118, "register": 1, "count": 2, "class": "t")"),
                 "a.dxil.json: t1 space118 count 2 has no root parameter"},
        FileCase{"FourSamplers119", Resource(R"("space": 119, "register": 0, "count": 4, "class": "s")"), nullptr},
        FileCase{"FiveSamplers119", Resource(R"("space": 119, "register": 0, "count": 5, "class": "s")"),
                 "a.dxil.json: s0 space119 count 5 has no root parameter"},
        FileCase{"WrongClass135", Resource(R"("space": 135, "register": 0, "count": 0, "class": "t")"),
                 "a.dxil.json: t0 space135 count 0 has no root parameter"},
        FileCase{"Eleven144", Resource(R"("space": 144, "register": 0, "count": 11, "class": "u")"), nullptr},
        FileCase{"Space101", Resource(R"("space": 101, "register": 0, "count": 0, "class": "t")"),
                 "a.dxil.json: t0 space101 count 0 has no root parameter"},
        FileCase{"TwoLetterClass", Resource(R"("space": 2, "register": 0, "count": 1, "class": "tt")"),
                 "a.dxil.json: tt0 space2 count 1 has no root parameter"},
        FileCase{"EmptyClass", Resource(R"("space": 2, "register": 0, "count": 1, "class": "")"),
                 "a.dxil.json: 0 space2 count 1 has no root parameter"},
        FileCase{"NoSpace", Resource(R"("register": 0, "count": 1, "class": "t")"),
                 "a.dxil.json: t0 space4294967295 count 1 has no root parameter"},
        FileCase{"FractionsCutTowardZero", Resource(R"("space": 2.9, "register": 15.7, "count": 1.5, "class": "b")"),
                 nullptr},
        FileCase{"BeyondTheIntegerRange", Resource(R"("space": 4294967298, "register": 0, "count": 1, "class": "t")"),
                 "a.dxil.json: t0 space2147483647 count 1 has no root parameter"},
        FileCase{"TheExampleLine", Resource(R"("space": 5, "register": 3, "count": 1, "class": "t")"),
                 "a.dxil.json: t3 space5 count 1 has no root parameter"},
        FileCase{"Push128", R"({"push_constants": {"bytes": 128, "space": 64}})", nullptr},
        FileCase{"Push132", R"({"push_constants": {"bytes": 132, "space": 64}})",
                 "a.dxil.json: push constants 132 bytes in space 64"},
        FileCase{"PushInSpace0", R"({"push_constants": {"bytes": 64, "space": 0}})",
                 "a.dxil.json: push constants 64 bytes in space 0"},
        FileCase{"PushWithoutSpace", R"({"push_constants": {"bytes": 16}})",
                 "a.dxil.json: push constants 16 bytes in space -1"},
        FileCase{"CommentsAreRead", "// made by the shader build\n{\"push_constants\": {\"bytes\": 0, \"space\": 64}}",
                 nullptr}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST_F(ShaderLibraryTest, OnlyFilesEndingExactlyInTheReflectionEndingAreRead) {
  test::ScratchDir folder;
  // The content is not JSON, so reading this file by mistake would add an unreadable line to the
  // report. The name differs from the ending only in case.
  test::WriteFileText(folder / "A.DXIL.JSON", "not json");
  test::WriteFileText(folder / "b.dxil", "bytecode");
  test::WriteFileText(folder / "c.dxil.json.bak", "not json");
  std::filesystem::create_directories(folder / "sub");
  // The ending matches here, but the file lies one level down: subfolders are not searched.
  test::WriteFileText(folder / "sub" / "d.dxil.json", "not json");
  std::string report;
  // A folder with no reflection file fails the check even though nothing is uncovered.
  EXPECT_FALSE(Check(folder, report));
  EXPECT_EQ(report, "0 shaders, 0 resources, 0 not covered by the root signature\n");

  // A name that consists of the ending alone still counts, and a shader with an empty resource
  // list passes.
  test::WriteFileText(folder / ".dxil.json", R"({"resources": []})");
  report.clear();
  EXPECT_TRUE(Check(folder, report));
  EXPECT_EQ(report, "1 shaders, 0 resources, 0 not covered by the root signature\n");
}

TEST_F(ShaderLibraryTest, AFileThatIsNotJsonIsOneUnreadableLineAndTheCheckFails) {
  test::ScratchDir folder;
  test::WriteFileText(folder / "good.dxil.json",
                      Resource(R"("space": 0, "register": 0, "count": 1, "class": "t")"));
  std::string report;
  EXPECT_TRUE(Check(folder, report));
  EXPECT_EQ(report, "1 shaders, 1 resources, 0 not covered by the root signature\n");

  // The array is never closed, so parsing fails at the end of the text.
  test::WriteFileText(folder / "bad.dxil.json", "{\"resources\": [");
  report.clear();
  EXPECT_FALSE(Check(folder, report));
  const std::vector<std::string> lines = test::SplitLines(report);
  // An assertion that stops the test, since the lines are indexed below.
  ASSERT_EQ(lines.size(), 2u) << report;
  // Only the start of the line and the mention of a byte position are compared, leaving the rest
  // of the parser's message free to vary.
  EXPECT_TRUE(lines[0].starts_with("bad.dxil.json: unreadable (")) << lines[0];
  EXPECT_THAT(lines[0], HasSubstr(" at byte "));
  // The unreadable file is left out of the shader count but adds one to the uncovered count, while
  // the good file is still counted.
  EXPECT_EQ(lines[1], "1 shaders, 1 resources, 1 not covered by the root signature");
}

TEST_F(ShaderLibraryTest, EveryFindingOfAFileIsCountedAndTheReportIsAppendedTo) {
  test::ScratchDir folder;
  // Three of the four entries are findings: the 256 bytes of push constants and the resources in
  // spaces 7 and 142. The sampler at register 3 of space 0 is covered, so it adds to the resource
  // count only.
  test::WriteFileText(folder / "x.dxil.json", R"({
    "push_constants": {"bytes": 256, "space": 64},
    "resources": [
      {"space": 0, "register": 3, "count": 1, "class": "s"},
      {"space": 7, "register": 0, "count": 1, "class": "t"},
      {"space": 142, "register": 0, "count": 3, "class": "u"}
    ]})");
  // Text already in the report must survive in front of the new lines.
  std::string report = "earlier findings\n";
  EXPECT_FALSE(Check(folder, report));
  EXPECT_EQ(report,
            "earlier findings\n"
            "x.dxil.json: push constants 256 bytes in space 64\n"
            "x.dxil.json: t0 space7 count 1 has no root parameter\n"
            "x.dxil.json: u0 space142 count 3 has no root parameter\n"
            "1 shaders, 3 resources, 3 not covered by the root signature\n");
}

TEST_F(ShaderLibraryTest, AFolderThatCannotBeListedIsOneLineAndFalseWithoutAnException) {
  test::ScratchDir scratch;
  const std::filesystem::path missing = scratch / "no such folder";
  std::string report = "kept\n";
  // Starts as true so that the false expected below can only come from the call.
  bool clean = true;
  // Calls the device directly with the same string() spelling that the expected line uses.
  EXPECT_NO_THROW(clean = Device().LoadShaderLibrary(missing.string(), report));
  EXPECT_FALSE(clean);
  // No summary line follows when listing fails. The reason is taken from the standard error code,
  // because its wording depends on the platform's library.
  EXPECT_EQ(report, fmt::format("kept\n{}: the shader folder cannot be listed ({})\n", missing.string(),
                                std::make_error_code(std::errc::no_such_file_or_directory).message()));
}

}  // namespace
}  // namespace hv::gpu::d3d12
