/*
 * Tests the policy for Vulkan implicit layers stage by stage: manifests become ImplicitLayer
 * records, the records are judged against an environment, and a plan of environment changes comes
 * out. The stages that read variables take an EnvLookup, so FakeEnv can stand in for the process
 * environment. The last group runs hv_gpu_layer_child instead, because applying the policy changes
 * the environment of the process it runs in and happens once per process. Its output and log are
 * compared with the same reason texts as the planning table.
 */
#include "gpu/vk/layer_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/gpu/log_capture.h"

namespace hv::vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::ScratchDir;
using test::WriteFileText;

// An environment the test writes; absent names are unset.
struct FakeEnv {
  // A name mapped to "" is set but empty, which the policy treats differently from an absent name:
  // an empty disable variable still disables a layer.
  std::map<std::string, std::string> vars;
  // The returned function keeps a pointer to this object and hands out pointers into the map. The
  // FakeEnv must outlive it, and an entry must not be changed while its text is in use.
  EnvLookup Lookup() const {
    return [this](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  }
};

// Builds a record without a manifest. The enable variable is left empty, so a layer made here is
// not gated unless the test sets one.
ImplicitLayer Layer(std::string name, std::string disableVar = "", std::string disableValue = "") {
  ImplicitLayer l;
  l.name = std::move(name);
  l.disableVariable = std::move(disableVar);
  l.disableValue = std::move(disableValue);
  l.source = "system";
  return l;
}

// The reason the policy attaches to its RTSS changes. It is compared word for word, both in the
// plans and in the child's log lines.
const char* const kRtss = "RTSS's layer crashed 1.0.1 between vkCreateDevice and the first pipeline";

// Flattens each change to "NAME=value (reason)", so one vector comparison covers the fields and
// the order, and a failure prints readable text.
std::vector<std::string> Changes(const std::vector<LayerEnvChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(c.name + "=" + c.value + " (" + c.reason + ")");
  return out;
}

// ---------------------------------------------------------------- manifests

struct ManifestCase {
  const char* what;
  const char* text;
  bool ok;
  const char* error;  // when not ok; "" for the JSON reader's own text
  // The expected layer names in the order they are added; empty when the manifest is refused.
  std::vector<std::string> names;
};

// The instantiation prefix makes this suite "Table/ParseManifest", so it does not clash with the
// plain tests that use the suite name ParseManifest.
class ParseManifest : public ::testing::TestWithParam<ManifestCase> {};

// A refused manifest is checked in one of two ways. If the case gives an error text it must match
// exactly; if it gives "", the text comes from the JSON reader and only has to be non-empty.
TEST_P(ParseManifest, Table) {
  const ManifestCase& c = GetParam();
  std::vector<ImplicitLayer> layers;
  std::string error;
  EXPECT_EQ(ParseLayerManifest(c.text, "/m.json", layers, &error), c.ok) << c.what;
  if (!c.ok && c.error[0] != '\0') {
    EXPECT_EQ(error, c.error) << c.what;
  } else if (!c.ok) {
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::vector<std::string> names;
  // The path passed in is stamped on each record, though the parser is given the text and needs no
  // file.
  for (const auto& l : layers) {
    names.push_back(l.name);
    EXPECT_EQ(l.manifestPath, "/m.json");
  }
  EXPECT_EQ(names, c.names) << c.what;
}

// The single "layer" comes before the "layers" array even when it stands later in the text.
// Entries without a non-empty string name are dropped one by one, and the manifest fails only if
// no named layer remains: five entries with one good name give just D.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseManifest,
    ::testing::Values(
        ManifestCase{"one layer", R"({"layer":{"name":"A"}})", true, "", {"A"}},
        ManifestCase{"layer first, then layers in order",
                     R"({"layers":[{"name":"B"},{"name":"C"}],"layer":{"name":"A"}})", true, "", {"A", "B", "C"}},
        ManifestCase{"layers as an object counts only layer", R"({"layer":{"name":"A"},"layers":{"name":"B"}})", true,
                     "", {"A"}},
        ManifestCase{"layers as an object alone", R"({"layers":{"name":"B"}})", false, "no named layer", {}},
        ManifestCase{"unnamed, empty and non-string names are skipped",
                     R"({"layers":[{"api_version":"1"},{"name":""},{"name":5},"x",{"name":"D"}]})", true, "", {"D"}},
        ManifestCase{"no layer at all", R"({"file_format_version":"1.0.0"})", false, "no named layer", {}},
        ManifestCase{"root is an array", R"([{"layer":{"name":"A"}}])", false, "not a JSON object", {}},
        ManifestCase{"not JSON", "{\"layer\":", false, "", {}},
        ManifestCase{"comments are tolerated", "// overlay\n{\"layer\":{\"name\":\"A\"}}", true, "", {"A"}}));

// MatchesRegex must match the whole text, so the reader's message has to end with the byte
// position.
TEST(ParseManifest, BrokenJsonGivesTheReadersReason) {
  std::vector<ImplicitLayer> layers;
  std::string error;
  EXPECT_FALSE(ParseLayerManifest("{\"layer\": }", "/m.json", layers, &error));
  EXPECT_THAT(error, ::testing::MatchesRegex(".* at byte [0-9]+"));
  EXPECT_FALSE(ParseLayerManifest("", "/m.json", layers, nullptr));  // no error string wanted
  // Both failed calls shared this vector, and neither left a partial record in it.
  EXPECT_THAT(layers, IsEmpty());
}

// Only the first member of an environment object counts, so SECOND is ignored. Wrong types are
// tolerated field by field: the 7 keeps the variable name but gives an empty value, while an empty
// object or a string in place of the object gives no variable at all. The layer itself is kept.
TEST(ParseManifest, FieldsAndTheFirstMemberOfTheEnvironmentObjects) {
  const char* text = R"({"layer":{
      "name":"VK_LAYER_overlay",
      "library_path":"./liboverlay.so",
      "disable_environment":{"DISABLE_OVERLAY":"1","SECOND":"2"},
      "enable_environment":{"ENABLE_OVERLAY":7}},
    "layers":[
      {"name":"L2","library_path":5,"disable_environment":{},"enable_environment":"x"}]})";
  std::vector<ImplicitLayer> layers;
  ASSERT_TRUE(ParseLayerManifest(text, "/m.json", layers, nullptr));
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].libraryPath, "./liboverlay.so");
  EXPECT_EQ(layers[0].disableVariable, "DISABLE_OVERLAY");
  EXPECT_EQ(layers[0].disableValue, "1");
  EXPECT_EQ(layers[0].enableVariable, "ENABLE_OVERLAY");
  EXPECT_EQ(layers[0].enableValue, "");  // not a string
  EXPECT_EQ(layers[1].libraryPath, "");
  EXPECT_EQ(layers[1].disableVariable, "");
  EXPECT_EQ(layers[1].enableVariable, "");
}

