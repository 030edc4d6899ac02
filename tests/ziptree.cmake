# ziptree.cmake: makes the zip of the installed tree in a built folder
# and unpacks it, so that the install tests run the program as a user who
# unpacked the zip would.
#
# cmake -DBUILD=dir -DOUT=dir -DCPACK=cpack -P ziptree.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD}/CPackConfig.cmake -B ${OUT}/pack
  WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
# The program's zip; the kit's development files come in a zip of their
# own, <name>-tlk-<version>-dev.zip.
file(GLOB zips ${OUT}/pack/*.zip)
list(FILTER zips EXCLUDE REGEX "-tlk-[0-9.]+-dev\\.zip$")
list(LENGTH zips n)
if(NOT rc EQUAL 0 OR NOT n EQUAL 1)
  message(FATAL_ERROR "ziptree: cpack made no single zip in ${OUT}/pack:\n${log}")
endif()
file(ARCHIVE_EXTRACT INPUT ${zips} DESTINATION ${OUT}/tree)
message(STATUS "ziptree: ${zips} unpacked in ${OUT}/tree")
