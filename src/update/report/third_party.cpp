/*
 * Lists tools loaded into this process by matching a snapshot of its loaded objects against name
 * tables, the program's folder and LD_PRELOAD. DetectThirdPartyTools gathers these inputs, with
 * AddModule filling the module list during dl_iterate_phdr, and FindThirdPartyTools turns them
 * into text. ThirdPartyShortForm parses such a text again, so the " (" and ")" around the file
 * name are a format the two share and must change together.
 */
#include "update/report/third_party.h"

#include <link.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "platform/files.h"

namespace hv {
namespace {

struct KnownModule {
  std::string_view file;  // lower case
  std::string_view tool;
};

// Compared for equality with a lowered file name, so an entry with a capital letter would never
// match.
constexpr KnownModule kKnownModules[] = {
    {"graphics-hook64.dll", "OBS"},
    {"rtsshooks64.dll", "RTSS"},
    {"gameoverlayrenderer64.dll", "Steam overlay"},
    {"discordhook64.dll", "Discord overlay"},
    {"medal-hook64.dll", "Medal"},
    {"ow-graphics-hook64.dll", "Overwolf"},
    {"owclient.dll", "Overwolf"},
    {"specialk64.dll", "Special K"},
    {"reshade64.dll", "ReShade"},
    {"bdcam64.dll", "Bandicam"},
    {"bdcamvk64.dll", "Bandicam"},
    {"action_x64.dll", "Mirillis Action"},
    {"mirillisactionvulkanlayer.dll", "Mirillis Action"},
    {"aswhook.dll", "Avast"},
    {"eosovh-win64-shipping.dll", "Epic overlay"},
    {"lossless.dll", "Lossless Scaling"},
};

// Files named like the system libraries that a game loads, which a tool puts
// next to the program so that they are loaded in place of the real ones.
constexpr std::string_view kProxyNames[] = {
    "version.dll", "winmm.dll",   "dxgi.dll",      "d3d12.dll",     "d3d11.dll",   "dinput8.dll",
    "winhttp.dll", "dsound.dll",  "xinput1_3.dll", "xinput1_4.dll", "wininet.dll", "nvngx.dll",
};

// In this order: the first key found in a proxy's build path names it.
constexpr std::pair<std::string_view, std::string_view> kProxyBuilds[] = {
    {"optiscaler", "OptiScaler"},       {"reshade", "ReShade"},          {"asi-loader", "ASI loader"},
    {"asiloader", "ASI loader"},        {"dlssenabler", "DLSS Enabler"}, {"mfgunlocker", "MFG Unlocker"},
    {"specialk", "Special K"},          {"dlssg_to_fsr3", "DLSSG to FSR3"}, {"nukem", "DLSSG to FSR3"},
    {"uniscaler", "Uniscaler"},         {"lossless", "Lossless Scaling"},
};

// Changes only A to Z, whatever the locale; the bytes of other UTF-8 characters stay as they are.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The text up to and with its last "/" or "\"; "" without one.
std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Works on the text alone: "/a/./b.so" and "/a/c/../b.so" both become "/a/b.so", but links are not
// followed, so a path through a link differs from its target's.
std::string NormalPath(std::string_view path) {
  return std::filesystem::path(path).lexically_normal().generic_string();
}

// An entry without a slash is a bare library name that the loader searches for, so only the file
// name can be compared; one with a slash is compared as a path. Letter case counts in both.
bool NamedInPreload(const LoadedModule& module, const std::vector<std::string>& preload) {
  for (const std::string& entry : preload) {
    if (entry.find('/') == std::string::npos) {
      if (entry == module.name) return true;
    } else if (!module.path.empty() && NormalPath(entry) == NormalPath(module.path)) {
      return true;
    }
  }
  return false;
}

// Passes through the void pointer of dl_iterate_phdr. It only points to the list, which must
// outlive the walk.
struct SnapshotContext {
  std::vector<LoadedModule>* modules;
  std::string programPath;
};

int AddModule(dl_phdr_info* info, std::size_t, void* data) {
  auto& context = *static_cast<SnapshotContext*>(data);
  // The extent of the loadable segments is the image in memory.
  ElfW(Addr) low = 0;
  ElfW(Addr) high = 0;
  bool any = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const ElfW(Addr) start = segment.p_vaddr;
    const ElfW(Addr) end = segment.p_vaddr + segment.p_memsz;
    // The first loadable segment sets both bounds, since a minimum with the initial 0 would pin
    // low to 0. Segments 0x1000-0x1800 and 0x3000-0x3500 give low 0x1000 and a size of 0x2500.
    low = any ? std::min(low, start) : start;
    high = any ? std::max(high, end) : end;
    any = true;
  }
  LoadedModule module;
  // The program itself comes without a name.
  module.path = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : context.programPath;
  const std::size_t slash = module.path.find_last_of('/');
  module.name = slash == std::string::npos ? module.path : module.path.substr(slash + 1);
  if (any) {
    // Segment addresses are relative to dlpi_addr, hence the sum. An object without loadable
    // segments keeps a null base and size 0.
    module.base = reinterpret_cast<const void*>(info->dlpi_addr + low);
    module.size = high - low;
  }
  context.modules->push_back(std::move(module));
  // Any other value would end the walk before the remaining objects.
  return 0;
}

}  // namespace