// Reads a real manifest when the machine has one, as a check on the hand-written texts of the
// other tests. Without it the test is skipped, not failed.
TEST(ReadLayerManifest, TheMachinesDeviceSelectLayerParses) {
  const std::filesystem::path path = "/usr/share/vulkan/implicit_layer.d/VkLayer_MESA_device_select.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "Mesa's device-select layer is not installed";
  std::vector<ImplicitLayer> layers;
  test::LogCapture log;
  ReadLayerManifestFile(path, "system", false, layers);
  EXPECT_THAT(log.Lines(), IsEmpty());
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].name, "VK_LAYER_MESA_device_select");
  EXPECT_EQ(layers[0].libraryPath, "libVkLayer_MESA_device_select.so");
  EXPECT_EQ(layers[0].disableVariable, "NODEVICE_SELECT");
  EXPECT_EQ(layers[0].disableValue, "1");
  EXPECT_EQ(layers[0].source, "system");
  EXPECT_EQ(layers[0].manifestPath, path.string());
  // The parser does not find this out; it is the flag passed to ReadLayerManifestFile.
  EXPECT_FALSE(layers[0].offInRegistry);
}

// One vector collects from three files. A missing file and one that does not parse each leave an
// info line with the source in brackets, and the reading goes on. The good file is passed true,
// which has to arrive as offInRegistry.
TEST(ReadLayerManifest, UnreadableAndNotUnderstoodFilesAreLoggedAndSkipped) {
  ScratchDir dir;
  WriteFileText(dir / "bad.json", "[]");
  WriteFileText(dir / "good.json", R"({"layer":{"name":"G"}})");
  std::vector<ImplicitLayer> layers;
  test::LogCapture log;
  ReadLayerManifestFile(dir / "missing.json", "user", false, layers);
  ReadLayerManifestFile(dir / "bad.json", "user", false, layers);
  ReadLayerManifestFile(dir / "good.json", "user", true, layers);
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("vulkan: implicit layer manifest " + (dir / "missing.json").string() + " (user) cannot be read",
                          "vulkan: implicit layer manifest " + (dir / "bad.json").string() +
                              " (user) not understood: not a JSON object"));
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].source, "user");
  EXPECT_TRUE(layers[0].offInRegistry);
}

// b.json is written before a.json, so creation order cannot pass for name order. The ending is
// compared with its case and must come last: c.JSON and d.json.bak are both left out.
TEST(ReadLayerManifest, FoldersInNameOrderAndOnlyDotJson) {
  ScratchDir dir;
  WriteFileText(dir / "b.json", R"({"layer":{"name":"B"}})");
  WriteFileText(dir / "a.json", R"({"layer":{"name":"A"}})");
  WriteFileText(dir / "c.JSON", R"({"layer":{"name":"C"}})");
  WriteFileText(dir / "d.json.bak", R"({"layer":{"name":"D"}})");
  std::vector<ImplicitLayer> layers;
  ReadLayerManifestFolder(dir.path(), "system", layers);
  // A folder that does not exist adds nothing and leaves the layers read before it in place.
  ReadLayerManifestFolder(dir / "absent", "system", layers);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].name, "A");
  EXPECT_EQ(layers[1].name, "B");
}

