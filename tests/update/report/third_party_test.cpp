// Detection of injected tools: the program-database path of PE images built
// in memory, the size texts, the proxy names, the short form, the detection
// rules over module lists, and the real detection in a child program with
// and without a library in LD_PRELOAD.
#include "update/report/third_party.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/pe/pe_image.h"

namespace hv {
namespace {

// Checks the detection from its smallest parts up to a running process. PE images built in memory
// go through the path reader, whose result gives a proxy library its tool name; hand-written
// module lists then go through the rules that join names, files and sizes into one text. The last
// tests start a child program with and without a preloaded library and compare what it prints. The
// module lists need no such files on the machine, since they carry only names, paths and, where
// needed, a pointer to an image.
std::string PdbOf(const std::vector<unsigned char>& image) { return ModulePdbPath(image.data(), image.size()); }

TEST(ModulePdbPath, ReadsTheCodeViewPath) {
  test::PeImageLayout layout;
  layout.debug.push_back({.type = 13, .data = {1, 2, 3}});  // another kind of entry first
  layout.debug.push_back({.data = test::CodeViewRecord("D:\\src\\OptiScaler\\x64\\dxgi.pdb")});
  EXPECT_EQ(PdbOf(test::BuildPeImage(layout)), "D:\\src\\OptiScaler\\x64\\dxgi.pdb");
}

TEST(ModulePdbPath, PathEndsAtTheDataSize) {
  test::PeImageLayout layout;
  std::vector<unsigned char> record = test::CodeViewRecord("abcdef");
  record.pop_back();  // no terminating zero: the data size ends the path
  layout.debug.push_back({.data = record});
  EXPECT_EQ(PdbOf(test::BuildPeImage(layout)), "abcdef");
}

TEST(ModulePdbPath, RefusedImages) {
  struct Case {
    const char* name;
    test::PeImageLayout layout;
  };
  const std::vector<unsigned char> record = test::CodeViewRecord("C:\\b\\reshade.pdb");
  // Each case spoils one property of an image. The debug directory has index 6 in the PE format,
  // so a header with six directories ends just before it. A CodeView record has 4 + 16 + 4 = 24
  // bytes ahead of its path, so data of 24 bytes leaves no room for one.
  std::vector<Case> cases = {
      {"32-bit image", {.magic = 0x10B, .debug = {{.data = record}}}},
      {"no debug directory", {.debugDirectory = false, .debug = {{.data = record}}}},
      {"six data directories", {.directoryCount = 6, .debug = {{.data = record}}}},
      {"entry data past the size", {.debug = {{.data = record, .address = 4096 - 10}}}},
      {"entry data of 24 bytes", {.debug = {{.data = record, .size = 24}}}},
      {"not CodeView", {.debug = {{.type = 4, .data = record}}}},
      {"no RSDS", {.debug = {{.data = std::vector<unsigned char>(40, 'N')}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PdbOf(test::BuildPeImage(c.layout)), "") << c.name;
  }
  // The image itself: too small, no "MZ", a header beyond the size.
  const std::vector<unsigned char> good = test::BuildPeImage({.debug = {{.data = record}}});
  // One byte less than the 64-byte DOS header.
  EXPECT_EQ(ModulePdbPath(good.data(), 63), "");
  EXPECT_EQ(ModulePdbPath(nullptr, good.size()), "");
  // With the PE header at 0x80, the signature, file header and 64-bit optional header take 4 + 20
  // + 240 = 264 bytes, so this size is one byte short.
  EXPECT_EQ(ModulePdbPath(good.data(), 0x80 + 263), "");
  std::vector<unsigned char> noMz = good;
  noMz[0] = 'X';
  EXPECT_EQ(PdbOf(noMz), "");
  EXPECT_EQ(PdbOf(std::vector<unsigned char>(24, 0)), "");
}

TEST(ModuleSizeText, RoundsToTheNearestUnit) {
  // Halves round up: 512 bytes give 1 KB, and 1572864 bytes, which are 1.5 MB, give 2 MB. The unit
  // is chosen before rounding, so one byte under a megabyte reads "1024 KB" and not "1 MB".
  const std::pair<std::uint64_t, const char*> cases[] = {
      {511, "0 KB"}, {512, "1 KB"}, {1048575, "1024 KB"}, {1048576, "1 MB"}, {1572863, "1 MB"}, {1572864, "2 MB"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(ModuleSizeText(size), text) << size;
}

TEST(ProxyToolName, FirstKeyOfTheTableWins) {
  // ReShade stands earlier in this path, yet OptiScaler is the answer: the order of the table
  // decides, not the position in the path.
  EXPECT_EQ(ProxyToolName("C:\\Work\\ReShade\\OptiScaler\\dxgi.pdb"), "OptiScaler");
  EXPECT_EQ(ProxyToolName("c:\\nukem\\dlssg_to_fsr3\\x.pdb"), "DLSSG to FSR3");
  EXPECT_EQ(ProxyToolName("D:\\ASI-Loader\\winmm.pdb"), "ASI loader");
  // The file name dxgi alone identifies no tool.
  EXPECT_EQ(ProxyToolName("C:\\other\\dxgi.pdb"), "");
  EXPECT_EQ(ProxyToolName(""), "");
}

TEST(ThirdPartyShortForm, DistinctNamesInOrder) {
  EXPECT_EQ(ThirdPartyShortForm("Overwolf (OWClient.dll), Overwolf (ow-graphics-hook64.dll), RTSS (RTSSHooks64.dll)"),
            "Overwolf, RTSS");
  // "Steam" lies inside the name already taken.
  EXPECT_EQ(ThirdPartyShortForm("Steam overlay (a.dll), Steam (b.dll)"), "Steam overlay");
  // The comma inside the parentheses belongs to the first entry and must not split it in two.
  EXPECT_EQ(ThirdPartyShortForm("an unknown proxy (libx.so, 12 KB), OBS (graphics-hook64.dll)"),
            "an unknown proxy, OBS");
  EXPECT_EQ(ThirdPartyShortForm("none"), "none");
  EXPECT_EQ(ThirdPartyShortForm("RTSS (unclosed"), "RTSS");
  EXPECT_EQ(ThirdPartyShortForm(""), "");
}

TEST(FindThirdPartyTools, Rules) {
  const std::string folder = "/games/halvane/";
  // Both dxgi.dll entries have a proxy's name, but only the one in the game's folder is reported.
  // Its path differs from the folder in case, so the comparison must ignore case.
  const std::vector<LoadedModule> modules = {
      {"RTSSHooks64.DLL", "/opt/rtss/RTSSHooks64.DLL"},
      {"rtsshooks64.dll", "/opt/rtss/rtsshooks64.dll"},
      {"dxgi.dll", "/usr/lib/wine/dxgi.dll", nullptr, 4096},
      {"DXGI.DLL", "/Games/Halvane/DXGI.DLL", nullptr, 1048576},
      {"OWClient.dll", "/x/OWClient.dll"},
      {"libc.so.6", "/lib/libc.so.6", nullptr, 2000000},
  };
  // The entries are sorted by their text in byte order, not by load order: "Overwolf" moves to the
  // front, and capital letters sort before small ones. The two RTSS files differ in case and
  // therefore count as two entries.
  EXPECT_EQ(FindThirdPartyTools(modules, folder, {}),
            "Overwolf (OWClient.dll), RTSS (RTSSHooks64.DLL), RTSS (rtsshooks64.dll), an unknown proxy (DXGI.DLL, 1 MB)");
  // The same entry twice is given once.
  const std::vector<LoadedModule> twice = {{"owclient.dll", "/a/owclient.dll"}, {"owclient.dll", "/b/owclient.dll"}};
  EXPECT_EQ(FindThirdPartyTools(twice, folder, {}), "Overwolf (owclient.dll)");
  EXPECT_EQ(FindThirdPartyTools({}, folder, {}), "");
}

TEST(FindThirdPartyTools, ProxyNamedByItsBuild) {
  // The image needs a variable of its own because the module entry points into its bytes; it has
  // to live until the search is done.
  const std::vector<unsigned char> image =
      test::BuildPeImage({.debug = {{.data = test::CodeViewRecord("E:\\ReShade\\bin\\dxgi.pdb")}}});
  const std::vector<LoadedModule> modules = {{"dxgi.dll", "/games/halvane/dxgi.dll", image.data(), image.size()}};
  // The build path replaces "an unknown proxy" with the tool's name, but the size is still given.
  EXPECT_EQ(FindThirdPartyTools(modules, "/games/halvane/", {}), "ReShade (dxgi.dll, 4 KB)");
}

TEST(FindThirdPartyTools, PreloadedLibrariesAreProxies) {
  const std::vector<LoadedModule> modules = {
      {"libmangohud.so", "/usr/lib/mangohud/libmangohud.so", nullptr, 3 * 1048576},
      {"libfps.so", "/opt/fps/libfps.so", nullptr, 20480},
      {"libm.so.6", "/lib/libm.so.6", nullptr, 4096},
  };
  // No module lies in the folder, so only the preload list can make them proxies. The bare name
  // matches by file name, and the path matches once its ".." is resolved:
  // "/opt/fps/../fps/libfps.so" is "/opt/fps/libfps.so".
  EXPECT_EQ(FindThirdPartyTools(modules, "/games/", PreloadEntries("libmangohud.so:/opt/fps/../fps/libfps.so")),
            "an unknown proxy (libfps.so, 20 KB), an unknown proxy (libmangohud.so, 3 MB)");
  // A path names only the library at that path.
  EXPECT_EQ(FindThirdPartyTools(modules, "/games/", PreloadEntries("/elsewhere/libfps.so")), "");
}

TEST(PreloadEntries, SpacesAndColonsSeparate) {
  // Double spaces and trailing colons give no empty entries.
  EXPECT_EQ(PreloadEntries(" a.so:/b/c.so  d.so::"), (std::vector<std::string>{"a.so", "/b/c.so", "d.so"}));
  EXPECT_TRUE(PreloadEntries("").empty());
}

// The detection of a real process: the child program prints its own text.
test::RunResult RunDetection(std::optional<std::string> preload) {
  test::ScratchDir dir;
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = HV_REPORT_DETECT_CHILD;
  // An empty optional takes the variable out of the child's environment, so a value set for the
  // test run cannot leak in.
  options.env["LD_PRELOAD"] = std::move(preload);
  // A preloaded library comes before the sanitizer's runtime in the list.
  options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  return test::RunProgram({}, options);
}

TEST(DetectThirdPartyTools, PreloadedLibraryInARealProcess) {
  const test::RunResult result = RunDetection(std::string(HV_REPORT_PRELOAD_LIBRARY));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The pattern must match the whole output, so one more detected tool fails the test. The size
  // depends on how the library was built and is left open, except that it may not be 0 KB.
  EXPECT_TRUE(std::regex_match(result.out, std::regex(R"(an unknown proxy \(libhv_report_preload_library\.so, [1-9][0-9]* KB\)\n)")))
      << result.out;
}

TEST(DetectThirdPartyTools, NothingWithoutPreload) {
  const test::RunResult result = RunDetection(std::nullopt);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The child ends its text with a line end, so an empty result is a single newline.
  EXPECT_EQ(result.out, "\n");
}

}  // namespace
}  // namespace hv
