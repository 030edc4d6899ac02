# without.cmake: configures the sources in a fresh folder as a machine
# without one of the optional packages would, builds the program there and
# runs it on the shipped sample. Configure must say LINE once.
#
#   WITHOUT=googletest: GoogleTest cannot be found. Everything is built,
#     with no test program among it, and the test command, which must then
#     fail, must say LINE too.
#   WITHOUT=libedit: libedit's header (in the folder HIDE) is out of sight.
#     The program is built and must hold no line editor.
#
# cmake -DWITHOUT=googletest|libedit -DSOURCE=dir -DBINARY=dir
#       -DGENERATOR=name -DCXX=compiler -DLINE=text
#       [-DCTEST=ctest] [-DHIDE=dir] -P without.cmake

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

# How often text occurs in s.
function(count s text out)
  string(REPLACE "${text}" "" rest "${s}")
  string(LENGTH "${s}" all)
  string(LENGTH "${rest}" left)
  string(LENGTH "${text}" one)
  math(EXPR n "(${all} - ${left}) / ${one}")
  set(${out} ${n} PARENT_SCOPE)
endfunction()

if(WITHOUT STREQUAL "googletest")
  set(name GoogleTest)
  set(hide -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
  set(target)
elseif(WITHOUT STREQUAL "libedit")
  set(name libedit)
  set(hide -DKELMO_TESTS=OFF "-DCMAKE_IGNORE_PATH=${HIDE}")
  set(target --target kelmo)
else()
  fail("without.cmake: WITHOUT is \"${WITHOUT}\", not googletest or libedit")
endif()

file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release -DKELMO_WERROR=ON ${hide}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("configure without ${name} failed (${rc}):\n${out}${err}")
endif()
count("${out}${err}" "${LINE}" n)
if(NOT n EQUAL 1)
  fail("configure said \"${LINE}\" ${n} times, not once:\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}" --parallel 2 ${target}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("the build without ${name} failed (${rc}):\n${out}${err}")
endif()

execute_process(COMMAND "${BINARY}/bin/kelmo" "${SOURCE}/examples/sample.ent" CON
  WORKING_DIRECTORY "${BINARY}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(FIND "${out}" "=,A au $a (capital)" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  fail("the program built without ${name} did not annotate the sample (${rc}):\n${out}${err}")
endif()

if(WITHOUT STREQUAL "googletest")
  if(EXISTS "${BINARY}/bin/kelmo_tests")
    fail("the test program was built although GoogleTest is missing")
  endif()
  execute_process(COMMAND ${CTEST} --test-dir "${BINARY}" --output-on-failure
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    fail("the test command passed although no tests were built:\n${out}${err}")
  endif()
  count("${out}${err}" "${LINE}" n)
  if(n EQUAL 0)
    fail("the failing test command did not say \"${LINE}\":\n${out}${err}")
  endif()
else()
  # The editor's Tab binding is named in the program only when it is there.
  file(STRINGS "${BINARY}/bin/kelmo" named REGEX "kelmo-complete")
  if(named)
    fail("the program built without libedit holds the line editor")
  endif()
endif()