// The value is a list separated by colons, handled in the order written. A folder entry gives its
// .json files, a file entry must itself end in .json, and empty or absent entries are passed over.
TEST(ReadLayerManifest, AddedPathReadsFoldersAndJsonFilesOnly) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "folder");
  WriteFileText(dir / "folder" / "one.json", R"({"layer":{"name":"ONE"}})");
  WriteFileText(dir / "folder" / "skip.txt", R"({"layer":{"name":"SKIP"}})");
  WriteFileText(dir / "two.json", R"({"layer":{"name":"TWO"}})");
  WriteFileText(dir / "caps.JSON", R"({"layer":{"name":"CAPS"}})");
  // The five entries are a file with the wrong case, an empty one from the double colon, a folder,
  // a manifest and a path that does not exist. Only the third and fourth give layers, hence ONE
  // before TWO.
  const std::string value = (dir / "caps.JSON").string() + "::" + (dir / "folder").string() + ":" +
                            (dir / "two.json").string() + ":" + (dir / "nowhere").string();
  std::vector<ImplicitLayer> layers;
  ReadAddedLayerPath(value, layers);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].name, "ONE");
  EXPECT_EQ(layers[1].name, "TWO");
  // The source is the variable's name, not "system" or "user", so the log can tell where such a
  // layer came from.
  for (const auto& l : layers) EXPECT_EQ(l.source, "VK_ADD_IMPLICIT_LAYER_PATH");
}

