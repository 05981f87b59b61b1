// The XeSS frame-generation presenter on the recording fake Direct3D 12
// runtime, with the fake libxess_fg.dll and libxell.dll copied into a
// scratch program folder of the test's own: the libraries' presence and
// loading, the result names and log levels, the two contexts, Configure's
// creation, failures and resize, Present with its copy, tags, markers and
// results, the log budgets, the statistics on the fake's clock, pausing,
// the latency calls and Destroy. Both fakes hand their call lines to the fake
// runtime's record, so one list holds the libraries' calls and Direct3D 12's
// in the order they happened.
#include "upscale/xefg/xefg_presenter.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_context.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "support/common/scratch.h"
#include "support/d3d12/present_list_failures.h"

namespace hv::d3d12 {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::d3d12::FakeOf;
using test::d3d12::FakeQueue;
using test::d3d12::FakeResource;
using test::d3d12::FakeRuntime;
using test::d3d12::FakeSwapchain;

// The two window handles are bare numbers that this file only hands on and compares, so no real
// window is needed. The second one exists to make Configure see a changed window, which takes
// another path than a resize of the same window.
void* const kWindow = reinterpret_cast<void*>(0x1000);
void* const kOtherWindow = reinterpret_cast<void*>(0x2000);
// Kept as a std::string so the expected reasons in the tables can be built by appending it to a
// literal.
const std::string kProgram = kProgramFileName;

// Where the fakes' call lines go: the runtime of the test that runs.
FakeRuntime* gRecorder = nullptr;
// The fakes take a plain function pointer as their sink, which cannot capture the fixture, so the
// line reaches the current test's runtime through gRecorder. The null check drops lines that
// arrive before SetUp has set the pointer or after TearDown has cleared it.
void RecordLine(const char* line) {
  if (gRecorder != nullptr) gRecorder->Record(line);
}

// Fields not set here keep SwapchainConfig's defaults. The expected texts depend on those too:
// three buffers, format 87 and v-sync on appear in the creation lines although no test asks for
// them.
SwapchainConfig Config(std::uint32_t width = 800, std::uint32_t height = 600) {
  SwapchainConfig config;
  config.window = kWindow;
  config.width = width;
  config.height = height;
  return config;
}

// The controls of the two placed fakes, resolved in the loaded copies.
struct FakeLibraries {
  // The pointers below lead into these two modules and are of use only while the modules stay
  // loaded. TearDown therefore replaces the whole struct at once instead of clearing single
  // members.
  LoadedModule xefgOwn;
  LoadedModule xellOwn;
  void (*xefgSet)(const char*, std::int64_t) = nullptr;
  void (*xellSet)(const char*, std::int64_t) = nullptr;
  void (*queueStatus)(std::uint32_t, std::int32_t, std::uint32_t) = nullptr;
  bool (*xefgEmit)(std::int32_t, const char*) = nullptr;
  bool (*xellEmit)(std::int32_t, const char*) = nullptr;
  const dxgi::SwapChainDesc1* (*lastDesc)() = nullptr;
  const XefgInitParams* (*lastInit)() = nullptr;
  const XefgFrameConstants* (*lastConstants)() = nullptr;
  std::size_t (*tagCount)() = nullptr;
  const XefgResourceData* (*tag)(std::size_t) = nullptr;
  bool (*holdsSwapchain)() = nullptr;

  // The slot's type decides the cast, so one helper serves controls of different signatures. The
  // declared signature must match the function exported under that symbol, since neither the
  // compiler nor the loader compares them. The result goes out through a reference because ASSERT
  // macros need a function that returns void.
  template <class T>
  static void Find(const LoadedModule& module, T& slot, const char* symbol) {
    slot = reinterpret_cast<T>(FindModuleExport(module.handle(), symbol));
    ASSERT_NE(slot, nullptr) << symbol;
  }
  // The folder is the one SetUp names as the program folder, so the presenter and the test work on
  // the same loaded copies. That is why a value set through xefgSet or xellSet changes what the
  // presenter's own library calls return.
  void Open(const std::filesystem::path& folder) {
    std::string reason;
    xefgOwn = LoadModuleByPath(folder / kXefgLibrary, reason);
    ASSERT_TRUE(xefgOwn) << reason;
    xellOwn = LoadModuleByPath(folder / kXellLibrary, reason);
    ASSERT_TRUE(xellOwn) << reason;
    void (*xefgReset)() = nullptr;
    void (*xellReset)() = nullptr;
    void (*xefgSink)(void (*)(const char*)) = nullptr;
    void (*xellSink)(void (*)(const char*)) = nullptr;
    Find(xefgOwn, xefgReset, "HvFakeXefgReset");
    Find(xellOwn, xellReset, "HvFakeXellReset");
    Find(xefgOwn, xefgSink, "HvFakeXefgSetSink");
    Find(xellOwn, xellSink, "HvFakeXellSetSink");
    Find(xefgOwn, xefgSet, "HvFakeXefgSet");
    Find(xellOwn, xellSet, "HvFakeXellSet");
    Find(xefgOwn, queueStatus, "HvFakeXefgQueueStatus");
    Find(xefgOwn, xefgEmit, "HvFakeXefgEmit");
    Find(xellOwn, xellEmit, "HvFakeXellEmit");
    Find(xefgOwn, lastDesc, "HvFakeXefgLastDesc");
    Find(xefgOwn, lastInit, "HvFakeXefgLastInit");
    Find(xefgOwn, lastConstants, "HvFakeXefgLastConstants");
    Find(xefgOwn, tagCount, "HvFakeXefgTagCount");
    Find(xefgOwn, tag, "HvFakeXefgTag");
    Find(xefgOwn, holdsSwapchain, "HvFakeXefgHoldsSwapchain");
    xefgReset();
    xellReset();
    xefgSink(RecordLine);
    xellSink(RecordLine);
  }
};

// A test begins with an open context and a presenter, but with no library files in the folder.
// That leaves room to script failures first. Place puts the files there and opens the controls,
// Configure must come after it, and Ready does both and empties the record.
class XefgPresenterTest : public FakeRuntimeTest {
 protected:
  // The three switches are unset first because values from the machine's environment would change
  // the expected log levels and debug calls. The program folder is redirected before a test can
  // load anything, so a lookup ends in the scratch folder and never beside the real test binary.
  void SetUp() override {
    for (const char* name : {"HV_XEFG_LOG", "HV_XEFG_DEBUG", "HV_XEFG_ONLY_GENERATED"}) env.Unset(name);
    OverrideProgramFolderForTests(folder.path());
    gRecorder = &fake;
    Open();
  }
  // Opening the context makes runtime calls of its own. Emptying the record afterwards lets a test
  // expect that nothing at all was called, as DestroyWithoutTheLibrariesDoesNothing does.
  void Open() {
    std::string error;
    ASSERT_TRUE(context.Open(Options(), error)) << error;
    presenter = std::make_unique<XefgPresenter>(context);
    fake.calls.clear();
  }
  // The order matters. A stalled GPU is released and its pending work run first, so the images are
  // not dropped while lists still name them and the presenter's idle wait can end. The presenter
  // goes before the context it was built on, and both go before the recorder and the library
  // controls, because destroying the presenter may still call into the libraries. Queue is null if
  // the context never opened.
  void TearDown() override {
    fake.gpuStalled = false;
    if (context.Queue() != nullptr) FakeOf<FakeQueue>(context.Queue())->RunPending();
    frames.clear();
    presenter.reset();
    context.Close();
    gRecorder = nullptr;
    libs = FakeLibraries{};
    OverrideProgramFolderForTests({});
  }

  // The files are copied under the names the loader looks for, whatever the built fakes are
  // called. copy_file throws when the target exists, so a test can call this once, and a test that
  // uses Ready must not call it as well.
  void Place(const char* xefg = HV_FAKE_XEFG, const char* xell = HV_FAKE_XELL) {
    std::filesystem::copy_file(xefg, folder.path() / kXefgLibrary);
    std::filesystem::copy_file(xell, folder.path() / kXellLibrary);
    // A fatal assertion leaves just the function it stands in. This wrapper makes a failure inside
    // Open end Place too, and the callers wrap Place for the same reason.
    ASSERT_NO_FATAL_FAILURE(libs.Open(folder.path()));
  }
  // For tests in which the configuration has to succeed. Tests that expect a refusal call
  // presenter->Configure directly and look at the error text themselves.
  void Configure(const SwapchainConfig& config = Config()) {
    std::string error;
    ASSERT_TRUE(presenter->Configure(config, error)) << error;
  }
  // The libraries placed and the presenter configured, the record emptied.
  void Ready(const SwapchainConfig& config = Config()) {
    ASSERT_NO_FATAL_FAILURE(Place());
    ASSERT_NO_FATAL_FAILURE(Configure(config));
    fake.calls.clear();
  }

  // Makes an image in the common state with its memory filled by one byte, so a copy can be
  // recognised by its content. The new object starts with one reference, the ComPtr in frames adds
  // a second and Release drops the first. The returned pointer is thus borrowed from frames and
  // stays valid until TearDown clears the list.
  ID3D12Resource* Image(std::uint32_t width, std::uint32_t height, std::uint8_t fill) {
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    auto* made =
        new FakeResource(fake, context.Device(), desc, heap, D3D12_HEAP_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON);
    std::fill(made->Memory().begin(), made->Memory().end(), fill);
    frames.emplace_back(static_cast<ID3D12Resource*>(made));
    made->Release();
    return made;
  }
  // Takes its size from the presenter's current configuration, so it gives an image of back-buffer
  // size only once Configure has succeeded. An image of another size would take the path that
  // copies a box instead of the whole resource.
  ID3D12Resource* Frame(std::uint8_t fill = 0x5a) {
    return Image(presenter->Config().width, presenter->Config().height, fill);
  }
  // A request with every generation input.
  PresentRequest FullRequest(std::uint32_t frameNumber = 1) {
    // Each input has its own fill byte and its own image, and the render size of 640x360 differs
    // from the 800x600 output. A tag that carries the wrong resource or the wrong size therefore
    // shows up in the record.
    PresentRequest request;
    request.frameImage = Frame();
    request.hudless = Frame(0x11);
    request.ui = Frame(0x22);
    request.depth = Image(640, 360, 0x33);
    request.motionVectors = Image(640, 360, 0x44);
    request.renderWidth = 640;
    request.renderHeight = 360;
    request.frameNumber = frameNumber;
    return request;
  }
  // Presents without generation inputs. One image is made at the first call and used again later,
  // so the cost of many presents stays small. A test that needs a particular image sets the member
  // frame beforehand, as the copy tests do. The fence value is handed out only if a pointer is
  // given.
  PresentResult PresentFrame(std::uint32_t frameNumber = 1, std::uint64_t* value = nullptr) {
    PresentRequest request;
    request.frameImage = frame != nullptr ? frame : (frame = Frame());
    request.frameNumber = frameNumber;
    std::uint64_t out = 0;
    const PresentResult result = presenter->Present(request, out);
    if (value != nullptr) *value = out;
    return result;
  }

