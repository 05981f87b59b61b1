# The licence texts of the third-party files the program ships, copied into
# the licenses folder beside the executables (bin/licenses), where the
# credits send the player: each font's (the same text as fonts/<name>-
# LICENSE.txt) and the OpenXR loader's, which the build puts beside the
# program (src/xr/host). The release packs the folder.
set(HV_LICENSES_DIR "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/licenses")
set(HV_OPENXR_LOADER_LICENSE "/usr/share/doc/libopenxr-loader1/copyright"
    CACHE FILEPATH "The licence text of the OpenXR loader copied beside the program")

# name in the licenses folder | source file
set(_hv_licences "OpenXR-Loader-LICENSE.txt|${HV_OPENXR_LOADER_LICENSE}")
foreach(entry IN LISTS _hv_fonts)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 2 licence)
  string(REGEX REPLACE "\\.ttf$" "" stem "${name}")
  list(APPEND _hv_licences "${stem}-LICENSE.txt|${licence}")
endforeach()

set(_hv_licence_outputs)
foreach(entry IN LISTS _hv_licences)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 source)
  if(NOT EXISTS "${source}")
    message(WARNING "licence text ${source} for licenses/${name} is missing; run scripts/install-deps.sh")
    continue()
  endif()
  add_custom_command(OUTPUT "${HV_LICENSES_DIR}/${name}"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${HV_LICENSES_DIR}"
                     COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${HV_LICENSES_DIR}/${name}"
                     DEPENDS "${source}"
                     COMMENT "Copying licenses/${name}")
  list(APPEND _hv_licence_outputs "${HV_LICENSES_DIR}/${name}")
endforeach()
add_custom_target(hv_licenses ALL DEPENDS ${_hv_licence_outputs})