// A folder named like a manifest opens but does not read: it is logged as a
// manifest that cannot be read and the next one is taken, by every reader.
TEST(ReadLayerManifest, AFolderNamedLikeAManifestIsSkipped) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "a.json");
  // A link to the folder is a different kind of directory entry, so both kinds are covered. The
  // good.json sorts after them and shows that the reading continues.
  std::filesystem::create_directory_symlink(dir / "a.json", dir / "b.json");
  WriteFileText(dir / "good.json", R"({"layer":{"name":"G"}})");
  // One case for each of the three readers. The unread names must be listed alphabetically,
  // because the log lines are sorted before they are compared with them.
  struct Case {
    const char* name;
    std::function<void(std::vector<ImplicitLayer>&)> read;
    std::vector<std::string> unread;  // the entries logged as unreadable
    const char* source;
    std::vector<std::string> layers;  // the layers read all the same
  };
  const std::vector<Case> cases = {
      {"file", [&](auto& layers) { ReadLayerManifestFile(dir / "a.json", "user", false, layers); }, {"a.json"},
       "user", {}},
      {"folder", [&](auto& layers) { ReadLayerManifestFolder(dir.path(), "user", layers); }, {"a.json", "b.json"},
       "user", {"G"}},
      {"added folder", [&](auto& layers) { ReadAddedLayerPath(dir.path().string(), layers); }, {"a.json", "b.json"},
       "VK_ADD_IMPLICIT_LAYER_PATH", {"G"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ImplicitLayer> layers;
    test::LogCapture log;
    // Opening a folder as a file can succeed while reading from it fails, so the failure has to
    // end as a log line and not as an exception.
    EXPECT_NO_THROW(c.read(layers));
    std::vector<std::string> expected;
    for (const std::string& name : c.unread) {
      expected.push_back("vulkan: implicit layer manifest " + (dir / name).string() + " (" + c.source +
                         ") cannot be read");
    }
    std::vector<std::string> lines = log.Lines("info");
    // Sorting takes the order of the log lines out of the comparison; the order of the layers is
    // still checked below.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
    std::vector<std::string> names;
    for (const ImplicitLayer& layer : layers) names.push_back(layer.name);
    EXPECT_EQ(names, c.layers);
  }
}

// Folders set by variables replace the defaults. The config folders come before the data folders,
// and the system folders are kept apart from the user's.
TEST(SearchFolders, DefaultsAndXdgVariables) {
  FakeEnv env;
  env.vars["HOME"] = "/home/p";
  ImplicitLayerFolders f = ImplicitLayerSearchFolders(env.Lookup());
  EXPECT_THAT(f.system, ElementsAre("/etc/xdg/vulkan/implicit_layer.d", "/etc/vulkan/implicit_layer.d",
                                    "/usr/local/share/vulkan/implicit_layer.d", "/usr/share/vulkan/implicit_layer.d"));
  EXPECT_THAT(f.user, ElementsAre("/home/p/.config/vulkan/implicit_layer.d",
                                  "/home/p/.local/share/vulkan/implicit_layer.d"));

  // The relative entry is dropped. "/etc" is named here and is also a standard folder in the
  // default list above, yet its layer folder may appear just once.
  env.vars["XDG_CONFIG_DIRS"] = "/cfg:relative:/etc";
  // The trailing slash must not produce a doubled one in the result.
  env.vars["XDG_DATA_DIRS"] = "/data/";
  env.vars["XDG_CONFIG_HOME"] = "/c";
  // This is the same folder as the system's "/data", so it is not repeated as a user folder and
  // only "/c" remains. HOME is still set, but the two XDG homes take its place.
  env.vars["XDG_DATA_HOME"] = "/data";
  f = ImplicitLayerSearchFolders(env.Lookup());
  EXPECT_THAT(f.system, ElementsAre("/cfg/vulkan/implicit_layer.d", "/etc/vulkan/implicit_layer.d",
                                    "/data/vulkan/implicit_layer.d"));
  EXPECT_THAT(f.user, ElementsAre("/c/vulkan/implicit_layer.d"));

  // No HOME and no XDG homes: no user folders.
  EXPECT_THAT(ImplicitLayerSearchFolders(FakeEnv{}.Lookup()).user, IsEmpty());
}

// ---------------------------------------------------------------- states

TEST(LoaderFilter, EntriesAreTrimmedAndCompareIgnoringCase) {
  // The implicit flag matters for "~implicit~" and "~explicit~" alone; "~all~" and name patterns
  // ignore it.
  struct Case {
    const char* entry;
    const char* name;
    bool implicit;
    bool match;
  };
  // A star at one end ties the text to the other end: "*_rtss" fits VK_LAYER_RTSS but not
  // VK_LAYER_RTSS_64, and "vk_layer_*" does not fit MY_VK_LAYER. Without a star the whole name
  // must be equal, apart from case. Spaces and tabs around the entry are removed first.
  const Case cases[] = {
      {"~all~", "VK_LAYER_X", true, true},           {" ~ALL~ ", "VK_LAYER_X", false, true},
      {"~implicit~", "VK_LAYER_X", true, true},      {"~implicit~", "VK_LAYER_X", false, false},
      {"~explicit~", "VK_LAYER_X", false, true},     {"~explicit~", "VK_LAYER_X", true, false},
      {"*rtss*", "VK_LAYER_RTSS", true, true},       {"  *RtSs*\t", "vk_layer_rtss_x", true, true},
      {"*steam*", "VK_LAYER_RTSS", true, false},     {"**", "anything", true, true},
      {"*", "anything", true, true},                 {"*_rtss", "VK_LAYER_RTSS", true, true},
      {"*_rtss", "VK_LAYER_RTSS_64", true, false},   {"vk_layer_*", "VK_LAYER_RTSS", true, true},
      {"vk_layer_*", "MY_VK_LAYER", true, false},    {"VK_LAYER_RTSS", "vk_layer_rtss", true, true},
      {"VK_LAYER_RTSS", "VK_LAYER_RTSS_64", true, false}, {"", "", true, true},
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing blanks of the entry visible in a failure.
    EXPECT_EQ(LoaderFilterMatches(c.entry, c.name, c.implicit), c.match) << "'" << c.entry << "' vs " << c.name;
  }
}

// The rules are tried in the order registry, disable variable, loader filter, enable variable.
// Cases that meet two rules at once pin that order, since each rule reports a different state.
TEST(EvaluateLayer, FirstRuleThatAppliesWins) {
  struct Case {
    const char* what;
    ImplicitLayer layer;
    std::map<std::string, std::string> env;
    ImplicitLayerState state;
  };
  // The value "1" is what a plan would write, not what is looked for: DISABLE_A set to "0" or to
  // nothing disables the layer as well.
  ImplicitLayer plain = Layer("VK_LAYER_A", "DISABLE_A", "1");
  ImplicitLayer registryOff = plain;
  registryOff.offInRegistry = true;
  ImplicitLayer gated = Layer("VK_LAYER_B");
  gated.enableVariable = "ENABLE_B";
  // The enable value is compared exactly, unlike the disable value, so "yes " with a trailing
  // space does not enable the layer.
  gated.enableValue = "yes";
  const Case cases[] = {
      {"nothing set", plain, {}, ImplicitLayerState::Active},
      {"registry first", registryOff, {{"DISABLE_A", "1"}}, ImplicitLayerState::OffInRegistry},
      {"disable variable, any value", plain, {{"DISABLE_A", "0"}}, ImplicitLayerState::DisabledByEnvironment},
      {"disable before filter", plain, {{"DISABLE_A", ""}, {"VK_LOADER_LAYERS_DISABLE", "~all~"}},
       ImplicitLayerState::DisabledByEnvironment},
      {"filter list entry", plain, {{"VK_LOADER_LAYERS_DISABLE", "foo, *_a ,bar"}},
       ImplicitLayerState::DisabledByLoaderFilter},
      {"filter list without a match", plain, {{"VK_LOADER_LAYERS_DISABLE", "foo,,bar"}}, ImplicitLayerState::Active},
      {"enable unset", gated, {}, ImplicitLayerState::NotEnabled},
      {"enable exact", gated, {{"ENABLE_B", "yes"}}, ImplicitLayerState::Active},
      {"enable with a trailing space", gated, {{"ENABLE_B", "yes "}}, ImplicitLayerState::NotEnabled},
      {"filter before enable", gated, {{"ENABLE_B", "yes"}, {"VK_LOADER_LAYERS_DISABLE", "~implicit~"}},
       ImplicitLayerState::DisabledByLoaderFilter},
  };
  for (const Case& c : cases) {
    // The case's map is copied into an object that lives through the call, as the lookup needs.
    FakeEnv env{c.env};
    EXPECT_EQ(EvaluateImplicitLayer(c.layer, env.Lookup()), c.state) << c.what;
  }
}

// These texts are part of the log lines that the process tests below compare, so a new wording has
// to be changed there too.
TEST(EvaluateLayer, StateNames) {
  EXPECT_STREQ(ImplicitLayerStateName(ImplicitLayerState::Active), "active");
  EXPECT_STREQ(ImplicitLayerStateName(ImplicitLayerState::OffInRegistry), "off in the registry");
  EXPECT_STREQ(ImplicitLayerStateName(ImplicitLayerState::NotEnabled), "not enabled (its enable_environment is unset)");
  EXPECT_STREQ(ImplicitLayerStateName(ImplicitLayerState::DisabledByEnvironment), "disabled by its disable_environment");
  EXPECT_STREQ(ImplicitLayerStateName(ImplicitLayerState::DisabledByLoaderFilter),
               "disabled by VK_LOADER_LAYERS_DISABLE");
  // A value without a name of its own gives "?", so the caller still gets a printable string.
  EXPECT_STREQ(ImplicitLayerStateName(static_cast<ImplicitLayerState>(5)), "?");
}

// A default-constructed EnvLookup must fall back to the real environment rather than be called.
// The variable has a name of its own and is removed before and after, so neither the caller's
// environment nor later tests are affected.
TEST(EvaluateLayer, AnEmptyLookupReadsTheProcessEnvironment) {
  ImplicitLayer layer = Layer("VK_LAYER_EMPTY_LOOKUP", "HV_TEST_EMPTY_LOOKUP_OFF", "1");
  ::unsetenv("HV_TEST_EMPTY_LOOKUP_OFF");
  EXPECT_NO_THROW(EXPECT_EQ(EvaluateImplicitLayer(layer, EnvLookup{}), ImplicitLayerState::Active));
  ::setenv("HV_TEST_EMPTY_LOOKUP_OFF", "1", 1);
  EXPECT_EQ(EvaluateImplicitLayer(layer, EnvLookup{}), ImplicitLayerState::DisabledByEnvironment);
  ::unsetenv("HV_TEST_EMPTY_LOOKUP_OFF");
  // What these two return depends on the machine's environment, so only the absence of an
  // exception is checked.
  EXPECT_NO_THROW(PlanImplicitLayerEnvironment({layer}, EnvLookup{}));
  EXPECT_NO_THROW(ImplicitLayerSearchFolders(EnvLookup{}));
}

// ---------------------------------------------------------------- planning

struct PlanCase {
  const char* what;
  std::vector<ImplicitLayer> layers;
  std::map<std::string, std::string> env;
  // Expected changes in the form Changes() gives them, in the order of the plan.
  std::vector<std::string> changes;
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

// Planning only returns the changes. Nothing is written to an environment, so the cases run in one
// process without affecting each other.
TEST_P(Plan, Table) {
  const PlanCase& c = GetParam();
  FakeEnv env{c.env};
  EXPECT_EQ(Changes(PlanImplicitLayerEnvironment(c.layers, env.Lookup())), c.changes) << c.what;
}

// A std::string, because the tables join it to string literals with +, which two character
// pointers do not allow.
const std::string R = kRtss;

// The RTSS variable comes first, then the layers' own disable variables, then one change for the
// loader filter. That last one keeps the existing value and appends the new patterns: "~implicit~"
// becomes "~implicit~,*RTSS*". A pattern the filter already covers is not added again, whatever
// its case. An empty disable value is written as 1. Named layers follow the order of
// HV_VK_DISABLE_LAYERS, not of the manifests, so "x2,x1" sets DISABLE_X to "second". A manifest
// that names the filter as its disable variable gets no change of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, Plan,
    ::testing::Values(
        PlanCase{"no layers, nothing set", {}, {},
                 {"DISABLE_RTSS_LAYER=1 (" + R + ")", "VK_LOADER_LAYERS_DISABLE=*RTSS* (" + R + ")"}},
        PlanCase{"RTSS allowed", {}, {{"HV_ALLOW_RTSS", "1"}}, {}},
        PlanCase{"RTSS allowed by any value not starting with 0", {}, {{"HV_ALLOW_RTSS", "yes"}}, {}},
        PlanCase{"HV_ALLOW_RTSS=0", {}, {{"HV_ALLOW_RTSS", "0"}},
                 {"DISABLE_RTSS_LAYER=1 (" + R + ")", "VK_LOADER_LAYERS_DISABLE=*RTSS* (" + R + ")"}},
        PlanCase{"HV_ALLOW_RTSS empty", {}, {{"HV_ALLOW_RTSS", ""}},
                 {"DISABLE_RTSS_LAYER=1 (" + R + ")", "VK_LOADER_LAYERS_DISABLE=*RTSS* (" + R + ")"}},
        PlanCase{"start-up already switched implicit layers off", {}, {{"VK_LOADER_LAYERS_DISABLE", "~implicit~"}},
                 {"DISABLE_RTSS_LAYER=1 (" + R + ")",
                  "VK_LOADER_LAYERS_DISABLE=~implicit~,*RTSS* (" + R + ")"}},
        PlanCase{"filter already names an rtss layer", {}, {{"VK_LOADER_LAYERS_DISABLE", "VK_LAYER_RtSs_64"}},
                 {"DISABLE_RTSS_LAYER=1 (" + R + ")"}},
        PlanCase{"RTSS layers get their own disable variables",
                 {Layer("VK_LAYER_RTSS", "DISABLE_RTSS_64", "yes"), Layer("VK_LAYER_other", "DISABLE_OTHER", "1"),
                  Layer("rtss_helper", "RTSS_OFF", "")},
                 {},
                 {"DISABLE_RTSS_LAYER=1 (" + R + ")", "DISABLE_RTSS_64=yes (" + R + ")", "RTSS_OFF=1 (" + R + ")",
                  "VK_LOADER_LAYERS_DISABLE=*RTSS* (" + R + ")"}},
        PlanCase{"two named layers with spaces and an empty entry",
                 {Layer("VK_LAYER_steam_overlay", "DISABLE_STEAM", "1"), Layer("VK_LAYER_OBS_hook", "DISABLE_OBS", "")},
                 {{"HV_VK_DISABLE_LAYERS", " steam ,, obs "}},
                 {"DISABLE_RTSS_LAYER=1 (" + R + ")", "DISABLE_STEAM=1 (HV_VK_DISABLE_LAYERS names steam)",
                  "DISABLE_OBS=1 (HV_VK_DISABLE_LAYERS names obs)",
                  "VK_LOADER_LAYERS_DISABLE=*RTSS*,*steam*,*obs* (" + R +
                      ", HV_VK_DISABLE_LAYERS names steam, HV_VK_DISABLE_LAYERS names obs)"}},
        PlanCase{"named layers with RTSS allowed", {}, {{"HV_ALLOW_RTSS", "1"}, {"HV_VK_DISABLE_LAYERS", "a,b"}},
                 {"VK_LOADER_LAYERS_DISABLE=*a*,*b* (HV_VK_DISABLE_LAYERS names a, HV_VK_DISABLE_LAYERS names b)"}},
        PlanCase{"naming rtss adds nothing twice", {}, {{"HV_VK_DISABLE_LAYERS", "rtss"}},
                 {"DISABLE_RTSS_LAYER=1 (" + R + ")", "VK_LOADER_LAYERS_DISABLE=*RTSS* (" + R + ")"}},
        PlanCase{"two layers share a disable variable: first wins",
                 {Layer("VK_LAYER_x1", "DISABLE_X", "first"), Layer("VK_LAYER_x2", "DISABLE_X", "second")},
                 {{"HV_ALLOW_RTSS", "1"}, {"HV_VK_DISABLE_LAYERS", "x2,x1"}},
                 {"DISABLE_X=second (HV_VK_DISABLE_LAYERS names x2)",
                  "VK_LOADER_LAYERS_DISABLE=*x2*,*x1* (HV_VK_DISABLE_LAYERS names x2, HV_VK_DISABLE_LAYERS names x1)"}},
        PlanCase{"a layer without a disable variable is left to the filter", {Layer("VK_LAYER_bare")},
                 {{"HV_ALLOW_RTSS", "1"}, {"HV_VK_DISABLE_LAYERS", "bare"}},
                 {"VK_LOADER_LAYERS_DISABLE=*bare* (HV_VK_DISABLE_LAYERS names bare)"}},
        PlanCase{"a pattern already in the filter adds no reason",
                 {}, {{"HV_ALLOW_RTSS", "1"}, {"VK_LOADER_LAYERS_DISABLE", "*STEAM*"}, {"HV_VK_DISABLE_LAYERS", "steam"}},
                 {}},
        PlanCase{"a manifest cannot overwrite the loader filter",
                 {Layer("VK_LAYER_evil", "VK_LOADER_LAYERS_DISABLE", "")},
                 {{"HV_ALLOW_RTSS", "1"}, {"HV_VK_DISABLE_LAYERS", "evil"}},
                 {"VK_LOADER_LAYERS_DISABLE=*evil* (HV_VK_DISABLE_LAYERS names evil)"}}));

// The C library is already in the test process, so it serves as a library that is certainly
// loaded.
TEST(LibraryLoaded, AsksTheLoaderWithoutLoading) {
  EXPECT_TRUE(LibraryLoaded("libc.so.6"));
  EXPECT_TRUE(LibraryLoaded("/some/other/folder/libc.so.6"));  // only the file name counts
  // A manifest without a library path leaves libraryPath empty, and such a layer must not count as
  // loaded.
  EXPECT_FALSE(LibraryLoaded(""));
  EXPECT_FALSE(LibraryLoaded("libhv_no_such_library.so"));
}

// ---------------------------------------------------------------- in a process of its own

struct ChildRun {
  // Stays at -1 until a run fills it in, so an unfilled result cannot pass the tests' check for 0.
  int exitCode = -1;
  std::vector<std::string> out;
  std::vector<std::string> log;  // log texts without the time and level
};

// Runs the child with an environment closed off from the machine. The map is taken by value, so
// the defaults added here do not reach the caller, who may use the same map for a second run.
ChildRun RunChild(const std::vector<std::string>& args,
                  std::map<std::string, std::optional<std::string>> env, const ScratchDir& home) {
  test::RunOptions options;
  options.workDir = home.path();
  options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "hv_gpu_layer_child";
  // Only the folders of the test: no manifests of the machine or the user.
  env.emplace("HOME", home.path().string());
  // emplace does nothing when the name is already there, so what a test sets wins over these
  // defaults. TheLoaderSeesThePolicysEnvironment relies on this to point XDG_DATA_DIRS at
  // /usr/share.
  env.emplace("XDG_CONFIG_DIRS", (home / "sysconfig").string());
  env.emplace("XDG_DATA_DIRS", (home / "sysdata").string());
  // An empty optional asks for the variable to be unset. With both XDG homes gone the user folders
  // are derived from HOME, which is the scratch folder; a test can therefore place user manifests
  // under .local/share.
  env.emplace("XDG_CONFIG_HOME", std::nullopt);
  env.emplace("XDG_DATA_HOME", std::nullopt);
  // These variables would change the plan or the layers found if they leaked in from the shell
  // that runs the tests.
  env.emplace("VK_LOADER_LAYERS_DISABLE", std::nullopt);
  env.emplace("VK_ADD_IMPLICIT_LAYER_PATH", std::nullopt);
  env.emplace("DISABLE_RTSS_LAYER", std::nullopt);
  options.env = std::move(env);
  const test::RunResult r = test::RunProgram(args, options);
  ChildRun run;
  run.exitCode = r.exitCode;
  run.out = test::SplitLines(r.out);
  for (const std::string& line : test::SplitLines(r.err)) {
    const std::size_t close = line.find("] ");
    // The text starts eight characters after the closing bracket: two for "] " and six for the
    // level. With the bracket at 13 it starts at 21. The size check keeps substr from throwing on
    // a short line, and lines of another shape, such as plain messages on the error stream, are
    // dropped.
    if (line.rfind("[", 0) == 0 && close != std::string::npos && line.size() >= close + 8) {
      run.log.push_back(line.substr(close + 8));
    }
  }
  return run;
}

// Keeps the lines of the policy itself, so other log messages of the child do not break the exact
// comparisons.
std::vector<std::string> VulkanLines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& l : log) {
    if (l.rfind("vulkan: ", 0) == 0) out.push_back(l);
  }
  return out;
}

