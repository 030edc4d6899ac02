# mantext.cmake: the manual page as plain text with CR LF line ends, for
# Windows, which has no manual pages: the page's text for Windows (its
# register windows set), where the host's own facts differ from Linux.
#
# cmake -DGROFF=groff -DIN=page.1 -DOUT=page.txt -P mantext.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1 ${IN}
  OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "mantext: groff could not format ${IN}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
