// The crash-report service as this build knows it: its host (with a port
// when it is not 443), the game's numeric project id and its public key. All
// are settings of the build (CMake cache values HV_CRASH_REPORT_HOST,
// HV_CRASH_REPORT_PROJECT, HV_CRASH_REPORT_KEY), empty unless the build sets
// them.
#pragma once

#include <string>

namespace hv {

struct CrashReportService {
  std::string host;
  std::string projectId;
  std::string publicKey;
};

// The service this build was configured with.
CrashReportService BuildCrashReportService();

// Whether host, project id and key are all set.
bool IsConfigured(const CrashReportService& service);

// "https://<host>/api/<project id>/minidump/?sentry_key=<key>".
std::string MinidumpEndpoint(const CrashReportService& service);

// "https://<host>/api/<project id>/envelope/?sentry_key=<key>".
std::string EnvelopeEndpoint(const CrashReportService& service);

}  // namespace hv