  // The recorded call names that begin with `prefix`, in order.
  std::vector<std::string> CallsStarting(const std::string& prefix) const {
    // rfind with position 0 can match just at the start, which makes it a starts-with test without
    // a search through the rest. The libraries' lines are recorded whole, arguments included, so a
    // function name as prefix finds its calls whatever their arguments were.
    std::vector<std::string> found;
    for (const test::d3d12::FakeCall& call : fake.calls) {
      if (call.name.rfind(prefix, 0) == 0) found.push_back(call.name);
    }
    return found;
  }
  // Every recorded line of the two libraries.
  std::vector<std::string> LibraryCalls() const {
    std::vector<std::string> found;
    for (const test::d3d12::FakeCall& call : fake.calls) {
      if (call.name.rfind("xefg", 0) == 0 || call.name.rfind("xell", 0) == 0) found.push_back(call.name);
    }
    return found;
  }
  // The position of the first call whose name begins with `prefix`; the
  // number of calls when there is none.
  std::size_t IndexOf(const std::string& prefix) const {
    // The not-found value is larger than any real position. A call missing on the left of a
    // less-than comparison thus fails the test, while one missing on the right would satisfy it
    // and needs a check of its own.
    for (std::size_t i = 0; i < fake.calls.size(); ++i) {
      if (fake.calls[i].name.rfind(prefix, 0) == 0) return i;
    }
    return fake.calls.size();
  }
  std::vector<std::string> LinesWith(const std::string& part) const {
    std::vector<std::string> found;
    for (const std::string& line : log.Lines()) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // Whether the module at `path` is still loaded in the process.
  static bool StillLoaded(const std::filesystem::path& path) {
    // RTLD_NOLOAD asks for a handle without loading anything, so the question does not change the
    // answer. A handle that is returned counts as one more reference and must be closed again, or
    // the module would stay pinned by the check.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
  }

  test::ScratchDir folder;
  FakeLibraries libs;
  Context context;
  // Built on context and declared after it, so it is also destroyed first when the fixture itself
  // goes away.
  std::unique_ptr<XefgPresenter> presenter;
  // Holds the only lasting reference this file keeps to the images that Image makes. It is cleared
  // in TearDown after the pending GPU work has run.
  std::vector<ComPtr<ID3D12Resource>> frames;
  // The image PresentFrame uses, or null until the first call. It is a borrowed pointer into
  // frames and must not be released.
  ID3D12Resource* frame = nullptr;
};

// ------------------------------------------------------------ libraries

struct PresenceCase {
  const char* name;
  bool xefg;
  bool xell;
  std::string reason;  // empty: present
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure message instead of the struct's raw bytes. The other case structs have one for the same
// purpose.
void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }

class LibrariesPresent : public XefgPresenterTest, public ::testing::WithParamInterface<PresenceCase> {};

// The files hold just the letter x, so the check looks for presence and does not load anything.
// With both files absent the reason names libxess_fg.dll, which shows the order of the checks. The
// starting text "unchanged" proves that a successful check leaves the caller's string alone.
TEST_P(LibrariesPresent, NameTheFirstMissingFile) {
  const PresenceCase& c = GetParam();
  if (c.xefg) test::WriteFileText(folder.path() / kXefgLibrary, "x");
  if (c.xell) test::WriteFileText(folder.path() / kXellLibrary, "x");
  std::string reason = "unchanged";
  EXPECT_EQ(XefgLibrariesPresent(reason), c.reason.empty());
  EXPECT_EQ(reason, c.reason.empty() ? "unchanged" : c.reason);
}

// The last argument turns a case's name into the test's suffix. GoogleTest accepts letters, digits
// and underscores there and wants the suffixes unique, which is why the names in the tables are
// written as they are.
INSTANTIATE_TEST_SUITE_P(
    Table, LibrariesPresent,
    ::testing::Values(PresenceCase{"neither", false, false, "libxess_fg.dll is missing next to " + kProgram},
                      PresenceCase{"only_xell", false, true, "libxess_fg.dll is missing next to " + kProgram},
                      PresenceCase{"only_xefg", true, false, "libxell.dll is missing next to " + kProgram},
                      PresenceCase{"both", true, true, ""}),
    [](const ::testing::TestParamInfo<PresenceCase>& info) { return std::string(info.param.name); });

// libxell.dll is there as a regular file, so the expected reason can come only from the folder
// that bears the other library's name. A mere test for existence would accept that folder.
TEST_F(XefgPresenterTest, AFolderOfThatNameIsNoLibrary) {
  std::filesystem::create_directory(folder.path() / kXefgLibrary);
  test::WriteFileText(folder.path() / kXellLibrary, "x");
  std::string reason;
  EXPECT_FALSE(XefgLibrariesPresent(reason));
  EXPECT_EQ(reason, "libxess_fg.dll is missing next to " + kProgram);
}

struct LoadCase {
  const char* name;
  // Fills the program folder before the load. It receives the path instead of using the fixture,
  // because the cases are built outside any running test.
  std::function<void(const std::filesystem::path&)> place;
  std::string reason;  // empty: loads
  // Which libraries are loaded afterwards: whatever loaded stays.
  bool xefgLoaded;
  bool xellLoaded;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadApi : public XefgPresenterTest, public ::testing::WithParamInterface<LoadCase> {};

// The cases copy their files themselves and never call Place. The fixture would otherwise hold its
// own handles to both libraries, and StillLoaded would report the test's references instead of
// what LoadXefgApi left behind.
TEST_P(LoadApi, FailsWithItsReasonOrLoadsOnce) {
  const LoadCase& c = GetParam();
  c.place(folder.path());
  std::string reason;
  const bool loaded = LoadXefgApi(*presenter, reason);
  EXPECT_EQ(loaded, c.reason.empty());
  EXPECT_EQ(presenter->Api() != nullptr, c.reason.empty());
  if (!c.reason.empty()) {
    EXPECT_EQ(reason, c.reason);
  } else {
    const XefgApi* api = presenter->Api();
    EXPECT_THAT(log.Lines("info"), Contains("xefg: libxess_fg.dll 3.0.4, libxell.dll 1.2.0"));
    // With the record emptied after the first load, the second call can be shown to reach neither
    // library, not even to ask for a version. The table it returns is the same object, so pointers
    // taken from Api earlier remain good.
    fake.calls.clear();
    EXPECT_TRUE(LoadXefgApi(*presenter, reason));
    EXPECT_EQ(presenter->Api(), api) << "a second call loads nothing";
    EXPECT_THAT(LibraryCalls(), IsEmpty());
  }
  EXPECT_EQ(StillLoaded(folder.path() / kXefgLibrary), c.xefgLoaded);
  EXPECT_EQ(StillLoaded(folder.path() / kXellLibrary), c.xellLoaded);
}

void CopyAs(const char* source, const std::filesystem::path& target) { std::filesystem::copy_file(source, target); }

// In the first case libxess_fg.dll is in place yet ends up not loaded, so the presence of both
// files is checked before either is opened. In the second, libxell.dll is loaded although the
// other file is no library: one failing load does not keep the second from being tried.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadApi,
    ::testing::Values(
        LoadCase{"missing",
                 [](const std::filesystem::path& f) { CopyAs(HV_FAKE_XEFG, f / kXefgLibrary); },
                 "libxell.dll is missing next to " + kProgram, false, false},
        LoadCase{"not_a_library",
                 [](const std::filesystem::path& f) {
                   test::WriteFileText(f / kXefgLibrary, "not a library");
                   CopyAs(HV_FAKE_XELL, f / kXellLibrary);
                 },
                 "libxess_fg.dll or libxell.dll could not be loaded (error 0)", false, true},
        LoadCase{"xefg_lacks_an_entry_point",
                 [](const std::filesystem::path& f) {
                   CopyAs(HV_FAKE_XEFG_NO_DEBUG_FEATURE, f / kXefgLibrary);
                   CopyAs(HV_FAKE_XELL, f / kXellLibrary);
                 },
                 "libxess_fg.dll or libxell.dll lacks the XeSS SDK 3 entry points", true, true},
        LoadCase{"xell_lacks_an_entry_point",
                 [](const std::filesystem::path& f) {
                   CopyAs(HV_FAKE_XEFG, f / kXefgLibrary);
                   CopyAs(HV_FAKE_XELL_NO_MARKERS, f / kXellLibrary);
                 },
                 "libxess_fg.dll or libxell.dll lacks the XeSS SDK 3 entry points", true, true},
        LoadCase{"both",
                 [](const std::filesystem::path& f) {
                   CopyAs(HV_FAKE_XEFG, f / kXefgLibrary);
                   CopyAs(HV_FAKE_XELL, f / kXellLibrary);
                 },
                 "", true, true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// The load is the first step of Configure, so without the files no context or swapchain is
// attempted and the loader's text reaches the caller without any addition.
TEST_F(XefgPresenterTest, ConfigureWithoutTheLibrariesGivesTheLoadersReason) {
  std::string error;
  EXPECT_FALSE(presenter->Configure(Config(), error));
  EXPECT_EQ(error, "libxess_fg.dll is missing next to " + kProgram);
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_EQ(fake.Count("IDXGIFactory2::CreateSwapChainForHwnd"), 0);
}

// ------------------------------------------------------------ names, levels, callbacks

TEST(XefgResultNames, EveryCodeOfTheTableAndTheRest) {
  // Besides the named codes the table holds the gap at 1, the first codes outside both ends (-22
  // and 7) and the smallest 32-bit value. A lookup that used the code as an unchecked index would
  // break on these. The smallest value is written as a difference because 2147483648 does not fit
  // an int before the minus sign is applied.
  const std::vector<std::pair<XefgResult, const char*>> table = {
      {-21, "wrong call order"},
      {-20, "invalid descriptor heap"},
      {-19, "pointer still in use"},
      {-18, "DXGI invalid call"},
      {-17, "HRESULT failure"},
      {-16, "latency reduction function missing"},
      {-15, "latency reduction unsupported"},
      {-14, "incorrect input resources"},
      {-13, "incorrect output resources"},
      {-12, "mismatched input resources"},
      {-11, "cannot load library"},
      {-10, "unsupported"},
      {-9, "operation in progress"},
      {-8, "invalid context"},
      {-7, "not implemented"},
      {-6, "device error"},
      {-5, "out of device memory"},
      {-4, "invalid argument"},
      {-3, "uninitialized"},
      {-2, "unsupported driver"},
      {-1, "unsupported device"},
      {0, "success"},
      {1, "unknown error"},
      {2, "warning: old driver"},
      {3, "warning: too few frames"},
      {4, "warning: frame id mismatch"},
      {5, "warning: missing present status"},
      {6, "warning: resource sizes mismatch"},
      {-22, "unknown error"},
      {7, "unknown error"},
      {-2147483647 - 1, "unknown error"}};
  for (const auto& [code, name] : table) EXPECT_STREQ(XefgResultName(code), name) << code;
  EXPECT_EQ(XefgResultText(-4), "invalid argument (-4)");
  EXPECT_EQ(XefgResultText(3), "warning: too few frames (3)");
  EXPECT_EQ(XefgResultText(99), "unknown error (99)");
}

TEST(XefgLogLevels, FromTheEnvironment) {
  test::ScopedEnv env;
  // The comparison is exact. Other letter case, a trailing space, an unknown word and an empty
  // value give level 2, the same as an unset variable.
  const std::vector<std::pair<const char*, std::int32_t>> table = {
      {nullptr, 2}, {"debug", 0}, {"info", 1}, {"error", 3}, {"Info", 2}, {"warn", 2}, {"", 2}, {"debug ", 2}};
  for (const auto& [value, level] : table) {
    if (value == nullptr) {
      env.Unset("HV_XEFG_LOG");
    } else {
      env.Set("HV_XEFG_LOG", value);
    }
    EXPECT_EQ(XefgLogLevel(), level) << (value != nullptr ? value : "unset");
  }
}

TEST_F(XefgPresenterTest, TheLevelAndCallbacksReachBothLibraries) {
  // Set after the presenter was constructed and still effective, so the variable is read later, on
  // the way through Configure.
  env.Set("HV_XEFG_LOG", "debug");
  ASSERT_NO_FATAL_FAILURE(Place());
  fake.calls.clear();
  Configure();
  EXPECT_THAT(CallsStarting("xellSetLoggingCallback"), ElementsAre("xellSetLoggingCallback level=0 callback=set"));
  EXPECT_THAT(CallsStarting("xefgSwapChainSetLoggingCallback"),
              ElementsAre("xefgSwapChainSetLoggingCallback level=0 callback=set user=null"));

  // The callbacks must translate the libraries' numbers into this program's levels. Levels 3 and 4
  // become errors, 2 a warning, and 1, 0 and the unexpected -1 information. A null message is
  // written as an empty line instead of being read.
  ASSERT_TRUE(libs.xefgEmit(4, "lost"));
  ASSERT_TRUE(libs.xefgEmit(3, "bad"));
  ASSERT_TRUE(libs.xefgEmit(2, "odd"));
  ASSERT_TRUE(libs.xefgEmit(1, "fine"));
  ASSERT_TRUE(libs.xefgEmit(0, "detail"));
  ASSERT_TRUE(libs.xellEmit(3, "late"));
  ASSERT_TRUE(libs.xellEmit(2, nullptr));
  ASSERT_TRUE(libs.xellEmit(-1, "low"));
  EXPECT_THAT(log.LevelLines(),
              testing::IsSupersetOf({"error xefg: lost", "error xefg: bad", "warn xefg: odd", "info xefg: fine",
                                     "info xefg: detail", "error xell: late", "warn xell: ", "info xell: low"}));
}

// ------------------------------------------------------------ contexts

struct ContextCase {
  // One scripted library failure, the error Configure should give, and the destroy calls that have
  // to follow. An empty error means that the script must not stop Configure.
  const char* name;
  std::function<void(FakeLibraries&)> script;
  std::string error;  // empty: Configure succeeds
  std::vector<std::string> destroyed;  // the library calls that release what was made
};

void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

class Contexts : public XefgPresenterTest, public ::testing::WithParamInterface<ContextCase> {};

// A step that fails has to undo just the steps before it. If the XeLL context fails there is
// nothing to destroy, if the XeSS-FG context fails the XeLL one goes, and a refused latency link
// releases both.
TEST_P(Contexts, FailWithTheirReasonAndReleaseWhatWasMade) {
  const ContextCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Place());
  c.script(libs);
  fake.calls.clear();
  std::string error;
  const bool configured = presenter->Configure(Config(), error);
  EXPECT_EQ(configured, c.error.empty()) << error;
  if (!configured) {
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(presenter->HasSwapchain());
    EXPECT_FALSE(presenter->HasXefgContext());
    EXPECT_FALSE(presenter->HasXellContext());
    EXPECT_NE(presenter->Api(), nullptr) << "the libraries stay loaded";
    EXPECT_EQ(fake.Count("IDXGIFactory2::CreateSwapChainForHwnd"), 0);
    // The list is put together by library, first the XeSS-FG calls and then the XeLL ones. It
    // shows what was released and how often; their order in time is checked in the test of
    // Destroy.
    std::vector<std::string> released = CallsStarting("xefgSwapChainDestroy");
    for (const std::string& call : CallsStarting("xellDestroyContext")) released.push_back(call);
    EXPECT_EQ(released, c.destroyed);
  }
}

// A call that reports success but hands out no context counts as a failure, hence the messages
// ending in 0. For the XeSS-FG library negative results refuse and positive ones are warnings, so
// latency result 2 lets Configure go on while -15 ends it. A refused sleep mode is never fatal.
INSTANTIATE_TEST_SUITE_P(
    Table, Contexts,
    ::testing::Values(
        ContextCase{"xell_fails", [](FakeLibraries& l) { l.xellSet("create", -3); }, "XeLL context creation failed (-3)",
                    {}},
        ContextCase{"xell_gives_no_handle", [](FakeLibraries& l) { l.xellSet("null context", 1); },
                    "XeLL context creation failed (0)", {}},
        ContextCase{"xefg_fails", [](FakeLibraries& l) { l.xefgSet("create", -1); },
                    "XeSS-FG context creation failed: unsupported device (-1)", {"xellDestroyContext"}},
        ContextCase{"xefg_gives_no_handle", [](FakeLibraries& l) { l.xefgSet("null context", 1); },
                    "XeSS-FG context creation failed: success (0)", {"xellDestroyContext"}},
        ContextCase{"latency_refused", [](FakeLibraries& l) { l.xefgSet("latency", -15); },
                    "XeSS-FG refused XeLL: latency reduction unsupported (-15)",
                    {"xefgSwapChainDestroy", "xellDestroyContext"}},
        ContextCase{"sleep_mode_refused", [](FakeLibraries& l) { l.xellSet("sleep mode", 7); }, "", {}},
        ContextCase{"a_warning_is_no_refusal", [](FakeLibraries& l) { l.xefgSet("latency", 2); }, "", {}}),
    [](const ::testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

TEST_F(XefgPresenterTest, ARefusedSleepModeOnlyWarns) {
  ASSERT_NO_FATAL_FAILURE(Place());
  libs.xellSet("sleep mode", 7);
  Configure();
  EXPECT_THAT(log.Lines("warn"), Contains("xell: low latency mode refused (7)"));
  EXPECT_THAT(CallsStarting("xellSetSleepMode"), ElementsAre("xellSetSleepMode first=0 second=1 third=0"));
  EXPECT_TRUE(presenter->HasSwapchain());
}

// The maximum of 3 read by the first Configure outlives Destroy. The second Configure succeeds
// although its read fails with -7, and the presenter still reports the earlier 3.
TEST_F(XefgPresenterTest, ThePropertiesMaximumIsKeptAndAFailedReadIsIgnored) {
  ASSERT_NO_FATAL_FAILURE(Place());
  libs.xefgSet("max generated", 3);
  Configure();
  EXPECT_EQ(presenter->MaxGeneratedFrames(), 3u);
  presenter->Destroy();
  libs.xefgSet("properties", -7);
  Configure();
  EXPECT_EQ(presenter->MaxGeneratedFrames(), 3u) << "what the failed read left behind is not taken";
}

// ------------------------------------------------------------ Configure

struct CreationCase {
  const char* name;
  bool separateUi;
  bool tearing;
  std::uint32_t maxGenerated;
  const char* line;
};

void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.name; }

class Creation : public XefgPresenterTest, public ::testing::WithParamInterface<CreationCase> {
 protected:
  // The flag has to be set before the base SetUp, because that opens the context on the fake
  // runtime. Set later, it would come after the context was made.
  void SetUp() override {
    fake.tearing = GetParam().tearing;
    XefgPresenterTest::SetUp();
  }
};

TEST_P(Creation, MakesTheContextsSwapchainBuffersFenceAndRing) {
  const CreationCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Place());
  libs.xefgSet("max generated", c.maxGenerated);
  fake.calls.clear();
  SwapchainConfig config = Config();
  config.separateUi = c.separateUi;
  config.colourSpace = 12;
  Configure(config);

  // ElementsAre fixes the order as well as the set of calls. The versions are read while loading.
  // The XeLL context is made before the XeSS-FG context because it is handed to the latter. The
  // library then makes the swapchain and gives it out, and generation is enabled last, when there
  // is a swapchain to generate for.
  EXPECT_THAT(LibraryCalls(),
              ElementsAre("xefgSwapChainGetVersion", "xellGetVersion", "xellD3D12CreateContext device=set",
                          "xellSetLoggingCallback level=2 callback=set", "xellSetSleepMode first=0 second=1 third=0",
                          "xefgSwapChainD3D12CreateContext device=set",
                          "xefgSwapChainSetLoggingCallback level=2 callback=set user=null",
                          "xefgSwapChainSetLatencyReduction xell=set", "xefgSwapChainGetProperties",
                          "xefgSwapChainD3D12InitFromSwapChainDesc window=set fullscreen=null queue=set factory=set",
                          "xefgSwapChainD3D12GetSwapChainPtr", "xefgSwapChainSetUiCompositionState 1",
                          "xefgSwapChainSetEnabled 1"));
  // The swapchain was made by the library through the context's factory
  // and queue, from the presenter's description.
  ASSERT_EQ(fake.swapchains.descs.size(), 1u);
  // The description is read from what reached the runtime, not from what the presenter meant to
  // send, so it covers the library's way through the factory too. Flags is the one field here that
  // varies with the case: 2048 if the runtime allows tearing, otherwise 0.
  const dxgi::SwapChainDesc1& d = fake.swapchains.descs[0];
  EXPECT_EQ(d.Width, 800u);
  EXPECT_EQ(d.Height, 600u);
  EXPECT_EQ(d.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(d.Stereo, FALSE);
  EXPECT_EQ(d.SampleDesc.Count, 1u);
  EXPECT_EQ(d.SampleDesc.Quality, 0u);
  EXPECT_EQ(d.BufferUsage, 0x20u);
  EXPECT_EQ(d.BufferCount, 3u);
  EXPECT_EQ(d.Scaling, 0u);
  EXPECT_EQ(d.SwapEffect, 4u);
  EXPECT_EQ(d.AlphaMode, 0u);
  EXPECT_EQ(d.Flags, c.tearing ? 2048u : 0u);
  EXPECT_EQ(fake.swapchains.windows[0], kWindow);
  EXPECT_THAT(fake.ArgsOf("IDXGIFactory2::CreateSwapChainForHwnd"), ElementsAre("fullscreen false output false"));
  EXPECT_THAT(fake.ArgsOf("IDXGIFactory::MakeWindowAssociation"), ElementsAre("flags 3"));

  // The number of interpolated frames requested is 1 in every case, whether the library reports a
  // maximum of 0, 1 or 3. The user-interface mode is the parameter that follows the configuration:
  // 3 with a separate image, 4 when the interface comes from the back buffer.
  const XefgInitParams& p = *libs.lastInit();
  EXPECT_EQ(p.applicationSwapChain, nullptr);
  EXPECT_EQ(p.initFlags, 1u);
  EXPECT_EQ(p.maxInterpolatedFrames, 1u);
  EXPECT_EQ(p.creationNodeMask, 0u);
  EXPECT_EQ(p.visibleNodeMask, 0u);
  EXPECT_EQ(p.tempBufferHeap, nullptr);
  EXPECT_EQ(p.bufferHeapOffset, 0u);
  EXPECT_EQ(p.tempTextureHeap, nullptr);
  EXPECT_EQ(p.textureHeapOffset, 0u);
  EXPECT_EQ(p.pipelineLibrary, nullptr);
  EXPECT_EQ(p.uiMode, c.separateUi ? 3u : 4u);

  EXPECT_TRUE(presenter->HasSwapchain());
  EXPECT_TRUE(presenter->HasXefgContext());
  EXPECT_TRUE(presenter->HasXellContext());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(presenter->BackBuffer(i), fake.swapchains.live->Buffer(i)) << i;
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreateFence"), ElementsAre("initial 0 flags 0"));
  // The ring has one slot more than the swapchain has buffers: three buffers give four slots here,
  // and two give three in the test that shrinks it.
  ASSERT_EQ(presenter->Ring().size(), 4u);
  for (const PresentSlot& slot : presenter->Ring()) {
    ASSERT_TRUE(slot.allocator && slot.list);
    // Direct3D 12 creates a command list in the recording state, and Reset works on a closed list
    // only. Closing each one at creation lets the first present begin with Reset like later ones.
    EXPECT_FALSE(FakeOf<test::d3d12::FakeList>(slot.list.Get())->Open());
  }
  EXPECT_EQ(presenter->Config().colourSpace, 12u) << "the whole configuration is kept";
  EXPECT_TRUE(presenter->GenerationEnabled());
  EXPECT_EQ(presenter->MaxGeneratedFrames(), c.maxGenerated);
  EXPECT_THAT(log.Lines("info"), Contains(c.line));
  EXPECT_THAT(log.Lines("info"), Contains("xefg: frame generation on"));
  // The statistics window opens at Configure. The fake clock counts milliseconds and the start is
  // kept in nanoseconds, hence the factor of a million.
  EXPECT_EQ(presenter->Stats().startNs, fake.nowMs * 1'000'000);
}

// The lines differ in the tearing word, the source of the interface and the count. The count also
// steers the wording: 1 gives "frame", while 0 and 3 give "frames".
INSTANTIATE_TEST_SUITE_P(
    Table, Creation,
    ::testing::Values(
        CreationCase{"separate_ui_tearing_one_frame", true, true, 1,
                     "xefg: XeSS Frame Generation swapchain 800x600, 3 buffers, format 87, v-sync on, tearing allowed, "
                     "up to 1 generated frame (1 used), film grain and UI laid over the generated frames"},
        CreationCase{"back_buffer_ui_no_tearing_three_frames", false, false, 3,
                     "xefg: XeSS Frame Generation swapchain 800x600, 3 buffers, format 87, v-sync on, tearing off, "
                     "up to 3 generated frames (1 used), UI composited from the back buffer"},
        CreationCase{"none_reported", false, true, 0,
                     "xefg: XeSS Frame Generation swapchain 800x600, 3 buffers, format 87, v-sync on, tearing allowed, "
                     "up to 0 generated frames (1 used), UI composited from the back buffer"}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

// The script gets both the runtime and the library controls, since a creation step can fail in
// Direct3D 12 or in the XeSS-FG library.
struct FailureCase {
  const char* name;
  std::function<void(FakeRuntime&, FakeLibraries&)> script;
  const char* error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ConfigureFailures : public XefgPresenterTest, public ::testing::WithParamInterface<FailureCase> {};

// These failures strike after both contexts exist, so each context must be destroyed exactly once
// and no reference to a swapchain may remain, neither in the runtime nor in the library. The
// loaded libraries are kept, which lets a later Configure try again without loading.
TEST_P(ConfigureFailures, LeaveThePresenterDestroyedWithTheLibrariesLoaded) {
  ASSERT_NO_FATAL_FAILURE(Place());
  GetParam().script(fake, libs);
  fake.calls.clear();
  std::string error;
  EXPECT_FALSE(presenter->Configure(Config(), error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_FALSE(presenter->HasXefgContext());
  EXPECT_FALSE(presenter->HasXellContext());
  EXPECT_FALSE(presenter->GenerationEnabled());
  EXPECT_EQ(presenter->BackBuffer(0), nullptr);
  EXPECT_NE(presenter->Api(), nullptr);
  EXPECT_EQ(fake.swapchains.live, nullptr) << "no swapchain is left alive";
  EXPECT_FALSE(libs.holdsSwapchain());
  EXPECT_EQ(fake.Count("xefgSwapChainDestroy"), 1);
  EXPECT_EQ(fake.Count("xellDestroyContext"), 1);
  PresentRequest request;
  // The image is a real one, so the failed present can be blamed on the absent swapchain and not
  // on an absent frame. Image is used with a size of its own because there is no good
  // configuration for Frame to read.
  request.frameImage = Image(8, 8, 0);
  std::uint64_t value = 99;
  EXPECT_EQ(presenter->Present(request, value), PresentResult::Failed);
}

// When DXGI itself refuses, the library reports its general code -17 and the message carries that,
// not the original HRESULT. FailCall's third argument lets that many calls pass first, so 1 makes
// the second GetBuffer call fail and the message names back buffer 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigureFailures,
    ::testing::Values(
        FailureCase{"init", [](FakeRuntime&, FakeLibraries& l) { l.xefgSet("init", -18); },
                    "the XeSS-FG swapchain could not be created: DXGI invalid call (-18)"},
        FailureCase{"dxgi_refuses_the_swapchain",
                    [](FakeRuntime& f, FakeLibraries&) {
                      f.FailCall("IDXGIFactory2::CreateSwapChainForHwnd", static_cast<HRESULT>(0x80070005));
                    },
                    "the XeSS-FG swapchain could not be created: HRESULT failure (-17)"},
        FailureCase{"swapchain_pointer", [](FakeRuntime&, FakeLibraries& l) { l.xefgSet("swapchain", -21); },
                    "XeSS-FG gave no swapchain: wrong call order (-21)"},
        FailureCase{"null_swapchain", [](FakeRuntime&, FakeLibraries& l) { l.xefgSet("null swapchain", 1); },
                    "XeSS-FG gave no swapchain: success (0)"},
        FailureCase{"no_swapchain4", [](FakeRuntime& f, FakeLibraries&) { f.swapchain.swapchain4 = false; },
                    "XeSS-FG gave no swapchain: HRESULT failure (-17)"},
        FailureCase{"back_buffer",
                    [](FakeRuntime& f, FakeLibraries&) { f.FailCall("IDXGISwapChain::GetBuffer", E_FAIL, 1); },
                    "the XeSS-FG swapchain gave no back buffer 1 (0x80004005)"},
        FailureCase{"fence",
                    [](FakeRuntime& f, FakeLibraries&) { f.FailCall("ID3D12Device::CreateFence", E_OUTOFMEMORY); },
                    "the present fence could not be created"},
        FailureCase{"allocator",
                    [](FakeRuntime& f, FakeLibraries&) {
                      f.FailCall("ID3D12Device::CreateCommandAllocator", E_OUTOFMEMORY, 2);
                    },
                    "the present command lists could not be created"},
        FailureCase{"list",
                    [](FakeRuntime& f, FakeLibraries&) {
                      f.FailCall("ID3D12Device::CreateCommandList", E_OUTOFMEMORY, 3);
                    },
                    "the present command lists could not be created"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(XefgPresenterTest, ASlotWhoseListFailedIsMadeAtTheNextConfigure) {
  ASSERT_NO_FATAL_FAILURE(Place());
  // Lets one list be made, fails the next and then stops failing, so the first attempt ends with
  // slot 0 complete and the second Configure can succeed. Four allocators over both attempts, for
  // a ring of four, mean that none was made twice.
  fake.FailCall("ID3D12Device::CreateCommandList", E_OUTOFMEMORY, 1, 1);
  std::string error;
  ASSERT_FALSE(presenter->Configure(Config(), error));
  Configure();
  ASSERT_EQ(presenter->Ring().size(), 4u);
  for (const PresentSlot& slot : presenter->Ring()) EXPECT_TRUE(slot.allocator && slot.list);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandAllocator"), 4) << "the made allocators were kept";
}

// Three presents fill slots 0 to 2 and leave 3 as the next index. A change to two buffers cuts the
// ring from four slots to three, where index 3 no longer exists. The list pointer taken beforehand
// proves that slot 0 was kept and not made again.
TEST_F(XefgPresenterTest, FewerBuffersOnAnotherWindowShrinkTheRingAndKeepItsFirstSlots) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  for (std::uint32_t n = 1; n <= 3; ++n) ASSERT_EQ(PresentFrame(n), PresentResult::Presented);
  ID3D12GraphicsCommandList* first = presenter->Ring()[0].list.Get();
  SwapchainConfig other = Config();
  other.window = kOtherWindow;
  other.bufferCount = 2;
  Configure(other);
  ASSERT_EQ(presenter->Ring().size(), 3u);
  EXPECT_EQ(presenter->Ring()[0].list.Get(), first);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandList"), 0);
  // The next index (3) wraps into the smaller ring.
  ASSERT_EQ(PresentFrame(4), PresentResult::Presented);
  // The fence outlived the change of window and went on counting. Presents 1 to 3 had signalled 1
  // to 3, so this one signals 4, and it lands in slot 0.
  EXPECT_EQ(presenter->Ring()[0].fenceValue, 4u);
}

TEST_F(XefgPresenterTest, ARefusedUiCompositionOnlyWarns) {
  ASSERT_NO_FATAL_FAILURE(Place());
  libs.xefgSet("ui", -10);
  Configure();
  EXPECT_TRUE(presenter->HasSwapchain());
  EXPECT_THAT(log.Lines("warn"), Contains("xefg: UI composition refused: unsupported (-10)"));
}

struct DebugCase {
  const char* name;
  bool debug;
  bool onlyGenerated;
  std::vector<std::string> calls;
};

void PrintTo(const DebugCase& c, std::ostream* os) { *os << c.name; }

class DebugFeatures : public XefgPresenterTest, public ::testing::WithParamInterface<DebugCase> {};

// The switches are set before Configure, which is where the features are turned on. With both set
// the table expects feature 1 ahead of feature 0, and CallsStarting keeps that order.
TEST_P(DebugFeatures, FollowTheirSwitches) {
  const DebugCase& c = GetParam();
  // "set" is enough, whatever the value.
  if (c.debug) env.Set("HV_XEFG_DEBUG", "");
  if (c.onlyGenerated) env.Set("HV_XEFG_ONLY_GENERATED", "0");
  ASSERT_NO_FATAL_FAILURE(Place());
  Configure();
  EXPECT_EQ(CallsStarting("xefgSwapChainEnableDebugFeature"), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DebugFeatures,
    ::testing::Values(DebugCase{"none", false, false, {}},
                      DebugCase{"debug", true, false, {"xefgSwapChainEnableDebugFeature feature=1 enable=1 argument=null"}},
                      DebugCase{"only_generated", false, true,
                                {"xefgSwapChainEnableDebugFeature feature=0 enable=1 argument=null"}},
                      DebugCase{"both", true, true,
                                {"xefgSwapChainEnableDebugFeature feature=1 enable=1 argument=null",
                                 "xefgSwapChainEnableDebugFeature feature=0 enable=1 argument=null"}}),
    [](const ::testing::TestParamInfo<DebugCase>& info) { return std::string(info.param.name); });

TEST_F(XefgPresenterTest, ResizingTheSameWindowKeepsContextsFenceAndRing) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  ID3D12Fence* fence = presenter->PresentFence();
  ID3D12GraphicsCommandList* firstList = presenter->Ring()[0].list.Get();
  FakeSwapchain* swapchain = fake.swapchains.live;
  // Emptied a second time, because the present above signals the queue as well. Without this the
  // check for the idle wait's signal would be met by the present's own.
  fake.calls.clear();

  SwapchainConfig bigger = Config(1024, 768);
  bigger.vsync = false;
  Configure(bigger);

  EXPECT_GT(fake.Count("ID3D12CommandQueue::Signal"), 0) << "the queue's idle wait";
  // The flags 0x800 are the 2048 used at creation. DXGI does not let ResizeBuffers add or remove
  // the tearing flag, so the resize has to repeat the flags the swapchain was made with.
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain::ResizeBuffers"), ElementsAre("3 1024x768 format 87 flags 0x800"));
  EXPECT_THAT(LibraryCalls(), IsEmpty()) << "the contexts stay";
  EXPECT_EQ(fake.Count("ID3D12Device::CreateFence"), 0);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandList"), 0);
  EXPECT_EQ(fake.swapchains.live, swapchain);
  EXPECT_EQ(presenter->PresentFence(), fence);
  EXPECT_EQ(presenter->Ring()[0].list.Get(), firstList);
  EXPECT_EQ(FakeOf<FakeResource>(presenter->BackBuffer(0))->GetDesc().Width, 1024u);
  EXPECT_FALSE(presenter->Config().vsync);
  EXPECT_THAT(log.Lines("info"), Contains("xefg: swapchain resized to 1024x768, 3 buffers, v-sync off"));
}

// A failed resize is treated like a failed creation: the contexts go along with the swapchain, so
// the next Configure starts from the beginning and never meets a swapchain of uncertain size.
TEST_F(XefgPresenterTest, AFailedResizeDestroysThePresenter) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  fake.FailCall("IDXGISwapChain::ResizeBuffers", dxgi::kErrorDeviceRemoved);
  std::string error;
  EXPECT_FALSE(presenter->Configure(Config(1024, 768), error));
  EXPECT_EQ(error, "ResizeBuffers on the XeSS-FG swapchain failed (0x887a0005)");
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_FALSE(presenter->HasXefgContext());
  EXPECT_EQ(fake.swapchains.live, nullptr);
}

TEST_F(XefgPresenterTest, AnotherWindowDestroysEverythingAndCreatesAnew) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(PresentFrame(1), PresentResult::Presented);
  // Gives the statistics window a length of two seconds. Without time between start and end no
  // rate could be worked out and the closing line would be missing.
  fake.nowMs += 2000;
  fake.calls.clear();

  SwapchainConfig other = Config();
  other.window = kOtherWindow;
  Configure(other);

  EXPECT_EQ(fake.Count("IDXGISwapChain::Release"), 1) << "the old swapchain is gone";
  EXPECT_EQ(fake.swapchains.windows.back(), kOtherWindow);
  // The old context must be gone before the first new one is made, so two generations of contexts
  // never exist side by side.
  EXPECT_LT(IndexOf("xefgSwapChainDestroy"), IndexOf("xellD3D12CreateContext"));
  EXPECT_EQ(fake.Count("xellDestroyContext"), 1);
  EXPECT_EQ(fake.Count("xefgSwapChainD3D12CreateContext device=set"), 1);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateFence"), 0) << "the present fence is made once";
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandList"), 0) << "the ring stays";
  // One present for which the library reported two frames, over 2 s, gives 2 / 1 = 2.00 per
  // rendered frame, 1 / 2 = 0.5 fps rendered and 2 / 2 = 1.0 fps shown. PresentFrame supplies no
  // depth or motion, hence 0 with generation inputs.
  EXPECT_THAT(LinesWith(": destroyed:"),
              ElementsAre("xefg: destroyed: 1 rendered frames presented, 2 frames shown (2.00 per rendered frame, 1 "
                          "with a generated frame); 0.5 fps rendered, 1.0 fps shown; 0 with generation inputs, 0 "
                          "occluded"));
  EXPECT_TRUE(presenter->GenerationEnabled());
}

TEST_F(XefgPresenterTest, AnotherWindowWithoutPresentsWritesNoStatistics) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  SwapchainConfig other = Config();
  other.window = kOtherWindow;
  Configure(other);
  EXPECT_THAT(LinesWith(": destroyed:"), IsEmpty());
}

// ------------------------------------------------------------ Present

TEST_F(XefgPresenterTest, APresentWithoutASwapchainOrFrameFailsWithTheLastFenceValue) {
  PresentRequest request;
  // A made-up address is enough, because the missing swapchain ends the call before the frame is
  // touched.
  request.frameImage = reinterpret_cast<ID3D12Resource*>(0x10);
  std::uint64_t value = 99;
  EXPECT_EQ(presenter->Present(request, value), PresentResult::Failed);
  EXPECT_EQ(value, 0u);

  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(PresentFrame(1), PresentResult::Presented);
  fake.calls.clear();
  PresentRequest empty;
  // Set to a value the fence never reached, so the test can tell that Present writes the output
  // even when it fails. It gives the last signalled value, here 1 from the present before.
  value = 99;
  EXPECT_EQ(presenter->Present(empty, value), PresentResult::Failed);
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(fake.calls.empty()) << "nothing is recorded";
}

// The expected states are Direct3D 12's: 0x0 is common, which is also the state for presenting,
// 0x400 copy destination and 0x800 copy source. Both resources change over in one barrier call
// before the copy and change back in one after it, since the caller hands the frame over in the
// common state and gets it back so.
TEST_F(XefgPresenterTest, APresentCopiesTheFrameIntoTheCurrentBackBuffer) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  frame = Frame(0xc3);
  const UINT index = presenter->CurrentBackBufferIndex();
  ID3D12Resource* target = fake.swapchains.live->Buffer(index);
  std::uint64_t value = 0;
  ASSERT_EQ(PresentFrame(1, &value), PresentResult::Presented);

  EXPECT_EQ(value, 1u);
  EXPECT_EQ(presenter->Ring()[0].fenceValue, 1u);
  const std::string b = test::d3d12::ResourceText(target);
  const std::string f = test::d3d12::ResourceText(frame);
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::ResourceBarrier"),
              ElementsAre("T " + b + " 0x0>0x400; T " + f + " 0x0>0x800",
                          "T " + b + " 0x400>0x0; T " + f + " 0x800>0x0"))
      << "the frame comes in the common state and goes back to it";
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::CopyResource"), ElementsAre(b + " " + f));
  // The first and the last byte together show that the copy covered the whole buffer and not just
  // its beginning.
  EXPECT_EQ(FakeOf<FakeResource>(target)->Memory().front(), 0xc3);
  EXPECT_EQ(FakeOf<FakeResource>(target)->Memory().back(), 0xc3);
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Signal"), ElementsAre("1"));
  EXPECT_EQ(presenter->CurrentBackBufferIndex(), (index + 1) % 3);
}

// A frame image wider and shorter than the back buffers (the capture image
// of a frame whose window-sized target could not be made) copies the box
// both share; CopyResource is only for equal sizes.
TEST_F(XefgPresenterTest, AFrameOfAnotherSizeCopiesTheBoxBothShare) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  const std::uint32_t width = presenter->Config().width;
  // 864x200 against back buffers of 800x600 makes each side the smaller in one direction. The
  // shared box is therefore 800 wide, limited by the buffer, and 200 high, limited by the frame.
  frame = Image(width + 64, 200, 0xc3);
  ID3D12Resource* target = fake.swapchains.live->Buffer(presenter->CurrentBackBufferIndex());
  ASSERT_EQ(PresentFrame(1), PresentResult::Presented);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 0);
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::CopyTextureRegion"),
              ElementsAre(fmt::format("to sub {} 0 at 0 0 0 from sub {} 0 box 0 0 0 {} 200 1",
                                      test::d3d12::ResourceText(target), test::d3d12::ResourceText(frame), width)));
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1);
}

TEST_F(XefgPresenterTest, ABackBufferIndexPastTheListSkipsTheCopyButPresents) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Three buffers have the indices 0 to 2, so 3 names no buffer to copy into. The command list is
  // still executed and the frame still presented; just the copy is left out.
  fake.swapchain.backBufferIndex = 3;
  EXPECT_EQ(PresentFrame(), PresentResult::Presented);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 0);
  EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 1);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1);
}

