# without-libedit.cmake: configures the sources in a fresh folder with
# libedit's header out of sight, as on a machine without libedit-dev, and
# builds the program there. Configure must say LINE once; the program must
# annotate the shipped sample and hold no line editor.
#
# cmake -DSOURCE=dir -DBINARY=dir -DGENERATOR=name -DCXX=compiler
#       -DHIDE=dir -DLINE=text -P without-libedit.cmake

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release -DKELMO_WERROR=ON
    -DKELMO_TESTS=OFF "-DCMAKE_IGNORE_PATH=${HIDE}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("configure without libedit failed (${rc}):\n${out}${err}")
endif()
string(REPLACE "${LINE}" "" rest "${out}${err}")
string(LENGTH "${out}${err}" all)
string(LENGTH "${rest}" left)
string(LENGTH "${LINE}" one)
math(EXPR n "(${all} - ${left}) / ${one}")
if(NOT n EQUAL 1)
  fail("configure said \"${LINE}\" ${n} times, not once:\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}" --parallel 2 --target kelmo
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("the build without libedit failed (${rc}):\n${out}${err}")
endif()

execute_process(COMMAND "${BINARY}/bin/kelmo" "${SOURCE}/examples/sample.ent" CON
  WORKING_DIRECTORY "${BINARY}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(FIND "${out}" "=,A au $a (capital)" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  fail("the program built without libedit did not annotate the sample (${rc}):\n${out}${err}")
endif()
# The editor's Tab binding is named in the program only when it is there.
file(STRINGS "${BINARY}/bin/kelmo" named REGEX "kelmo-complete")
if(named)
  fail("the program built without libedit holds the line editor")
endif()
