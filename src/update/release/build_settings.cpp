#include "update/release/build_settings.h"

// The build defines all of these for this file; the fallbacks keep it
// compiling on its own.
#ifndef HV_UPDATE_WEB_HOST
#define HV_UPDATE_WEB_HOST ""
#endif
#ifndef HV_UPDATE_ASSET_HOST
#define HV_UPDATE_ASSET_HOST ""
#endif
#ifndef HV_UPDATE_STORAGE_HOST
#define HV_UPDATE_STORAGE_HOST ""
#endif
#ifndef HV_UPDATE_API_HOST
#define HV_UPDATE_API_HOST ""
#endif
#ifndef HV_UPDATE_RELEASE_QUERY_URL
#define HV_UPDATE_RELEASE_QUERY_URL ""
#endif
#ifndef HV_UPDATE_RELEASE_KEY
#define HV_UPDATE_RELEASE_KEY ""
#endif

namespace hv::update {

const ReleaseHosts& BuildReleaseHosts() {
  static constexpr ReleaseHosts kHosts = {{HV_UPDATE_WEB_HOST, HV_UPDATE_ASSET_HOST, HV_UPDATE_STORAGE_HOST},
                                          HV_UPDATE_API_HOST};
  return kHosts;
}

std::string_view BuiltInReleaseQueryUrl() { return HV_UPDATE_RELEASE_QUERY_URL; }

std::string_view BuiltInReleaseKeyText() { return HV_UPDATE_RELEASE_KEY; }

}  // namespace hv::update