TEST_F(XefgPresenterTest, TheQueueWaitsForTheRequestsFence) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  PresentRequest request;
  request.frameImage = Frame();
  // The presenter's own fence serves as a fence object at hand. What counts is that the wait is
  // queued ahead of the command list, because the copy must not read the frame before the work
  // that produces it has finished.
  request.waitFence = presenter->PresentFence();
  request.waitValue = 7;
  std::uint64_t value = 0;
  ASSERT_EQ(presenter->Present(request, value), PresentResult::Presented);
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Wait"), ElementsAre("7"));
  EXPECT_LT(IndexOf("ID3D12CommandQueue::Wait"), IndexOf("ID3D12CommandQueue::ExecuteCommandLists"));
}

// Four presents fill the four slots without any of them finishing. The fifth returns to slot 0,
// whose fence value 1 is still not reached, and waits on the fake clock from 1000 ms to 6000 ms.
// After that nothing is signalled or presented, so the value handed out stays at 4.
TEST_F(XefgPresenterTest, ASlotThatNeverFinishesIsALostDevice) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  fake.gpuStalled = true;
  for (std::uint32_t n = 1; n <= 4; ++n) ASSERT_EQ(PresentFrame(n), PresentResult::Presented) << n;
  const int presents = fake.Count("IDXGISwapChain::Present");
  std::uint64_t value = 0;
  EXPECT_EQ(PresentFrame(5, &value), PresentResult::DeviceLost);
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(fake.nowMs, 6000u) << "the wait took its 5000 ms";
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), presents);
  EXPECT_THAT(log.Lines("error"), ElementsAre("xefg: the present command list of 4 frames ago never finished"));
}