// The child applies the policy a second time after setting HV_VK_DISABLE_LAYERS to "late". The log
// must match in full, so a second run would show up as further lines naming it.
TEST(LayerPolicyProcess, NoLayersAndNothingSet) {
  ScratchDir home;
  const ChildRun run = RunChild({"apply", "DISABLE_RTSS_LAYER", "VK_LOADER_LAYERS_DISABLE"}, {}, home);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, ElementsAre("layers 0", "DISABLE_RTSS_LAYER=1", "VK_LOADER_LAYERS_DISABLE=*RTSS*", "again 0"));
  EXPECT_THAT(VulkanLines(run.log),
              ElementsAre("vulkan: DISABLE_RTSS_LAYER=1 for this process (" + R + ")",
                          "vulkan: VK_LOADER_LAYERS_DISABLE=*RTSS* for this process (" + R + ")",
                          "vulkan: no implicit layers in the registry"));
}

// Between its two calls the child also removes HV_ALLOW_RTSS. A policy that ran again would then
// log the RTSS changes, and the single expected line rules that out.
TEST(LayerPolicyProcess, RtssAllowedChangesNothing) {
  ScratchDir home;
  const ChildRun run = RunChild({"apply", "DISABLE_RTSS_LAYER"}, {{"HV_ALLOW_RTSS", "1"}}, home);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, ElementsAre("layers 0", "DISABLE_RTSS_LAYER unset", "again 0"));
  EXPECT_THAT(VulkanLines(run.log), ElementsAre("vulkan: no implicit layers in the registry"));
}

