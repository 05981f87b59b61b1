/*
 * Plain functions with the runtime's call signatures take the place of Streamline's exports: the
 * sl ones note their call in the current FakeRuntime and answer its scripted result. Seams() is
 * the wrapper's way in. Its probe, file check and module load answer from the fake's fields, while
 * Export and FeatureFunction hand the functions out by name as untyped pointers. The functions
 * have no context argument, so they find their fake through CurrentFake(), which must be set
 * before the first export is called and stay set until the last.
 */
#include "upscale/streamline/fake_runtime.h"

#include <algorithm>
#include <cstring>

namespace hv::test {

using namespace hv::streamline;

// Returns a reference to the pointer itself, so a fixture installs or removes its fake by
// assigning to the call's result.
FakeRuntime*& CurrentFake() {
  static FakeRuntime* fake = nullptr;
  return fake;
}

namespace {

// Precondition for the exports that record: CurrentFake() is set. The pointer is dereferenced
// without a check.
FakeRuntime& F() { return *CurrentFake(); }

// The address of a static int serves as an opaque token. Every frame gets the same one, so a test
// can tell a token from null but not one frame's token from another's.
RuntimeFrameToken* TheToken() {
  static int token = 0;
  return reinterpret_cast<RuntimeFrameToken*>(&token);
}

// Copies what the preferences point at, since the tests read it after Load has returned and the
// caller's arrays may be gone. Null strings are recorded as empty ones.
Result Init(const Preferences* p, std::uint64_t sdk) {
  F().calls.push_back("slInit");
  F().logLevel = p->logLevel;
  F().flags = p->flags;
  F().sdkVersion = sdk;
  F().pluginPaths.assign(p->pluginPaths, p->pluginPaths + p->pluginPathCount);
  F().logsAndData = p->logsAndData != nullptr ? p->logsAndData : L"";
  F().features.assign(p->features, p->features + p->featureCount);
  F().renderApi = p->renderApi;
  F().engineVersion = p->engineVersion != nullptr ? p->engineVersion : "";
  return F().initResult;
}
Result Shut() {
  F().calls.push_back("slShutdown");
  return F().shutdownResult;
}
// A feature without an entry in support answers 0, so a test scripts just the refusals.
// supportAsked[i] and adapters[i] belong to the same query.
Result IsSupported(Feature feature, const AdapterInfo* adapter) {
  F().calls.push_back("slIsFeatureSupported");
  F().supportAsked.push_back(feature);
  F().adapters.push_back(*adapter);
  const auto found = F().support.find(feature);
  return found == F().support.end() ? 0 : found->second;
}
// The flag is written with a failing result too, which lets a test see that the wrapper does not
// pass it on then.
Result IsLoaded(Feature, bool* loaded) {
  F().calls.push_back("slIsFeatureLoaded");
  *loaded = F().isLoadedAnswer;
  return F().isLoadedResult;
}
Result SetLoaded(Feature feature, bool on) {
  F().calls.push_back("slSetFeatureLoaded");
  F().setLoaded.emplace_back(feature, on);
  return F().setLoadedResult;
}
// The inputs share a header whose kind tells which record to cast to. Tags are copied with the
// resource they point at, so here, unlike in SetTag, a tag's resource must not be null.
Result EvaluateFeature(Feature feature, const RuntimeFrameToken* token, const RecordHeader** inputs,
                       std::uint32_t count, void* commandBuffer) {
  F().calls.push_back("slEvaluateFeature");
  FakeRuntime::Evaluation e;
  e.feature = feature;
  e.token = token;
  e.commandBuffer = commandBuffer;
  for (std::uint32_t i = 0; i < count; ++i) {
    e.kinds.push_back(inputs[i]->kind);
    // Just a handle in first place sets e.viewport. One further down shows up in kinds alone and
    // leaves 0xFFFFFFFF.
    if (inputs[i]->kind == RecordKind::kViewportHandle && i == 0) {
      e.viewport = reinterpret_cast<const ViewportHandle*>(inputs[i])->value;
    }
    if (inputs[i]->kind == RecordKind::kResourceTag) {
      const auto* tag = reinterpret_cast<const ResourceTag*>(inputs[i]);
      e.tags.push_back(*tag);
      e.resources.push_back(*tag->resource);
    }
  }
  F().evaluations.push_back(std::move(e));
  return F().evaluateResult;
}
// A copied tag still points at the caller's resource, so the resources are copied beside it:
// tagResources[n][i] belongs to tags[n][i].
Result SetTag(const RuntimeFrameToken*, const ViewportHandle*, const ResourceTag* tags, std::uint32_t count, void*) {
  F().calls.push_back("slSetTagForFrame");
  F().tags.emplace_back(tags, tags + count);
  std::vector<Resource> resources;
  // An untag carries no resource: recorded as an empty one.
  for (std::uint32_t i = 0; i < count; ++i) resources.push_back(tags[i].resource ? *tags[i].resource : Resource{});
  F().tagResources.push_back(resources);
  return F().tagResult;
}
Result Requirements(Feature, FeatureRequirements* r) {
  F().calls.push_back("slGetFeatureRequirements");
  r->flags = F().requirementsFlags;
  return F().requirementsResult;
}
Result SetConstantsFn(const Constants* c, const RuntimeFrameToken*, const ViewportHandle*) {
  F().calls.push_back("slSetConstants");
  F().constants.push_back(*c);
  return F().constantsResult;
}
Result ReflexSetOptions(const ReflexOptions* o) {
  F().calls.push_back("slReflexSetOptions");
  F().reflex.push_back(*o);
  return F().reflexResult;
}
Result ReflexSleep(const RuntimeFrameToken*) {
  F().calls.push_back("slReflexSleep");
  ++F().sleeps;
  return 0;
}
Result PclSetMarker(std::uint32_t marker, const RuntimeFrameToken*) {
  F().calls.push_back("slPCLSetMarker");
  F().markers.push_back(marker);
  return 0;
}
// With options given, the caller's record stays as it was, though the query is counted.
Result DlssgGetState(const ViewportHandle*, DlssgStateRecord* state, const DlssgOptions* options) {
  F().calls.push_back("slDLSSGGetState");
  ++F().stateQueries;
  if (options == nullptr) *state = F().state;
  return F().stateResult;
}
Result DlssgSetOptions(const ViewportHandle*, const DlssgOptions* options) {
  F().calls.push_back("slDLSSGSetOptions");
  F().dlssgOptions.push_back(*options);
  return F().optionsResult;
}
// The two instances are different functions that record their own Table, so a test can tell
// whether a call went through a pointer fetched under tableId 1 or another value.
template <int Table>
Result DlssSetOptions(const ViewportHandle* viewport, const DlssOptions* options) {
  F().calls.push_back("slDLSSSetOptions");
  F().dlssOptions.push_back(*options);
  F().dlssOptionsTables.push_back(Table);
  F().dlssOptionsViewports.push_back(viewport->value);
  return F().dlssSetResult;
}
Result DlssGetOptimalSettings(const DlssOptions* options, DlssOptimalSettings* settings) {
  F().calls.push_back("slDLSSGetOptimalSettings");
  F().optimalAsked.push_back(*options);
  *settings = F().optimal;
  return F().optimalResult;
}
Result DlssdSetOptions(const ViewportHandle* viewport, const DlssdOptions* options) {
  F().calls.push_back("slDLSSDSetOptions");
  F().dlssdOptions.push_back(*options);
  F().dlssdOptionsViewports.push_back(viewport->value);
  return F().dlssdSetResult;
}
// Failures are tried from the widest to the narrowest: fetchResult for any name, then the name's
// own result, then success without a function. The first two leave *function untouched. An unknown
// name also ends as 0 with a null function.
Result FeatureFunction(Feature, const char* name, void** function) {
  F().calls.push_back(std::string("slGetFeatureFunction ") + name);
  if (F().fetchResult != 0) return F().fetchResult;
  const std::string n(name);
  // An entry of 0 is no failure and falls through to the lookup below.
  if (const auto found = F().fetchResults.find(n); found != F().fetchResults.end() && found->second != 0) {
    return found->second;
  }
  *function = nullptr;
  if (F().missingFunctions.count(n) != 0) return 0;
  if (n == "slReflexSetOptions") *function = reinterpret_cast<void*>(&ReflexSetOptions);
  if (n == "slReflexSleep") *function = reinterpret_cast<void*>(&ReflexSleep);
  if (n == "slPCLSetMarker") *function = reinterpret_cast<void*>(&PclSetMarker);
  if (n == "slDLSSGGetState") *function = reinterpret_cast<void*>(&DlssgGetState);
  if (n == "slDLSSGSetOptions") *function = reinterpret_cast<void*>(&DlssgSetOptions);
  if (n == "slDLSSSetOptions") {
    *function = F().tableId == 1 ? reinterpret_cast<void*>(&DlssSetOptions<1>)
                                 : reinterpret_cast<void*>(&DlssSetOptions<2>);
  }
  if (n == "slDLSSGetOptimalSettings") *function = reinterpret_cast<void*>(&DlssGetOptimalSettings);
  if (n == "slDLSSDSetOptions") *function = reinterpret_cast<void*>(&DlssdSetOptions);
  return 0;
}
// The token is written whatever the result, so tokenResult = 2 still comes with a non-null token
// and shows whether the wrapper goes by the result.
Result NewToken(RuntimeFrameToken** token, const std::uint32_t* frameIndex) {
  F().calls.push_back(frameIndex == nullptr ? "slGetNewFrameToken" : "slGetNewFrameToken with index");
  *token = F().tokenNull ? nullptr : TheToken();
  return F().tokenResult;
}
Result Free(Feature feature, const ViewportHandle*) {
  F().calls.push_back("slFreeResources");
  F().freed.push_back(feature);
  return 0;
}
Result SetDevice(void* device) {
  F().calls.push_back("slSetD3DDevice");
  F().device = device;
  return F().setDeviceResult;
}
Result Upgrade(void**) {
  F().calls.push_back("slUpgradeInterface");
  return F().upgradeResult;
}
// Gives GetProc a non-null address to answer for any name.
void NoProc() {}
void (*GetProc(VkInstance_T*, const char*))() { return &NoProc; }

// A name listed in missingExports and one the table does not know both answer null.
void* Export(const char* name) {
  const std::string n(name);
  if (F().missingExports.count(n) != 0) return nullptr;
  const std::map<std::string, void*> table{
      {"slInit", reinterpret_cast<void*>(&Init)},
      {"slShutdown", reinterpret_cast<void*>(&Shut)},
      {"slIsFeatureSupported", reinterpret_cast<void*>(&IsSupported)},
      {"slIsFeatureLoaded", reinterpret_cast<void*>(&IsLoaded)},
      {"slSetFeatureLoaded", reinterpret_cast<void*>(&SetLoaded)},
      {"slEvaluateFeature", reinterpret_cast<void*>(&EvaluateFeature)},
      {"slSetTagForFrame", reinterpret_cast<void*>(&SetTag)},
      {"slGetFeatureRequirements", reinterpret_cast<void*>(&Requirements)},
      {"slSetConstants", reinterpret_cast<void*>(&SetConstantsFn)},
      {"slGetFeatureFunction", reinterpret_cast<void*>(&FeatureFunction)},
      {"slGetNewFrameToken", reinterpret_cast<void*>(&NewToken)},
      {"slFreeResources", reinterpret_cast<void*>(&Free)},
      {"slSetD3DDevice", reinterpret_cast<void*>(&SetDevice)},
      {"slUpgradeInterface", reinterpret_cast<void*>(&Upgrade)},
      {"vkGetInstanceProcAddr", reinterpret_cast<void*>(&GetProc)},
  };
  const auto found = table.find(n);
  return found == table.end() ? nullptr : found->second;
}

}  // namespace

// The lambdas hold this, so the fake must outlive the wrapper's use of the seams. programFolder is
// a copy: change folder before this call, not after.
streamline::RuntimeSeams FakeRuntime::Seams() {
  RuntimeSeams seams;
  seams.programFolder = folder;
  seams.exists = [this](const std::filesystem::path& path) {
    ++probes;
    return path.parent_path() == folder && files.count(path.filename().string()) != 0;
  };
  // out is filled on success only; a refused file leaves the caller's CheckedFile as it was.
  seams.verify = [this](const std::filesystem::path& file, CheckedFile& out) {
    ++verifications;
    if (verifies) out = CheckedFile(file);
    return verifies;
  };
  seams.loadModule = [this](const CheckedFile&) {
    ++moduleLoads;
    return loads;
  };
  seams.findExport = [this](const char* name) {
    ++lookups;
    return Export(name);
  };
  return seams;
}

// Matches the whole recorded text. A fetch is counted as "slGetFeatureFunction slReflexSleep", not
// by the export's name alone.
int FakeRuntime::CallCount(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

}  // namespace hv::test