// A list that did not reset is still closed and one that did not close
// cannot run: the present stops before anything is executed, signalled or
// presented, and the frame that never ran gets no constants, markers or
// present id.
TEST_F(XefgPresenterTest, APresentListThatDoesNotResetOrCloseIsNotExecuted) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  std::uint32_t frameNumber = 1;
  for (const test::d3d12::PresentListFailure& c : test::d3d12::kPresentListFailures) {
    SCOPED_TRACE(c.Name());
    const bool closing = c.Closing();
    fake.calls.clear();
    // Fails the first such call and then no more, so the loop's next case starts with a list that
    // works again.
    fake.FailCall(c.call, c.result, 0, 1);
    fake.caps.removedReason = c.removedReason;
    const PresentRequest request = FullRequest(frameNumber++);
    std::uint64_t value = 99;
    EXPECT_EQ(presenter->Present(request, value), c.expected);
    // Restored before the next case. A removal left standing would turn that case's expected plain
    // failure into a lost device.
    fake.caps.removedReason = S_OK;
    EXPECT_EQ(value, 0u) << "no present fence value was signalled";
    EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 0);
    EXPECT_EQ(fake.Count("ID3D12CommandQueue::Signal"), 0);
    EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 0);
    // Close is the last step of recording, so by then the copy and the four tags are already in
    // the list. A failed Reset comes before any of that. Both counts therefore depend on which of
    // the two calls failed.
    EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), closing ? 1 : 0)
        << "nothing is recorded into a list that did not reset";
    EXPECT_EQ(CallsStarting("xefgSwapChainD3D12TagFrameResource").size(), closing ? 4u : 0u);
    EXPECT_THAT(CallsStarting("xefgSwapChainTagFrameConstants"), IsEmpty());
    EXPECT_THAT(CallsStarting("xefgSwapChainSetPresentId"), IsEmpty());
    EXPECT_THAT(CallsStarting("xellAddMarkerData"), IsEmpty());
    EXPECT_EQ(presenter->Stats().withGenerationInputs, 0u);
    EXPECT_EQ(log.Lines("error").back(), fmt::format("xefg: the present command list did not {}: {}",
                                                     closing ? "close" : "reset", HresultText(c.result)));
  }
  fake.calls.clear();
  std::uint64_t value = 0;
  EXPECT_EQ(presenter->Present(FullRequest(frameNumber), value), PresentResult::Presented)
      << "the next present resets the list again";
  // The failed presents used up no fence values, so the first present that runs signals 1.
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(CallsStarting("xefgSwapChainTagFrameConstants").size(), 1u);
}

