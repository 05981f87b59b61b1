// The localised-text lookups the start-up's messages use.
#pragma once

#include "app/standins.h"

namespace hv::startup_text {
using text_standin::DefaultOptionsForLanguage;
using text_standin::Localize;
using text_standin::LocalizeWithArgs;
using text_standin::PlayerLanguageOfFolder;
using text_standin::SystemLanguageTag;
}  // namespace hv::startup_text