std::vector<std::string> PreloadEntries(std::string_view value) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  // Neighbouring separators give no empty entry: "a.so: b.so" yields "a.so" and "b.so". After the
  // last entry start becomes size + 1, which ends the loop.
  while (start <= value.size()) {
    std::size_t end = value.find_first_of(" :", start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) entries.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// Adding half a unit before the division rounds: 1536 bytes give "2 KB" and 1572864 give "2 MB".
// The unit is chosen before rounding, so 1048575 gives "1024 KB".
std::string ModuleSizeText(std::uint64_t size) {
  if (size < 1048576) return fmt::format("{} KB", (size + 512) / 1024);
  return fmt::format("{} MB", (size + 524288) / 1048576);
}

std::string ProxyToolName(std::string_view pdbPath) {
  const std::string lower = LowerAscii(pdbPath);
  for (const auto& [key, tool] : kProxyBuilds) {
    if (lower.find(key) != std::string::npos) return std::string(tool);
  }
  return {};
}

// A module can add two entries, one as a known file and one as a proxy, for instance when a known
// file is also preloaded.
std::string FindThirdPartyTools(const std::vector<LoadedModule>& modules, std::string_view programFolder,
                                const std::vector<std::string>& preload) {
  std::vector<std::string> entries;
  for (const LoadedModule& module : modules) {
    const std::string lowerName = LowerAscii(module.name);
    const std::string lowerPath = LowerAscii(module.path);
    for (const KnownModule& known : kKnownModules) {
      if (known.file == lowerName) entries.push_back(fmt::format("{} ({})", known.tool, module.name));
    }
    const bool proxyName = std::find(std::begin(kProxyNames), std::end(kProxyNames), lowerName) != std::end(kProxyNames);
    // The folder test keeps a library in the system's own folders from counting by its name alone.
    // A preloaded library counts whatever its name or folder.
    const bool proxy = (proxyName && FolderOf(lowerPath) == programFolder) || NamedInPreload(module, preload);
    if (!proxy) continue;
    std::string tool = ProxyToolName(ModulePdbPath(module.base, module.size));
    if (tool.empty()) tool = "an unknown proxy";
    entries.push_back(fmt::format("{} ({}, {})", tool, module.name, ModuleSizeText(module.size)));
  }
  std::sort(entries.begin(), entries.end());
  // unique drops only neighbouring repeats, so the sort must come first.
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::string text;
  for (const std::string& entry : entries) {
    if (!text.empty()) text += ", ";
    text += entry;
  }
  return text;
}

std::string DetectThirdPartyTools() {
  const std::string programPath = PathUtf8(ExecutablePath());
  // The copy into a string is needed: FolderOf returns a view into LowerAscii's temporary, which
  // is gone after this statement.
  const std::string programFolder(FolderOf(LowerAscii(programPath)));
  std::vector<LoadedModule> modules;
  SnapshotContext context{&modules, programPath};
  dl_iterate_phdr(AddModule, &context);
  const char* preload = std::getenv("LD_PRELOAD");
  // getenv gives null for an unset variable, and a string_view must not be built from null.
  return FindThirdPartyTools(modules, programFolder, PreloadEntries(preload != nullptr ? preload : ""));
}

// Takes the text before each " (" and jumps past the next ")", so the comma inside a proxy's entry
// splits nothing: "A (x.dll), B (y.so, 12 KB)" gives "A, B". In a text cut short, a last entry
// without its ")" still adds its name.
std::string ThirdPartyShortForm(std::string_view text) {
  std::string result;
  const auto add = [&result](std::string_view name) {
    if (name.empty() || result.find(name) != std::string::npos) return;
    if (!result.empty()) result += ", ";
    result += name;
  };
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t open = text.find(" (", p);
    if (open == std::string_view::npos) {
      add(text.substr(p));
      break;
    }
    add(text.substr(p, open - p));
    const std::size_t close = text.find(')', open);
    if (close == std::string_view::npos) break;
    p = close + 1;
    while (p < text.size() && (text[p] == ',' || text[p] == ' ')) ++p;
  }
  return result;
}

}  // namespace hv