TEST_F(XefgPresenterTest, TheInputsAreTaggedAndTheConstantsFollowTheList) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  PresentRequest request = FullRequest(9);
  // The thirty-two matrix elements all differ, so a transposed matrix or a mix-up of view and
  // projection cannot pass. The numbers used in this request are exact in float, which allows
  // comparison without a tolerance.
  for (int i = 0; i < 16; ++i) {
    request.view[i] = static_cast<float>(i);
    request.projection[i] = static_cast<float>(100 + i);
  }
  request.jitterX = 0.25f;
  request.jitterY = -0.5f;
  request.motionScaleX = 640.0f;
  request.motionScaleY = -360.0f;
  request.reset = 1;
  request.frameTimeMs = 16.5f;
  std::uint64_t value = 0;
  ASSERT_EQ(presenter->Present(request, value), PresentResult::Presented);

  // Depth and motion vectors carry the render size and the two images for the interface the output
  // size. The order of types 1, 2, 0, 3 is the order in which the presenter tags.
  EXPECT_THAT(CallsStarting("xefgSwapChainD3D12TagFrameResource"),
              ElementsAre("xefgSwapChainD3D12TagFrameResource frame=9 type=1 valid=1 base=0,0 size=640x360 state=0 list=set",
                          "xefgSwapChainD3D12TagFrameResource frame=9 type=2 valid=1 base=0,0 size=640x360 state=0 list=set",
                          "xefgSwapChainD3D12TagFrameResource frame=9 type=0 valid=1 base=0,0 size=800x600 state=0 list=set",
                          "xefgSwapChainD3D12TagFrameResource frame=9 type=3 valid=1 base=0,0 size=800x600 state=0 list=set"));
  // The recorded lines do not say which resource was tagged, so the pointers are read from the
  // fake's copies. They are in call order: depth, motion vectors, the image without interface, the
  // interface.
  ASSERT_EQ(libs.tagCount(), 4u);
  EXPECT_EQ(libs.tag(0)->resource, request.depth);
  EXPECT_EQ(libs.tag(1)->resource, request.motionVectors);
  EXPECT_EQ(libs.tag(2)->resource, request.hudless);
  EXPECT_EQ(libs.tag(3)->resource, request.ui);

  // Tags on the open list, constants once it ran; markers 4 and 5 around
  // the present, the present id before it.
  EXPECT_LT(IndexOf("xefgSwapChainD3D12TagFrameResource"), IndexOf("ID3D12GraphicsCommandList::Close"));
  const std::size_t signal = IndexOf("ID3D12CommandQueue::Signal");
  const std::size_t constants = IndexOf("xefgSwapChainTagFrameConstants frame=9");
  const std::size_t start = IndexOf("xellAddMarkerData frame=9 marker=4");
  const std::size_t id = IndexOf("xefgSwapChainSetPresentId 9");
  const std::size_t present = IndexOf("IDXGISwapChain::Present");
  const std::size_t end = IndexOf("xellAddMarkerData frame=9 marker=5");
  const std::size_t status = IndexOf("xefgSwapChainGetLastPresentStatus");
  EXPECT_LT(signal, constants);
  EXPECT_LT(constants, start);
  EXPECT_LT(start, id);
  EXPECT_LT(id, present);
  EXPECT_LT(present, end);
  EXPECT_LT(end, status);
  // Closes the chain of comparisons above. The positions rise strictly, so if the last of them
  // lies within the record, the earlier ones were found too.
  ASSERT_LT(status, fake.calls.size());

  const XefgFrameConstants& c = *libs.lastConstants();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(c.viewMatrix[i], static_cast<float>(i));
    EXPECT_EQ(c.projectionMatrix[i], static_cast<float>(100 + i));
  }
  EXPECT_EQ(c.jitterOffsetX, 0.25f);
  EXPECT_EQ(c.jitterOffsetY, -0.5f);
  EXPECT_EQ(c.motionVectorScaleX, 640.0f);
  EXPECT_EQ(c.motionVectorScaleY, -360.0f);
  EXPECT_EQ(c.resetHistory, 1u);
  EXPECT_EQ(c.frameRenderTime, 16.5f);
  EXPECT_EQ(presenter->Stats().withGenerationInputs, 1u);
}

