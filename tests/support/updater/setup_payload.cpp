/*
 * Turns a payload plan into JSON, hands it to a Python script run as a child process, and reads
 * back the payload and the places the script noted for its entries. Names cross as hex in both
 * directions and file bytes as hex on the way out, so quotes, line breaks and zero bytes can
 * neither break the JSON nor split a line of places. The plan, payload and places of one call
 * share a numbered stem in the caller's folder and stay there afterwards.
 */
#include "support/updater/setup_payload.h"

#include <atomic>
#include <cstdlib>
#include <sstream>

#include "support/common/scratch.h"

namespace hv::test {
namespace {

// Makes the path one shell word even with spaces in it; the path must hold no single quote itself.
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be negative, and its shift would index before kDigits. As unsigned, byte
    // 0x9f gives 9 and 15, so "9f".
    const unsigned char b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string PlanJson(const PayloadPlan& plan) {
  std::string json = "{\"magic\": \"" + Hex(plan.magic) + "\", \"trailing\": \"" + Hex(plan.trailing) + "\"";
  // A forced 0 is still written; the key is absent only when no value is set.
  if (plan.count) json += ", \"count\": " + std::to_string(*plan.count);
  if (plan.keep) json += ", \"keep\": " + std::to_string(*plan.keep);
  json += ", \"entries\": [";
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const PayloadFile& f = plan.files[i];
    if (i != 0) json += ", ";
    json += "{\"name\": \"" + Hex(f.name) + "\", \"data\": \"" + Hex(f.data) + "\"";
    json += std::string(", \"digest\": ") +
            (f.digest == PayloadFile::Digest::kUpper   ? "\"upper\""
             : f.digest == PayloadFile::Digest::kWrong ? "\"wrong\""
                                                       : "\"right\"");
    json += ", \"size_delta\": " + std::to_string(f.sizeDelta);
    if (f.size) json += ", \"size\": " + std::to_string(*f.size);
    json += ", \"tail\": \"" + Hex(f.streamTail) + "\", \"cut\": " + std::to_string(f.streamCut);
    json += ", \"level\": " + std::to_string(f.level) + "}";
  }
  return json + "]}\n";
}

}  // namespace

std::optional<WrittenPayload> WriteSetupPayload(const std::filesystem::path& folder, const PayloadPlan& plan) {
  // Shared by all calls in the process, so two payloads written to one folder get different file
  // names.
  static std::atomic<int> serial{0};
  const std::string stem = "setup-payload-" + std::to_string(serial++);
  const std::filesystem::path planFile = folder / (stem + ".json");
  const std::filesystem::path payloadFile = folder / (stem + ".bin");
  const std::filesystem::path placesFile = folder / (stem + ".places");
  WriteFileText(planFile, PlanJson(plan));
  const std::string command = "/usr/bin/python3 " + Quoted(HV_SETUP_PAYLOAD_SCRIPT) + " " + Quoted(planFile) + " " +
                              Quoted(payloadFile) + " " + Quoted(placesFile);
  // Checked before the outputs are opened, so nothing a failed run left behind is taken for a
  // payload.
  if (std::system(command.c_str()) != 0) return std::nullopt;

  WrittenPayload written;
  written.bytes = ReadFileText(payloadFile);
  for (const std::string& line : SplitLines(ReadFileText(placesFile))) {
    std::istringstream fields(line);
    PayloadPlace place;
    std::string nameHex;
    fields >> place.header >> place.data >> place.packed >> place.size >> place.sha256;
    // An empty name leaves the last field empty.
    fields >> nameHex;
    place.name = Unhex(nameHex);
    written.places.push_back(place);
  }
  return written;
}

std::optional<WrittenPayload> WriteSetupPayload(const std::filesystem::path& folder,
                                                const std::vector<PayloadFile>& files) {
  PayloadPlan plan;
  plan.files = files;
  return WriteSetupPayload(folder, plan);
}

}  // namespace hv::test
