/*
 * Turns implicit-layer manifests into ImplicitLayer records, works out from them which environment
 * variables to set, and sets them. Discovery goes from ImplicitLayerSearchFolders through the
 * folder and file readers to ParseLayerManifest, and the readers append to one vector owned by the
 * caller. Planning and evaluation read variables through an EnvLookup and change nothing, so they
 * also work on a made-up environment; only ApplyImplicitLayerPolicy writes to the real one.
 * LogImplicitLayers evaluates against the environment at the time of its call, so it shows the
 * effect of the policy only after the policy has run.
 */
#include "gpu/vk/layer_policy.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "core/json.h"
#include "core/log.h"
#include "platform/files.h"

namespace hv::vk {
namespace {

constexpr const char* kRtssReason = "RTSS's layer crashed 1.0.1 between vkCreateDevice and the first pipeline";
constexpr const char* kLoaderFilter = "VK_LOADER_LAYERS_DISABLE";

const char* ProcessEnv(const char* name) { return std::getenv(name); }

// The lookup to use: an empty function stands for the process environment.
const char* Lookup(const EnvLookup& lookup, const char* name) {
  // An empty std::function must not be called (it would throw std::bad_function_call), so it is
  // tested first.
  return lookup ? lookup(name) : ProcessEnv(name);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change, whatever the locale; the bytes of other UTF-8 characters pass
    // through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Split at every ",", each piece trimmed, empty pieces dropped.
std::vector<std::string> CommaList(std::string_view text) {
  // " a, ,b," gives "a" and "b": the blank piece and the one after the last comma are dropped.
  std::vector<std::string> items;
  while (true) {
    const std::size_t comma = text.find(',');
    // For the last piece `comma` is npos, and substr then takes everything that is left.
    const std::string_view piece = Trim(text.substr(0, comma));
    if (!piece.empty()) items.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  // An empty part would be found in every name and so select every layer; here it selects none.
  if (part.empty()) return false;
  return Lower(text).find(Lower(part)) != std::string::npos;
}

// First member of an object value: its key and, when a string, its value.
void FirstMember(const json::Value* value, std::string& variable, std::string& expected) {
  variable.clear();
  expected.clear();
  if (value == nullptr || value->kind != json::Kind::Object || value->object.empty()) return;
  const auto& [key, member] = value->object.front();
  variable = key;
  // A value that is not a string still leaves the variable name set, with an empty expected value.
  // The planner then sets a disable variable to "1"; for an enable variable only an empty setting
  // matches.
  if (member.kind == json::Kind::String) expected = member.string;
}

void AppendLayer(const json::Value& object, const std::string& manifestPath, std::vector<ImplicitLayer>& out) {
  if (object.kind != json::Kind::Object) return;
  const json::Value* name = object.Find("name");
  // Skipping unnamed entries is what keeps the rule that a layer's name is never empty; the other
  // entries of the same manifest are still taken.
  if (name == nullptr || name->kind != json::Kind::String || name->string.empty()) return;
  ImplicitLayer layer;
  layer.name = name->string;
  layer.manifestPath = manifestPath;
  layer.libraryPath = object.String("library_path", "");
  FirstMember(object.Find("disable_environment"), layer.disableVariable, layer.disableValue);
  FirstMember(object.Find("enable_environment"), layer.enableVariable, layer.enableValue);
  out.push_back(std::move(layer));
}

void AddFolder(std::vector<std::filesystem::path>& folders, const std::filesystem::path& base) {
  if (base.empty() || !base.is_absolute()) return;  // the loader ignores relative XDG entries
  // Normalising makes "/usr/./share" and "/usr/share" the same folder, so its manifests are read
  // once. It works on the text alone: two paths that meet through a symbolic link stay separate.
  const std::filesystem::path folder = (base / "vulkan" / "implicit_layer.d").lexically_normal();
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

// Each ":"-separated element of a search-path variable, or the default.
void AddFolders(std::vector<std::filesystem::path>& folders, const char* value, std::string_view fallback) {
  // The fallback replaces an unset or empty variable only. A value such as ":" counts as set and
  // adds no folder.
  std::string_view list = (value != nullptr && value[0] != '\0') ? std::string_view(value) : fallback;
  while (true) {
    const std::size_t colon = list.find(':');
    const std::string_view element = list.substr(0, colon);
    if (!element.empty()) AddFolder(folders, std::filesystem::path(std::string(element)));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
}

// The comparison is case-sensitive, and a file named just ".json" has no extension in
// std::filesystem terms, so neither "a.JSON" nor ".json" is taken.
bool HasJsonExtension(const std::filesystem::path& path) { return path.extension() == ".json"; }

bool IsDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) && !ec;
}

}  // namespace

ImplicitLayerFolders ImplicitLayerSearchFolders(const EnvLookup& lookup) {
  ImplicitLayerFolders folders;
  AddFolders(folders.system, Lookup(lookup, "XDG_CONFIG_DIRS"), "/etc/xdg");
  AddFolder(folders.system, "/etc");
  AddFolders(folders.system, Lookup(lookup, "XDG_DATA_DIRS"), "/usr/local/share:/usr/share");

  const char* home = Lookup(lookup, "HOME");
  const std::filesystem::path homePath = (home != nullptr && home[0] != '\0') ? home : "";
  const char* configHome = Lookup(lookup, "XDG_CONFIG_HOME");
  // HOME is used only when the XDG variable is unset or empty. A relative XDG value is dropped by
  // AddFolder and not replaced by the HOME folder.
  if (configHome != nullptr && configHome[0] != '\0') {
    AddFolder(folders.user, configHome);
  } else if (!homePath.empty()) {
    AddFolder(folders.user, homePath / ".config");
  }
  const char* dataHome = Lookup(lookup, "XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] != '\0') {
    AddFolder(folders.user, dataHome);
  } else if (!homePath.empty()) {
    AddFolder(folders.user, homePath / ".local" / "share");
  }
  // A folder that is both (HOME under /usr/share, say) counts as a system one.
  std::erase_if(folders.user, [&](const std::filesystem::path& p) {
    return std::find(folders.system.begin(), folders.system.end(), p) != folders.system.end();
  });
  return folders;
}

void ReadLayerManifestFolder(const std::filesystem::path& folder, const std::string& source,
                             std::vector<ImplicitLayer>& out) {
  std::error_code ec;
  // With an error code the constructor does not throw, so a missing or unreadable folder simply
  // ends the call below.
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<std::filesystem::path> manifests;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (HasJsonExtension(it->path())) manifests.push_back(it->path());
  }
  // A listing that failed half-way keeps what it found.
  std::sort(manifests.begin(), manifests.end());
  for (const auto& path : manifests) ReadLayerManifestFile(path, source, false, out);
}

void ReadAddedLayerPath(std::string_view value, std::vector<ImplicitLayer>& out) {
  const std::string source = "VK_ADD_IMPLICIT_LAYER_PATH";
  while (!value.empty()) {
    const std::size_t colon = value.find(':');
    const std::string_view element = value.substr(0, colon);
    if (!element.empty()) {
      const std::filesystem::path path{std::string(element)};
      // The folder test comes before the extension test, so a folder named "x.json" is listed
      // instead of being read as a manifest. A path that cannot be inspected counts as no folder.
      if (IsDirectory(path)) {
        std::error_code ec;
        std::filesystem::directory_iterator it(path, ec);
        // An error while stepping ends this folder's listing.
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
          if (HasJsonExtension(it->path())) ReadLayerManifestFile(it->path(), source, false, out);
        }
      } else if (HasJsonExtension(path)) {
        ReadLayerManifestFile(path, source, false, out);
      }
    }
    if (colon == std::string_view::npos) break;
    value.remove_prefix(colon + 1);
  }
}

std::vector<ImplicitLayer> FindImplicitLayers() {
  // Layers stay in the order found and are not merged by name: one described by two manifests
  // appears twice, each time with its own manifest path and source.
  std::vector<ImplicitLayer> layers;
  const ImplicitLayerFolders folders = ImplicitLayerSearchFolders(nullptr);
  for (const auto& folder : folders.system) ReadLayerManifestFolder(folder, "system", layers);
  for (const auto& folder : folders.user) ReadLayerManifestFolder(folder, "user", layers);
  if (const char* added = ProcessEnv("VK_ADD_IMPLICIT_LAYER_PATH"); added != nullptr && added[0] != '\0') {
    ReadAddedLayerPath(added, layers);
  }
  return layers;
}

void ReadLayerManifestFile(const std::filesystem::path& path, const std::string& source, bool offInRegistry,
                           std::vector<ImplicitLayer>& out) {
  // A folder named like a manifest opens but does not read: it is skipped
  // like any other file that cannot be read.
  const std::optional<std::string> text = ReadWholeFileText(path);
  if (!text) {
    LogInfo("vulkan: implicit layer manifest {} ({}) cannot be read", path, source);
    return;
  }
  // `out` may already hold layers of earlier manifests. Remembering its size lets the loop below
  // stamp source and flag on this file's layers only, as the parser does not know them.
  const std::size_t first = out.size();
  std::string error;
  if (!ParseLayerManifest(*text, PathUtf8(path), out, &error)) {
    LogInfo("vulkan: implicit layer manifest {} ({}) not understood: {}", path, source, error);
    return;
  }
  for (std::size_t i = first; i < out.size(); ++i) {
    out[i].source = source;
    out[i].offInRegistry = offInRegistry;
  }
}

bool ParseLayerManifest(std::string_view text, const std::string& manifestPath, std::vector<ImplicitLayer>& out,
                        std::string* error) {
  json::Value root;
  std::string reason;
  if (!json::Parse(text, root, &reason)) {
    if (error) *error = reason.empty() ? "not JSON" : reason;
    return false;
  }
  if (root.kind != json::Kind::Object) {
    if (error) *error = "not a JSON object";
    return false;
  }
  const std::size_t first = out.size();
  // A manifest may describe one layer under "layer", several under "layers", or both; all go
  // through AppendLayer, the single one first.
  if (const json::Value* layer = root.Find("layer")) AppendLayer(*layer, manifestPath, out);
  if (const json::Value* layers = root.Find("layers"); layers && layers->kind == json::Kind::Array) {
    for (const json::Value& item : layers->array) AppendLayer(item, manifestPath, out);
  }
  // The comparison is with the size at entry, not with zero, because the caller's vector may hold
  // other manifests' layers. Each false return leaves that vector as it was.
  if (out.size() == first) {
    if (error) *error = "no named layer";
    return false;
  }
  return true;
}

bool LoaderFilterMatches(std::string_view entry, std::string_view layerName, bool implicit) {
  const std::string e = Lower(Trim(entry));
  const std::string name = Lower(layerName);
  if (e == "~all~") return true;
  if (e == "~implicit~") return implicit;
  if (e == "~explicit~") return !implicit;
  const bool starts = !e.empty() && e.front() == '*';
  const bool ends = !e.empty() && e.back() == '*';
  // The size test keeps a lone "*" out of this branch, where one character would serve as both
  // stars. It goes to the next branch with an empty rest, which ends every name, so it matches all
  // layers.
  if (starts && ends && e.size() >= 2) {
    const std::string middle = e.substr(1, e.size() - 2);
    return name.find(middle) != std::string::npos;
  }
  if (starts) {
    const std::string rest = e.substr(1);
    // "*_rtss" matches names that end in "_rtss". The length test must come first, since the start
    // position would wrap around for a name shorter than the rest.
    return name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0;
  }
  if (ends) {
    const std::string rest = e.substr(0, e.size() - 1);
    // No length test is needed here: compare clips to a shorter name, which then differs from the
    // rest.
    return name.compare(0, rest.size(), rest) == 0;
  }
  return e == name;
}

ImplicitLayerState EvaluateImplicitLayer(const ImplicitLayer& layer, const EnvLookup& lookup) {
  // The order of the checks decides which state is reported when several apply, and every reason
  // to be off is tested before the enable variable. A layer whose enable variable matches is
  // therefore still off when its disable variable is set.
  if (layer.offInRegistry) return ImplicitLayerState::OffInRegistry;
  // Being set is enough: the value is not compared with disableValue, and an empty value disables
  // too.
  if (!layer.disableVariable.empty() && Lookup(lookup, layer.disableVariable.c_str()) != nullptr) {
    return ImplicitLayerState::DisabledByEnvironment;
  }
  if (const char* filter = Lookup(lookup, kLoaderFilter)) {
    for (const std::string& entry : CommaList(filter)) {
      if (LoaderFilterMatches(entry, layer.name, true)) return ImplicitLayerState::DisabledByLoaderFilter;
    }
  }
  if (layer.enableVariable.empty()) return ImplicitLayerState::Active;
  const char* enabled = Lookup(lookup, layer.enableVariable.c_str());
  // The enable variable, unlike the disable one, must hold exactly the manifest's value: if that
  // asks for "1", then "true" leaves the layer not enabled.
  if (enabled != nullptr && layer.enableValue == enabled) return ImplicitLayerState::Active;
  return ImplicitLayerState::NotEnabled;
}

const char* ImplicitLayerStateName(ImplicitLayerState state) {
  switch (state) {
    case ImplicitLayerState::Active: return "active";
    case ImplicitLayerState::OffInRegistry: return "off in the registry";
    case ImplicitLayerState::NotEnabled: return "not enabled (its enable_environment is unset)";
    case ImplicitLayerState::DisabledByEnvironment: return "disabled by its disable_environment";
    case ImplicitLayerState::DisabledByLoaderFilter: return "disabled by VK_LOADER_LAYERS_DISABLE";
  }
  return "?";
}

// Collects changes in two ways: addChange records single disable variables, while addPattern
// extends a copy of the loader filter, which becomes one change at the end. With no filter set,
// HV_ALLOW_RTSS unset and HV_VK_DISABLE_LAYERS "foo, bar", the filter ends as
// "*RTSS*,*foo*,*bar*".
std::vector<LayerEnvChange> PlanImplicitLayerEnvironment(const std::vector<ImplicitLayer>& layers,
                                                         const EnvLookup& lookup) {
  const char* initialValue = Lookup(lookup, kLoaderFilter);
  const std::string initial = initialValue ? initialValue : "";
  std::string filter = initial;
  std::string reasons;
  std::vector<LayerEnvChange> changes;

  auto addPattern = [&](const std::string& pattern, const std::string& reason) {
    const std::string lowered = Lower(pattern);
    for (const std::string& entry : CommaList(filter)) {
      // Entries already in the filter are not added again and leave no reason, so `reasons` covers
      // only what this plan adds.
      if (Lower(entry) == lowered) return;
    }
    // New patterns go after the entries already there, so what the user had switched off stays
    // off.
    if (!filter.empty()) filter += ",";
    filter += pattern;
    if (!reasons.empty()) reasons += ", ";
    reasons += reason;
  };
  auto addChange = [&](const std::string& name, const std::string& value, const std::string& reason) {
    // The loader filter is planned as a whole at the end; a manifest naming it
    // as its disable variable must not overwrite it.
    if (name.empty() || name == kLoaderFilter) return;
    for (const LayerEnvChange& c : changes) {
      // The first change for a variable wins, so each name occurs once in the plan and a later
      // layer cannot replace an earlier value.
      if (c.name == name) return;
    }
    changes.push_back(LayerEnvChange{name, value.empty() ? "1" : value, reason});
  };

  const char* allowRtss = Lookup(lookup, "HV_ALLOW_RTSS");
  // Only the first character counts: "1" and "yes" allow the layer, while an unset or empty
  // variable, "0" and "01" do not.
  const bool rtssAllowed = allowRtss != nullptr && allowRtss[0] != '\0' && allowRtss[0] != '0';
  if (!rtssAllowed) {
    // Any mention of "rtss" in the existing filter, in any case, is taken as enough, and the
    // filter then gets no second pattern. The variables below are planned either way.
    if (Lower(filter).find("rtss") == std::string::npos) addPattern("*RTSS*", kRtssReason);
    addChange("DISABLE_RTSS_LAYER", "1", kRtssReason);
    for (const ImplicitLayer& layer : layers) {
      if (ContainsIgnoringCase(layer.name, "RTSS")) addChange(layer.disableVariable, layer.disableValue, kRtssReason);
    }
  }

  if (const char* named = Lookup(lookup, "HV_VK_DISABLE_LAYERS")) {
    for (const std::string& entry : CommaList(named)) {
      const std::string reason = "HV_VK_DISABLE_LAYERS names " + entry;
      addPattern("*" + entry + "*", reason);
      for (const ImplicitLayer& layer : layers) {
        if (ContainsIgnoringCase(layer.name, entry)) addChange(layer.disableVariable, layer.disableValue, reason);
      }
    }
  }

  // An unchanged filter is left out of the plan, so the variable is not set or logged without
  // need.
  if (filter != initial) changes.push_back(LayerEnvChange{kLoaderFilter, filter, reasons});
  return changes;
}

bool LibraryLoaded(const std::string& libraryPath) {
  if (libraryPath.empty()) return false;
  // Only the file name is looked up, so "/opt/x/libfoo.so" asks for "libfoo.so" and also finds a
  // copy loaded from another folder. A path ending in "/" has no file name and gives false.
  const std::string file = std::filesystem::path(libraryPath).filename().string();
  if (file.empty()) return false;
  // RTLD_NOLOAD returns a handle only for a library already in the process, so asking never loads
  // the layer.
  void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // drops the reference RTLD_NOLOAD took
  return true;
}

std::vector<ImplicitLayer> ApplyImplicitLayerPolicy() {
  static bool ran = false;
  static std::vector<ImplicitLayer> kept;
  if (!ran) {
    // Set before the work, so discovery is not tried again even if it ends in an exception.
    ran = true;
    kept = FindImplicitLayers();
    // The whole plan is built before the first setenv. That order matters: the planner holds
    // pointers from getenv, which a setenv may invalidate.
    for (const LayerEnvChange& change : PlanImplicitLayerEnvironment(kept, nullptr)) {
      ::setenv(change.name.c_str(), change.value.c_str(), 1);
      LogInfo("vulkan: {}={} for this process ({})", change.name, change.value, change.reason);
    }
  }
  return kept;
}

void LogImplicitLayers(const std::vector<ImplicitLayer>& layers) {
  if (layers.empty()) {
    LogInfo("vulkan: no implicit layers in the registry");
    return;
  }
  for (const ImplicitLayer& layer : layers) {
    // The null lookup stands for the process environment, so variables set by the policy count
    // here.
    const ImplicitLayerState state = EvaluateImplicitLayer(layer, nullptr);
    // The last two placeholders form one optional ending and are both empty for a layer without a
    // disable variable.
    LogInfo("vulkan: implicit layer {} ({}, {}, {}): {}, {}{}{}", layer.name, layer.source, layer.manifestPath,
            layer.libraryPath.empty() ? std::string("no library") : layer.libraryPath, ImplicitLayerStateName(state),
            LibraryLoaded(layer.libraryPath) ? "loaded" : "not loaded",
            layer.disableVariable.empty() ? "" : "; disable_environment ", layer.disableVariable);
  }
}

}  // namespace hv::vk
