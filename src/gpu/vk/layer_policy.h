// Implicit Vulkan layers: which are installed, which to switch off for this
// process, and what state the loader gives each.
//
// Implicit layers are installed by other programs (overlays, capture tools,
// performance monitors) and loaded into every Vulkan process unasked; some
// break this program's start. Before anything loads the Vulkan loader, the
// policy lists the installed layers from their manifests, switches off the
// ones it must by setting the loader's environment variables in this process,
// and logs every layer with the state the loader will give it.
//
// Where the manifests are found ("source" of a layer):
//   "system"  the loader's system folders: $XDG_CONFIG_DIRS (/etc/xdg),
//             /etc and $XDG_DATA_DIRS (/usr/local/share:/usr/share), each
//             followed by vulkan/implicit_layer.d;
//   "user"    $XDG_CONFIG_HOME (~/.config) and $XDG_DATA_HOME
//             (~/.local/share), each followed by vulkan/implicit_layer.d;
//   "VK_ADD_IMPLICIT_LAYER_PATH"  the folders and files that variable names
//             (separated by ":", as the loader reads it here).
// Layers found in these folders are never off by a registry entry; that flag
// stays for the manifest readers' callers.
//
// Threads: the policy runs once, on the main thread during start-up, before
// the Vulkan loader is loaded; nothing here may run on two threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::vk {

struct ImplicitLayer {
  std::string name;          // never empty
  std::string manifestPath;  // UTF-8
  std::string libraryPath;   // as written; empty when absent
  std::string disableVariable;
  std::string disableValue;
  std::string enableVariable;
  std::string enableValue;
  bool offInRegistry = false;
  std::string source;
};

enum class ImplicitLayerState : std::uint32_t {
  Active = 0,
  OffInRegistry = 1,
  NotEnabled = 2,
  DisabledByEnvironment = 3,
  DisabledByLoaderFilter = 4,
};

// One planned change of the process environment.
struct LayerEnvChange {
  std::string name;
  std::string value;
  std::string reason;
};

// A variable's value, or null when it is unset. An empty function stands for
// the process environment (getenv).
using EnvLookup = std::function<const char*(const char*)>;

// First call in the process: discovers the layers, plans and applies the
// environment changes (logging each) and keeps the list. Every call returns a
// copy of the kept list; later calls change nothing.
std::vector<ImplicitLayer> ApplyImplicitLayerPolicy();

// One log line per layer with its state now and whether its library is loaded
// in the process; "vulkan: no implicit layers in the registry" for none.
void LogImplicitLayers(const std::vector<ImplicitLayer>& layers);

// The discovery with the process environment, in source order.
std::vector<ImplicitLayer> FindImplicitLayers();

// The manifest folders of the "system" and "user" sources, in search order,
// without repeats, from the lookup's XDG variables and HOME.
struct ImplicitLayerFolders {
  std::vector<std::filesystem::path> system;
  std::vector<std::filesystem::path> user;
};
ImplicitLayerFolders ImplicitLayerSearchFolders(const EnvLookup& lookup);

// Reads every manifest (".json", in name order) of one folder; a missing
// folder contributes nothing.
void ReadLayerManifestFolder(const std::filesystem::path& folder, const std::string& source,
                             std::vector<ImplicitLayer>& out);

// Reads the elements of a VK_ADD_IMPLICIT_LAYER_PATH value: folders are
// listed (".json" entries, in the file system's order), files ending in
// ".json" are read, anything else is ignored.
void ReadAddedLayerPath(std::string_view value, std::vector<ImplicitLayer>& out);

// Reads one manifest file and appends its layers with the source and flag;
// logs when it cannot be read or understood.
void ReadLayerManifestFile(const std::filesystem::path& path, const std::string& source, bool offInRegistry,
                           std::vector<ImplicitLayer>& out);

// Parses a manifest text; true when at least one layer was appended. On false
// `error` (when given) holds the reason.
bool ParseLayerManifest(std::string_view text, const std::string& manifestPath, std::vector<ImplicitLayer>& out,
                        std::string* error);

ImplicitLayerState EvaluateImplicitLayer(const ImplicitLayer& layer, const EnvLookup& lookup);
// The log text of a state; "?" for values above 4.
const char* ImplicitLayerStateName(ImplicitLayerState state);

// Whether one VK_LOADER_LAYERS_DISABLE entry selects the layer.
bool LoaderFilterMatches(std::string_view entry, std::string_view layerName, bool implicit);

// The environment changes in the order they are applied; changes nothing.
std::vector<LayerEnvChange> PlanImplicitLayerEnvironment(const std::vector<ImplicitLayer>& layers,
                                                         const EnvLookup& lookup);

// Whether a library with the file-name part of `libraryPath` is loaded in the
// process (false for an empty path).
bool LibraryLoaded(const std::string& libraryPath);

}  // namespace hv::vk

namespace hv {
// The start-up calls the policy through these names.
using vk::ApplyImplicitLayerPolicy;
using vk::LogImplicitLayers;
}  // namespace hv
