// The localised-text lookups the start-up's messages use.
#pragma once

#include "game/save/save_language.h"
#include "text/localize.h"

namespace hv::startup_text {
using ::hv::DefaultOptionsForLanguage;
using ::hv::Localize;
using ::hv::LocalizeWithArgs;
using ::hv::PlayerLanguageOfFolder;
using ::hv::SystemLanguageTag;
}  // namespace hv::startup_text
