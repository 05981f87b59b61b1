#include "update/report/report_service.h"

// The build defines all of these for this file; the fallbacks keep it
// compiling on its own.
#ifndef HV_CRASH_REPORT_HOST
#define HV_CRASH_REPORT_HOST ""
#endif
#ifndef HV_CRASH_REPORT_PROJECT
#define HV_CRASH_REPORT_PROJECT ""
#endif
#ifndef HV_CRASH_REPORT_KEY
#define HV_CRASH_REPORT_KEY ""
#endif

namespace hv {

CrashReportService BuildCrashReportService() {
  return {HV_CRASH_REPORT_HOST, HV_CRASH_REPORT_PROJECT, HV_CRASH_REPORT_KEY};
}

bool IsConfigured(const CrashReportService& service) {
  return !service.host.empty() && !service.projectId.empty() && !service.publicKey.empty();
}

std::string MinidumpEndpoint(const CrashReportService& service) {
  return "https://" + service.host + "/api/" + service.projectId + "/minidump/?sentry_key=" + service.publicKey;
}

std::string EnvelopeEndpoint(const CrashReportService& service) {
  return "https://" + service.host + "/api/" + service.projectId + "/envelope/?sentry_key=" + service.publicKey;
}

}  // namespace hv
