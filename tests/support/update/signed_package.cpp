/*
 * Drives the signing script through plan files: each public method writes its inputs to the
 * writer's folder, describes the work as tab-separated lines, and lets Run start one Python
 * process for the whole batch. The results come back as files in that folder, where the key also
 * stays, so writers on the same folder share it.
 */
#include "support/update/signed_package.h"

#include <cstdlib>

#include "support/common/scratch.h"

namespace hv::test {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Overwrites the same plan.txt on every call, so calls on one folder must not overlap. A non-zero
// exit status counts as failure.
bool SignedPackageWriter::Run(const std::string& plan) {
  const std::filesystem::path planFile = folder_ / "plan.txt";
  WriteFileText(planFile, plan);
  const std::string command =
      "/usr/bin/python3 " + Quoted(HV_SIGNED_PACKAGE_SCRIPT) + " " + Quoted(folder_) + " " + Quoted(planFile);
  return std::system(command.c_str()) == 0;
}

std::string SignedPackageWriter::PublicKeyHex() {
  // An empty plan runs the script for the sake of the key alone.
  if (!std::filesystem::exists(folder_ / "public-key.hex") && !Run("")) return {};
  return ReadFileText(folder_ / "public-key.hex");
}

std::string SignedPackageWriter::PublicKey() {
  const std::string hex = PublicKeyHex();
  std::string bytes;
  // Two digits make one byte, "0aff" giving 10 and 255; an empty key gives no bytes.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<std::string> SignedPackageWriter::Sign(const std::vector<std::string>& manifests) {
  std::string plan;
  std::vector<std::string> outputs;
  for (const std::string& manifest : manifests) {
    const std::string in = "manifest-" + std::to_string(files_) + ".json";
    const std::string out = "manifest-" + std::to_string(files_) + ".sig";
    // Counts on across calls, so later manifests do not overwrite earlier ones.
    ++files_;
    WriteFileText(folder_ / in, manifest);
    plan += "sign\t" + in + "\t" + out + "\n";
    outputs.push_back(out);
  }
  if (!Run(plan)) return {};
  std::vector<std::string> signatures;
  for (const std::string& out : outputs) signatures.push_back(ReadFileText(folder_ / out));
  return signatures;
}

bool SignedPackageWriter::WritePackages(const std::vector<PackageLayout>& packages) {
  std::string plan;
  for (const PackageLayout& p : packages) {
    const std::string in = "manifest-" + std::to_string(files_++) + ".json";
    WriteFileText(folder_ / in, p.manifest);
    // The dash keeps the last field from being empty.
    const std::string tail =
        std::to_string(p.append) + "\t" + (p.trailerChanges.empty() ? "-" : p.trailerChanges) + "\n";
    if (p.contentFile.empty()) {
      plan += "package\t" + p.name + "\t" + in + "\t" + std::to_string(p.contentSize) + "\t" + tail;
    } else {
      plan += "sign-file\t" + p.name + "\t" + std::filesystem::absolute(p.contentFile).string() + "\t" + in + "\t" + tail;
    }
  }
  return Run(plan);
}

}  // namespace hv::test
