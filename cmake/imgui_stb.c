/* The stb_truetype and stb_rect_pack functions that Debian's static Dear
 * ImGui library calls from its font atlas builder but does not contain; built
 * from the stb headers it was compiled against (libstb-dev). */
#define STB_TRUETYPE_IMPLEMENTATION
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
#include <stb_truetype.h>
