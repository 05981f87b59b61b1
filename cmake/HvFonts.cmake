# The program's eight font files, copied into the fonts folder beside the
# executables (bin/fonts) under the names the program looks for, each with
# its licence text. Seven come from the npm font packages that
# scripts/install-deps.sh puts into .deps/font-packages; "LongCang.ttf" is
# Debian's AR PL KaitiM GB (fonts-arphic-gkai00mp) standing in for Long Cang.
set(HV_FONT_PACKAGES_DIR "${PROJECT_SOURCE_DIR}/.deps/font-packages/node_modules/@expo-google-fonts"
    CACHE PATH "The installed @expo-google-fonts packages")
set(HV_FONTS_DIR "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/fonts")

# name in the fonts folder | source file | licence file
set(_hv_fonts
    "NotoSans.ttf|${HV_FONT_PACKAGES_DIR}/noto-sans/400Regular/NotoSans_400Regular.ttf|${HV_FONT_PACKAGES_DIR}/noto-sans/LICENSE_FONT"
    "NotoSansSC.ttf|${HV_FONT_PACKAGES_DIR}/noto-sans-sc/400Regular/NotoSansSC_400Regular.ttf|${HV_FONT_PACKAGES_DIR}/noto-sans-sc/LICENSE_FONT"
    "NotoKufiArabic.ttf|${HV_FONT_PACKAGES_DIR}/noto-kufi-arabic/400Regular/NotoKufiArabic_400Regular.ttf|${HV_FONT_PACKAGES_DIR}/noto-kufi-arabic/LICENSE_FONT"
    "NotoNaskhArabic.ttf|${HV_FONT_PACKAGES_DIR}/noto-naskh-arabic/400Regular/NotoNaskhArabic_400Regular.ttf|${HV_FONT_PACKAGES_DIR}/noto-naskh-arabic/LICENSE_FONT"
    "MarckScript.ttf|${HV_FONT_PACKAGES_DIR}/marck-script/400Regular/MarckScript_400Regular.ttf|${HV_FONT_PACKAGES_DIR}/marck-script/LICENSE_FONT"
    "Yomogi.ttf|${HV_FONT_PACKAGES_DIR}/yomogi/400Regular/Yomogi_400Regular.ttf|${HV_FONT_PACKAGES_DIR}/yomogi/LICENSE_FONT"
    "LongCang.ttf|/usr/share/fonts/truetype/arphic-gkai00mp/gkai00mp.ttf|/usr/share/doc/fonts-arphic-gkai00mp/copyright"
    "ArefRuqaa.ttf|${HV_FONT_PACKAGES_DIR}/aref-ruqaa/400Regular/ArefRuqaa_400Regular.ttf|${HV_FONT_PACKAGES_DIR}/aref-ruqaa/LICENSE_FONT")

set(_hv_font_outputs)
foreach(entry IN LISTS _hv_fonts)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 source)
  list(GET parts 2 licence)
  if(NOT EXISTS "${source}")
    message(WARNING "font file ${source} for fonts/${name} is missing; run scripts/install-deps.sh")
    continue()
  endif()
  string(REGEX REPLACE "\\.ttf$" "" stem "${name}")
  add_custom_command(OUTPUT "${HV_FONTS_DIR}/${name}" "${HV_FONTS_DIR}/${stem}-LICENSE.txt"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${HV_FONTS_DIR}"
                     COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${HV_FONTS_DIR}/${name}"
                     COMMAND ${CMAKE_COMMAND} -E copy "${licence}" "${HV_FONTS_DIR}/${stem}-LICENSE.txt"
                     DEPENDS "${source}" "${licence}"
                     COMMENT "Copying fonts/${name}")
  list(APPEND _hv_font_outputs "${HV_FONTS_DIR}/${name}")
endforeach()
add_custom_target(hv_fonts ALL DEPENDS ${_hv_font_outputs})