struct SkipCase {
  const char* name;
  // Alters a complete request or the presenter before the present. The presenter is passed as well
  // because pausing is its state and not the request's.
  std::function<void(PresentRequest&, XefgPresenter&)> change;
  std::vector<std::uint32_t> types;  // the tagged types; empty: no tags, no constants
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class Tagging : public XefgPresenterTest, public ::testing::WithParamInterface<SkipCase> {};

// Depth, motion vectors, both render dimensions and running generation are required together. If
// one is absent, no tag and no constants are sent and the frame is not counted. The images without
// and of the interface are optional: leaving one out drops just its own tag.
TEST_P(Tagging, NeedsDepthMotionARenderSizeAndGeneration) {
  const SkipCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Ready());
  PresentRequest request = FullRequest(3);
  c.change(request, *presenter);
  // Emptied after the change, because pausing makes a library call of its own.
  fake.calls.clear();
  std::uint64_t value = 0;
  ASSERT_EQ(presenter->Present(request, value), PresentResult::Presented);
  std::vector<std::uint32_t> types;
  for (std::size_t i = 0; i < libs.tagCount(); ++i) types.push_back(libs.tag(i)->type);
  EXPECT_EQ(types, c.types);
  const bool tagged = !c.types.empty();
  EXPECT_EQ(fake.Count("xefgSwapChainTagFrameConstants frame=3"), tagged ? 1 : 0);
  EXPECT_EQ(presenter->Stats().withGenerationInputs, tagged ? 1u : 0u);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1) << "the frame is presented either way";
}

