/*
 * Copies prebuilt fake libraries into a scratch folder, and later asks the copies loaded from that
 * folder what they recorded. Writing goes through Place, which throws when a copy fails; reading
 * goes through LoadedSymbol, which finds a library by its path without loading it. A test
 * therefore places the files, lets the code under test load them, and reads back while they are
 * still loaded.
 */
#include "support/speech_runtime/fake_speech_runtime.h"

#include <dlfcn.h>

#include <stdexcept>
#include <system_error>


namespace hv::test {

namespace fs = std::filesystem;

namespace {

void Place(const char* built, const fs::path& target) {
  std::error_code error;
  fs::copy_file(built, target, fs::copy_options::overwrite_existing, error);
  if (error) throw std::runtime_error("cannot copy " + std::string(built) + " to " + target.string());
}

const char* VariantFile(FakeCpuVariant build) {
  switch (build) {
    case FakeCpuVariant::Score0: return HV_FAKE_GGML_CPU_SCORE0;
    case FakeCpuVariant::Score1: return HV_FAKE_GGML_CPU_SCORE1;
    case FakeCpuVariant::Score3: return HV_FAKE_GGML_CPU_SCORE3;
    case FakeCpuVariant::Score5: return HV_FAKE_GGML_CPU_SCORE5;
    case FakeCpuVariant::Version3: return HV_FAKE_GGML_CPU_VERSION3;
    case FakeCpuVariant::NoInit: return HV_FAKE_GGML_CPU_NOINIT;
  }
  return HV_FAKE_GGML_CPU_SCORE0;
}

// A symbol of the library `file` of `folder` when that library is loaded;
// the reference taken here is dropped again at once.
void* LoadedSymbol(const fs::path& folder, const char* file, const char* name) {
  // RTLD_NOLOAD gives a handle only for a library that is already loaded, so asking never changes
  // the load record being read. The path is made absolute because dlopen looks up a name without a
  // slash on the library search path.
  void* handle = ::dlopen(fs::absolute(folder / file).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  // The symbol outlives the dlclose below, because whoever loaded the library still holds a
  // reference.
  void* symbol = ::dlsym(handle, name);
  ::dlclose(handle);
  return symbol;
}

}  // namespace

void PlaceSpeechBase(const fs::path& folder, bool withGgml, FakeWhisper whisper) {
  Place(HV_FAKE_GGML_BASE, folder / "libggml-base.so");
  if (withGgml) Place(HV_FAKE_GGML, folder / "libggml.so");
  Place(whisper == FakeWhisper::Complete ? HV_FAKE_WHISPER : HV_FAKE_WHISPER_NO_VAD_RESET,
        folder / "libwhisper.so");
}

void PlaceCpuVariant(const fs::path& folder, const std::string& name, FakeCpuVariant build) {
  Place(VariantFile(build), folder / ("libggml-cpu-" + name + ".so"));
}

FakeRegistration RegisteredCpuVariant(const fs::path& folder) {
  FakeRegistration out;
  using Registered = const ggml_backend_reg* (*)();
  using Count = int (*)();
  const auto registered = reinterpret_cast<Registered>(LoadedSymbol(folder, "libggml.so", "HvFakeGgmlRegistered"));
  const auto count = reinterpret_cast<Count>(LoadedSymbol(folder, "libggml.so", "HvFakeGgmlRegistrations"));
  if (registered == nullptr || count == nullptr) return out;
  out.count = count();
  if (const ggml_backend_reg* reg = registered(); reg != nullptr) {
    const auto* fake = reinterpret_cast<const FakeCpuRegistration*>(reg);
    out.apiVersion = fake->api_version;
    // "?" marks a registration that names no library; an empty string means no registration at
    // all.
    out.library = fake->library != nullptr ? fs::path(fake->library).filename().string() : std::string("?");
  }
  return out;
}

std::vector<std::string> CpuVariantsLoaded(const fs::path& folder) {
  using Loads = const char* (*)();
  const auto loads = reinterpret_cast<Loads>(LoadedSymbol(folder, "libggml-base.so", "HvFakeGgmlBaseLoads"));
  std::vector<std::string> out;
  if (loads == nullptr) return out;
  const std::string text = loads();
  std::size_t start = 0;
  // "a.so,b.so" is cut at 0 to 4, then from 5 to the end. Empty text gives no entries, and a
  // trailing comma adds none.
  while (start < text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

FakeWhisperControl* WhisperControl(const fs::path& folder) {
  using Control = FakeWhisperControl* (*)();
  const auto control = reinterpret_cast<Control>(LoadedSymbol(folder, "libwhisper.so", "HvFakeWhisperControl"));
  // The record lives inside the library, so the pointer holds only while libwhisper.so stays
  // loaded.
  return control != nullptr ? control() : nullptr;
}

}  // namespace hv::test
