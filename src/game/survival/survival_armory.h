// The armory's skins and torch colours as the showcase, the PC settings and
// the night use them: the catalogue and glow colours, and the looks that
// skins and colours put on the weapon and torch models. Main thread only.
#pragma once

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/skin_apply.h"
#include "game/survival/armory/skin_glow.h"
