# Checks which symbols each image's libraries define: -DCHECKS=<file> names a
# file that sets `checks`, one entry per symbol, "LIB|symbol|c|d|h": LIB
# names a variable (given with -D) that holds the three images' archives in
# the order cis_acceptor_fw, dualmode_media_fw, handsfree_fw, separated by
# "|"; symbol is the start of the name as nm -C prints it; c, d and h say
# whether each image holds it (1) or not (0).
set(images cis_acceptor_fw dualmode_media_fw handsfree_fw)
include(${CHECKS})

set(failures "")
foreach(check ${checks})
  string(REPLACE "|" ";" fields "${check}")
  list(GET fields 0 lib)
  list(GET fields 1 symbol)
  string(REPLACE "|" ";" archives "${${lib}}")
  foreach(i 0 1 2)
    list(GET archives ${i} archive)
    list(GET images ${i} image)
    math(EXPR field "${i} + 2")
    list(GET fields ${field} expected)
    execute_process(COMMAND ${NM} -C --defined-only ${archive} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NM} failed on ${archive}")
    endif()
    string(FIND "${out}" " ${symbol}" pos)
    if(pos EQUAL -1)
      set(found 0)
    else()
      set(found 1)
    endif()
    if(NOT found EQUAL expected)
      string(APPEND failures "${image}: ${symbol}: expected ${expected}, found ${found}\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
