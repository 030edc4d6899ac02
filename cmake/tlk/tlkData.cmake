# tlkData.cmake: tlk_copy_data, for a program of the suite built with the
# kit, from the kit's source tree (add_subdirectory) or its installed
# CMake package alike.
#
#   tlk_copy_data(<target> [<file>...])
#
# Copies the kit's message and help files (TLK.ERM, TLK.EHL) and the files
# named, the program's own (relative to the calling folder), into
# share/tlk/tolvane beside the folder of the program <target> in the build
# tree: where the DOS root "\tolvane\" leads from the program, as it does
# in an installed tree. The program, built in bin/ of its build tree (say
# with CMAKE_RUNTIME_OUTPUT_DIRECTORY), then runs from there and finds its
# messages. The files are copied again when they change; the target
# <target>_data does the copying and <target> depends on it.

function(tlk_copy_data target)
  # The program's file folder in the copy must not make <target>_data
  # depend on <target>, which depends on it: that takes CMP0112 NEW, the
  # rule from CMake 3.19 on.
  cmake_policy(GET CMP0112 rule)
  if(NOT rule STREQUAL "NEW")
    message(FATAL_ERROR "tlk_copy_data(${target}) needs policy CMP0112 set to NEW: "
      "cmake_minimum_required(VERSION 3.19) or later, or cmake_policy(SET CMP0112 NEW)")
  endif()
  get_target_property(files tlk::tlk TLK_DATA_FILES)
  if(NOT files)
    message(FATAL_ERROR "tlk_copy_data: the target tlk::tlk names no data files of the kit")
  endif()
  foreach(f IN LISTS ARGN)
    get_filename_component(f "${f}" ABSOLUTE)
    list(APPEND files "${f}")
  endforeach()
  set(dir "$<TARGET_FILE_DIR:${target}>/../share/tlk/tolvane")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_data.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND "${CMAKE_COMMAND}" -E copy ${files} "${dir}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${files} VERBATIM)
  add_custom_target(${target}_data ALL DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_data)
endfunction()