// The paused case passes false because SetGenerationPaused takes the wanted state of generation:
// true means on and false means paused.
INSTANTIATE_TEST_SUITE_P(
    Table, Tagging,
    ::testing::Values(
        SkipCase{"everything", [](PresentRequest&, XefgPresenter&) {}, {1, 2, 0, 3}},
        SkipCase{"no_hudless", [](PresentRequest& r, XefgPresenter&) { r.hudless = nullptr; }, {1, 2, 3}},
        SkipCase{"no_ui", [](PresentRequest& r, XefgPresenter&) { r.ui = nullptr; }, {1, 2, 0}},
        SkipCase{"paused", [](PresentRequest&, XefgPresenter& p) { p.SetGenerationPaused(false); }, {}},
        SkipCase{"no_depth", [](PresentRequest& r, XefgPresenter&) { r.depth = nullptr; }, {}},
        SkipCase{"no_motion", [](PresentRequest& r, XefgPresenter&) { r.motionVectors = nullptr; }, {}},
        SkipCase{"zero_width", [](PresentRequest& r, XefgPresenter&) { r.renderWidth = 0; }, {}},
        SkipCase{"zero_height", [](PresentRequest& r, XefgPresenter&) { r.renderHeight = 0; }, {}}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

struct SyncCase {
  const char* name;
  bool vsync;
  bool tearing;
  const char* present;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class SyncIntervals : public XefgPresenterTest, public ::testing::WithParamInterface<SyncCase> {
 protected:
  void SetUp() override {
    fake.tearing = GetParam().tearing;
    XefgPresenterTest::SetUp();
  }
};

// The tearing flag 0x200 may go with interval 0 only, as DXGI refuses it together with v-sync. It
// also needs a swapchain created with tearing, so without v-sync and without tearing the flags
// stay 0.
TEST_P(SyncIntervals, FollowVsyncAndTheSwapchainsTearing) {
  SwapchainConfig config = Config();
  config.vsync = GetParam().vsync;
  ASSERT_NO_FATAL_FAILURE(Ready(config));
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain::Present"), ElementsAre(GetParam().present));
}

INSTANTIATE_TEST_SUITE_P(Table, SyncIntervals,
                         ::testing::Values(SyncCase{"vsync_tearing", true, true, "interval 1 flags 0x0"},
                                           SyncCase{"vsync", true, false, "interval 1 flags 0x0"},
                                           SyncCase{"tearing", false, true, "interval 0 flags 0x200"},
                                           SyncCase{"neither", false, false, "interval 0 flags 0x0"}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

struct ResultCase {
  const char* name;
  // What the fake swapchain returns from Present. The occluded status is a success code in DXGI,
  // so it is counted but brings no warning.
  HRESULT status;
  bool removed;  // the device reports a removal
  PresentResult result;
  bool warns;
  bool dred;  // a lost device is reported with the DRED report first
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class PresentResults : public XefgPresenterTest, public ::testing::WithParamInterface<ResultCase> {};

// The code from Present does not decide alone. E_FAIL is a plain failure on a healthy device, but
// a lost device once the device itself reports a removal. The page-fault address is planted in the
// fake's report in every case, so its absence from the log shows that no report was written.
TEST_P(PresentResults, MapTheDxgiCode) {
  const ResultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Ready());
  fake.dredReport.pageFaultAddress = 0xdead0000;
  fake.swapchain.presentResults = {c.status};
  if (c.removed) fake.caps.removedReason = dxgi::kErrorDeviceHung;
  EXPECT_EQ(PresentFrame(), c.result);
  EXPECT_EQ(log.Contains("d3d12 DRED: page fault at 0xdead0000"), c.dred);
  EXPECT_EQ(presenter->Stats().occluded, c.status == dxgi::kStatusOccluded ? 1u : 0u);
  const std::vector<std::string> lines = LinesWith("Present returned");
  if (c.warns) {
    EXPECT_THAT(lines, ElementsAre(fmt::format("xefg: Present returned {}", HresultText(c.status))));
  } else {
    EXPECT_THAT(lines, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresentResults,
    ::testing::Values(ResultCase{"ok", S_OK, false, PresentResult::Presented, false, false},
                      ResultCase{"occluded", dxgi::kStatusOccluded, false, PresentResult::Occluded, false, false},
                      ResultCase{"removed", dxgi::kErrorDeviceRemoved, false, PresentResult::DeviceLost, true, true},
                      ResultCase{"reset", dxgi::kErrorDeviceReset, false, PresentResult::DeviceLost, true, true},
                      ResultCase{"other", E_FAIL, false, PresentResult::Failed, true, false},
                      ResultCase{"other_on_a_removed_device", E_FAIL, true, PresentResult::DeviceLost, true, true},
                      ResultCase{"invalid_call", dxgi::kErrorInvalidCall, false, PresentResult::Failed, true, false}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(XefgPresenterTest, AtMostEightPresentFailuresAreLogged) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // One scripted result for each of the twelve presents. Eight lines appear, yet the twelfth
  // present still returns Failed: the limit holds back the log and not the result.
  for (int i = 0; i < 12; ++i) fake.swapchain.presentResults.push_back(E_FAIL);
  for (std::uint32_t n = 1; n <= 12; ++n) ASSERT_EQ(PresentFrame(n), PresentResult::Failed);
  EXPECT_EQ(LinesWith("Present returned").size(), 8u);
}

// ------------------------------------------------------------ log budgets

TEST_F(XefgPresenterTest, EveryTagFailingWritesTenLines) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  libs.xefgSet("tag", -14);
  for (std::uint32_t n = 1; n <= 6; ++n) {
    PresentRequest request = FullRequest(n);
    std::uint64_t value = 0;
    ASSERT_EQ(presenter->Present(request, value), PresentResult::Presented);
  }
  const std::vector<std::string> lines = LinesWith("tagging resource");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "xefg: tagging resource 1 failed: incorrect input resources (-14)");
  EXPECT_EQ(lines[3], "xefg: tagging resource 3 failed: incorrect input resources (-14)");
  EXPECT_EQ(fake.Count("xefgSwapChainTagFrameConstants frame=6"), 1) << "failed tags still send the constants";
}

TEST_F(XefgPresenterTest, TaggingAndGenerationLinesShareTwentyLines) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  libs.xefgSet("tag", -14);
  // The results alternate between 3 and 0, so each differs from the one before and would be
  // logged. They begin with 3, because a first result of 0 counts as unchanged.
  for (std::uint32_t n = 1; n <= 30; ++n) libs.queueStatus(2, n % 2 == 0 ? 0 : 3, 1);
  for (std::uint32_t n = 1; n <= 30; ++n) {
    PresentRequest request = FullRequest(n);
    std::uint64_t value = 0;
    ASSERT_EQ(presenter->Present(request, value), PresentResult::Presented);
  }
  const std::size_t tags = LinesWith("tagging resource").size();
  const std::size_t results = LinesWith("generation result").size();
  // Present 1 and 2 write four tag lines and a result line each; tags stop
  // once the budget passed 9, results once it passed 19.
  EXPECT_EQ(tags, 8u);
  // The first two presents bring the shared count to 10, eight tag lines and two result lines.
  // Presents 3 to 12 then add one result line each up to 20, which makes 2 + 10 = 12, and the
  // presents after that write nothing.
  EXPECT_EQ(results, 12u);
  EXPECT_EQ(tags + results, 20u);
}

// The scripted results are 0, 3, 3, 0. The first equals the starting state and the third repeats
// the second, so frames 2 and 4 are the ones reported. A different frame count alone, as at frame
// 3, brings no line.
TEST_F(XefgPresenterTest, OnlyAChangedGenerationResultIsLogged) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  libs.queueStatus(1, 0, 1);
  libs.queueStatus(1, 3, 1);
  libs.queueStatus(2, 3, 1);
  libs.queueStatus(3, 0, 0);
  for (std::uint32_t n = 1; n <= 4; ++n) ASSERT_EQ(PresentFrame(n), PresentResult::Presented);
  EXPECT_THAT(LinesWith("generation result"),
              ElementsAre("xefg: generation result warning: too few frames (3) (frame 2, 1 frame queued, generation on)",
                          "xefg: generation result success (0) (frame 4, 3 frames queued, generation off)"));
}

// The status is read after the present, so its failure cannot alter the present's result. The
// fields it would have filled are left out of the statistics and of the log.
TEST_F(XefgPresenterTest, AFailedStatusReadCountsNothing) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  libs.xefgSet("status", -8);
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  EXPECT_EQ(presenter->Stats().renderedPresented, 0u);
  EXPECT_EQ(presenter->Stats().framesShown, 0u);
  EXPECT_THAT(LinesWith("generation result"), IsEmpty());
}

// ------------------------------------------------------------ statistics

TEST_F(XefgPresenterTest, StatisticsAreWrittenAfterFiveSeconds) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  libs.queueStatus(2, 0, 1);
  libs.queueStatus(1, 0, 1);
  libs.queueStatus(3, 0, 1);
  libs.queueStatus(2, 0, 1);
  ASSERT_EQ(PresentFrame(1), PresentResult::Presented);
  PresentRequest request = FullRequest(2);
  std::uint64_t value = 0;
  ASSERT_EQ(presenter->Present(request, value), PresentResult::Presented);
  fake.nowMs += 5000;
  fake.swapchain.presentResults = {dxgi::kStatusOccluded};
  ASSERT_EQ(PresentFrame(3), PresentResult::Occluded);
  EXPECT_THAT(LinesWith("last 5 s"), IsEmpty()) << "exactly 5 s is not more than 5 s";
  EXPECT_EQ(presenter->Stats().renderedPresented, 3u);
  EXPECT_EQ(presenter->Stats().framesShown, 6u);
  EXPECT_EQ(presenter->Stats().withGeneratedFrame, 2u);

  // One millisecond takes the window past the limit. The line then covers 5.001 s: 4 / 5.001
  // rounds to 0.8 fps rendered and 8 / 5.001 to 1.6 fps shown. The present that triggers the line
  // is still counted in it, so the new window begins at 0.
  fake.nowMs += 1;
  ASSERT_EQ(PresentFrame(4), PresentResult::Presented);
  EXPECT_THAT(LinesWith("last 5 s"),
              ElementsAre("xefg: last 5 s: 4 rendered frames presented, 8 frames shown (2.00 per rendered frame, 3 "
                          "with a generated frame); 0.8 fps rendered, 1.6 fps shown; 1 with generation inputs, 1 "
                          "occluded"));
  EXPECT_EQ(presenter->Stats().renderedPresented, 0u);
  EXPECT_EQ(presenter->Stats().occluded, 0u);
  EXPECT_EQ(presenter->Stats().startNs, fake.nowMs * 1'000'000);
}

// Two windows that allow no useful line: the first has time but no frames, the second frames but
// no time, where a rate would mean a division by zero. Both are closed silently, and start time
// and counts begin anew.
TEST_F(XefgPresenterTest, AnEmptyWindowWritesNothingButRestarts) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  fake.nowMs += 3000;
  presenter->LogStats("asked");
  EXPECT_THAT(LinesWith("asked"), IsEmpty());
  EXPECT_EQ(presenter->Stats().startNs, fake.nowMs * 1'000'000);
  // Frames at the very start of a window: no time has passed, nothing is written.
  ASSERT_EQ(PresentFrame(1), PresentResult::Presented);
  presenter->LogStats("asked");
  EXPECT_THAT(LinesWith("asked"), IsEmpty());
  EXPECT_EQ(presenter->Stats().renderedPresented, 0u) << "the counts return to 0 in every case";
}

// DXGI gives a running total, so the line can show just the difference from the last read that
// worked. The first window has nothing to compare with and gives +3 to the second. The third read
// fails and leaves the old total standing, so the fourth window shows 1 + 4 = 5 presents.
TEST_F(XefgPresenterTest, TheDxgiPresentCountFollowsFromTheSecondRead) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // An assertion inside the lambda leaves the lambda only, so each use is wrapped to end the test
  // too. The clock moves before LogStats because a window without length writes no line.
  const auto window = [&](std::uint32_t presents) {
    for (std::uint32_t n = 0; n < presents; ++n) ASSERT_EQ(PresentFrame(n), PresentResult::Presented);
    fake.nowMs += 1000;
    presenter->LogStats("window");
  };
  ASSERT_NO_FATAL_FAILURE(window(2));
  ASSERT_NO_FATAL_FAILURE(window(3));
  fake.FailCall("IDXGISwapChain::GetFrameStatistics", dxgi::kErrorInvalidCall, 0, 1);
  ASSERT_NO_FATAL_FAILURE(window(1));
  ASSERT_NO_FATAL_FAILURE(window(4));
  const std::vector<std::string> lines = LinesWith("xefg: window:");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].find("DXGI present count"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("fps shown, DXGI present count +3;"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].find("DXGI present count"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("fps shown, DXGI present count +5;"), std::string::npos) << lines[3];
}