// One manifest for each way of finding a layer: a system folder, a user folder and the added path.
// The log lists them in that order, each with a different outcome.
TEST(LayerPolicyProcess, LayersFromEverySourceWithTheirStates) {
  ScratchDir home;
  std::filesystem::create_directories(home / "sysdata" / "vulkan" / "implicit_layer.d");
  std::filesystem::create_directories(home / ".local" / "share" / "vulkan" / "implicit_layer.d");
  std::filesystem::create_directories(home / "added");
  WriteFileText(home / "sysdata" / "vulkan" / "implicit_layer.d" / "overlay.json",
                R"({"layer":{"name":"VK_LAYER_fps_overlay","library_path":"libfps.so",
                    "disable_environment":{"DISABLE_FPS":"1"}}})");
  WriteFileText(home / ".local" / "share" / "vulkan" / "implicit_layer.d" / "rec.json",
                R"({"layer":{"name":"VK_LAYER_recorder","enable_environment":{"ENABLE_REC":"1"}}})");
  // The C library poses as the layer's library because it is already in the child. That yields
  // "active, loaded" although this mode creates no Vulkan instance.
  WriteFileText(home / "added" / "libc.json",
                R"({"layer":{"name":"VK_LAYER_libc","library_path":"/lib/x86_64-linux-gnu/libc.so.6"}})");
  const std::string overlay = (home / "sysdata" / "vulkan" / "implicit_layer.d" / "overlay.json").string();
  const std::string rec = (home / ".local" / "share" / "vulkan" / "implicit_layer.d" / "rec.json").string();
  const std::string libc = (home / "added" / "libc.json").string();

  const ChildRun run = RunChild({"apply", "DISABLE_FPS", "VK_LOADER_LAYERS_DISABLE"},
                                {{"HV_ALLOW_RTSS", "1"},
                                 {"HV_VK_DISABLE_LAYERS", "fps"},
                                 {"VK_ADD_IMPLICIT_LAYER_PATH", (home / "added").string()}},
                                home);
  ASSERT_EQ(run.exitCode, 0);
  // The second call reports 3 again, so it returns the layers found by the first and not an empty
  // list.
  EXPECT_THAT(run.out, ElementsAre("layers 3", "DISABLE_FPS=1", "VK_LOADER_LAYERS_DISABLE=*fps*", "again 3"));
  // States are judged after the changes are made. The overlay now meets both its disable variable
  // and the filter *fps*, and the variable is named because that rule comes first. The recorder
  // has no library path, which the log writes as "no library".
  EXPECT_THAT(
      VulkanLines(run.log),
      ElementsAre(
          "vulkan: DISABLE_FPS=1 for this process (HV_VK_DISABLE_LAYERS names fps)",
          "vulkan: VK_LOADER_LAYERS_DISABLE=*fps* for this process (HV_VK_DISABLE_LAYERS names fps)",
          "vulkan: implicit layer VK_LAYER_fps_overlay (system, " + overlay +
              ", libfps.so): disabled by its disable_environment, not loaded; disable_environment DISABLE_FPS",
          "vulkan: implicit layer VK_LAYER_recorder (user, " + rec +
              ", no library): not enabled (its enable_environment is unset), not loaded",
          "vulkan: implicit layer VK_LAYER_libc (VK_ADD_IMPLICIT_LAYER_PATH, " + libc +
              ", /lib/x86_64-linux-gnu/libc.so.6): active, loaded"));
}

