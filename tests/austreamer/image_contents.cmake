# Checks which classes and functions each image's streamer libraries define.
# CORE, BUFFER, UTILS and CODEC hold the three images' archives, in the order
# cis_acceptor_fw, dualmode_media_fw, handsfree_fw, separated by "|".
set(images cis_acceptor_fw dualmode_media_fw handsfree_fw)

# symbol (as nm -C prints it, start of the name) and whether each image holds it
set(checks
  "BUFFER|DtcmBuffer::require(int)|1|1|1"
  "BUFFER|SramBuffer::require(int)|1|1|1"
  "BUFFER|ExtendBuffer::size()|1|0|0"
  "BUFFER|EmptyBuffer::require(int)|1|1|0"
  "BUFFER|ReframeBuffer::append(char const*, unsigned int)|0|1|0"
  "BUFFER|BtBuffer::setBuffer(unsigned char*, int, int, int)|1|0|0"
  "CORE|AustObject::getPropertyValue[abi:cxx11](char const*) const|0|1|1"
  "CORE|g_aust_jump_table|1|1|1"
  "UTILS|aust_set_start_timestamp|0|1|1"
  "UTILS|aust_set_end_timestamp|1|1|1"
  "CODEC|Lc3DecElement::process(AustPad*)|1|0|0"
  "CODEC|Lc3EncElement::process(AustPad*)|1|0|0"
  "CODEC|SbcDecElement::process(AustPad*)|0|1|1"
  "CODEC|SbcEncElement::process(AustPad*)|0|1|1"
  "CODEC|CvsdDecElement::process(AustPad*)|0|1|1"
  "CODEC|CvsdEncElement::process(AustPad*)|0|1|1")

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