// ------------------------------------------------------------ pausing and latency

TEST_F(XefgPresenterTest, PausingChangesTheLibraryOnlyOnAChange) {
  presenter->SetGenerationPaused(true);
  EXPECT_TRUE(fake.calls.empty()) << "no context yet";

  ASSERT_NO_FATAL_FAILURE(Ready());
  presenter->SetGenerationPaused(true);
  EXPECT_THAT(LibraryCalls(), IsEmpty()) << "already on";
  presenter->SetGenerationPaused(false);
  EXPECT_THAT(LibraryCalls(), ElementsAre("xefgSwapChainSetEnabled 0"));
  EXPECT_FALSE(presenter->GenerationEnabled());
  EXPECT_THAT(log.Lines("info"), Contains("xefg: frame generation paused (menu)"));

  libs.xefgSet("enable", -9);
  presenter->SetGenerationPaused(true);
  EXPECT_FALSE(presenter->GenerationEnabled()) << "a refused change keeps the flag";
  EXPECT_THAT(log.Lines("warn"), Contains("xefg: enabling frame generation failed: operation in progress (-9)"));
  // Generation has to be running again before a refused pause can be tried, so the fake accepts
  // one change in between. With the flag still off, the last call would be no change and would not
  // reach the library.
  libs.xefgSet("enable", 0);
  presenter->SetGenerationPaused(true);
  libs.xefgSet("enable", -6);
  presenter->SetGenerationPaused(false);
  EXPECT_TRUE(presenter->GenerationEnabled());
  EXPECT_THAT(log.Lines("warn"), Contains("xefg: pausing frame generation failed: device error (-6)"));
}

// XeLL is called only while its context exists, so before Configure and after Destroy the calls
// end quietly, even with the libraries loaded. The markers are translated and not passed on one by
// one: the four marker calls make five lines, and none of them carries the number 7.
TEST_F(XefgPresenterTest, LatencyCallsReachXellOnlyWithAContext) {
  presenter->LatencySleep(4);
  presenter->LatencyMarker(0, 4);
  EXPECT_TRUE(fake.calls.empty());

  ASSERT_NO_FATAL_FAILURE(Ready());
  presenter->LatencySleep(5);
  presenter->LatencyMarker(0, 5);
  presenter->LatencyMarker(1, 5);
  presenter->LatencyMarker(2, 5);
  presenter->LatencyMarker(7, 5);
  EXPECT_THAT(LibraryCalls(), ElementsAre("xellSleep frame=5", "xellAddMarkerData frame=5 marker=0",
                                          "xellAddMarkerData frame=5 marker=1", "xellAddMarkerData frame=5 marker=2",
                                          "xellAddMarkerData frame=5 marker=3", "xellAddMarkerData frame=5 marker=3"));
  presenter->Destroy();
  fake.calls.clear();
  presenter->LatencySleep(6);
  presenter->LatencyMarker(1, 6);
  EXPECT_THAT(LibraryCalls(), IsEmpty());
}

// ------------------------------------------------------------ Destroy

TEST_F(XefgPresenterTest, DestroyWithoutTheLibrariesDoesNothing) {
  presenter->Destroy();
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_FALSE(presenter->HasSwapchain());
}

// A failing destroy call must not stop the cleanup. The library returns -8, which costs a warning,
// and the XeLL context and the swapchain are released all the same. XeSS-FG goes first because it
// was given the XeLL context and must not outlive it.
TEST_F(XefgPresenterTest, DestroyReleasesContextsAndSwapchainButKeepsFenceRingAndLibraries) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(PresentFrame(1), PresentResult::Presented);
  // The closing statistics line needs a window with both a frame and some time. The present
  // supplies the one and this second the other.
  fake.nowMs += 1000;
  ID3D12Fence* fence = presenter->PresentFence();
  libs.xefgSet("destroy", -8);
  fake.calls.clear();
  presenter->Destroy();

  EXPECT_GT(fake.Count("ID3D12CommandQueue::Signal"), 0) << "the idle wait";
  EXPECT_THAT(LinesWith(": destroyed:"), ::testing::SizeIs(1));
  EXPECT_THAT(LibraryCalls(), ElementsAre("xefgSwapChainDestroy", "xellDestroyContext"));
  EXPECT_THAT(log.Lines("warn"), Contains("xefg: context destruction returned invalid context (-8)"));
  EXPECT_EQ(fake.swapchains.live, nullptr);
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_FALSE(presenter->HasXefgContext());
  EXPECT_FALSE(presenter->HasXellContext());
  EXPECT_FALSE(presenter->GenerationEnabled());
  EXPECT_EQ(presenter->PresentFence(), fence);
  EXPECT_EQ(presenter->Ring().size(), 4u);
  EXPECT_NE(presenter->Api(), nullptr);

  // The record is empty from here on, so the counts below cover the second Destroy and the new
  // Configure together. Zero fences, lists and version reads show that the kept objects were used
  // again.
  fake.calls.clear();
  presenter->Destroy();
  EXPECT_TRUE(fake.calls.empty()) << "a second Destroy has nothing to do";
  libs.xefgSet("destroy", 0);
  Configure();
  EXPECT_EQ(fake.Count("ID3D12Device::CreateFence"), 0);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandList"), 0);
  EXPECT_EQ(fake.Count("xefgSwapChainGetVersion"), 0) << "the libraries stay loaded";
}

}  // namespace
}  // namespace hv::d3d12