// The loader is loaded after the policy and sees its changes: Mesa's
// device-select layer is loaded into the instance unless the policy switched
// it off.
TEST(LayerPolicyProcess, TheLoaderSeesThePolicysEnvironment) {
  const std::filesystem::path manifest = "/usr/share/vulkan/implicit_layer.d/VkLayer_MESA_device_select.json";
  if (!std::filesystem::exists(manifest)) GTEST_SKIP() << "Mesa's device-select layer is not installed";
  ScratchDir home;
  // The real system folder is searched so that the Mesa manifest is found, and the driver is set
  // to the one used for testing. NODEVICE_SELECT is unset so that the shell cannot switch the
  // layer off beforehand, and allowing RTSS keeps those changes out of the run.
  std::map<std::string, std::optional<std::string>> env = {
      {"XDG_DATA_DIRS", "/usr/share"},
      {"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
      {"MESA_SHADER_CACHE_DISABLE", "true"},
      {"NODEVICE_SELECT", std::nullopt},
      {"HV_ALLOW_RTSS", "1"},
  };
  const std::string prefix = "vulkan: implicit layer VK_LAYER_MESA_device_select (system, " + manifest.string() +
                             ", libVkLayer_MESA_device_select.so): ";
  // The first run is the control: the layer has to be loaded here, or its absence in the second
  // run would prove nothing.
  const ChildRun on = RunChild({"instance"}, env, home);
  ASSERT_EQ(on.exitCode, 0);
  EXPECT_THAT(on.out, ElementsAre("instance ok"));
  // Contains is used because the system folder may hold other manifests, which add lines of their
  // own.
  EXPECT_THAT(VulkanLines(on.log),
              ::testing::Contains(prefix + "active, loaded; disable_environment NODEVICE_SELECT"));

  // The only difference from the first run. The name is matched as a part of
  // VK_LAYER_MESA_device_select, and the manifest supplies the variable to set and its value 1.
  env["HV_VK_DISABLE_LAYERS"] = "device_select";
  const ChildRun off = RunChild({"instance"}, env, home);
  ASSERT_EQ(off.exitCode, 0);
  // Switching the layer off must not cost the instance; it is still created without it.
  EXPECT_THAT(off.out, ElementsAre("instance ok"));
  EXPECT_THAT(VulkanLines(off.log), ::testing::Contains("vulkan: NODEVICE_SELECT=1 for this process "
                                                        "(HV_VK_DISABLE_LAYERS names device_select)"));
  // "not loaded" is asked of the process while the instance exists, so it shows that the loader
  // obeyed the variable and not just that the policy set it.
  EXPECT_THAT(VulkanLines(off.log),
              ::testing::Contains(prefix + "disabled by its disable_environment, not loaded; disable_environment "
                                           "NODEVICE_SELECT"));
}

}  // namespace
}  // namespace hv::vk
