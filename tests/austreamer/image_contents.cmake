# Checks which classes and functions each image's streamer libraries define.
# CORE, BUFFER, UTILS, ALGO and SRC_SINK hold the three images' archives, in
# the order cis_acceptor_fw, dualmode_media_fw, handsfree_fw, separated by "|".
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
  "ALGO|GainElement::algoProcess(AustPad*)|1|1|1"
  "ALGO|ResampleElement::algoProcess(AustPad*)|0|1|1"
  "ALGO|SnifferElement::handleMessage(|0|1|1"
  "ALGO|ReframeElement::fetch_data()|0|1|0"
  "SRC_SINK|QueueElement::inQueue(|0|1|1"
  "SRC_SINK|HfpSrcElement::callback(|0|1|1"
  "SRC_SINK|HfpSinkElement::process(AustPad*)|0|1|1"
  "SRC_SINK|A2dpSrcElement::handleBtPacket(|0|1|0"
  "SRC_SINK|BtQueueElement::inQueue(|1|0|0"
  "SRC_SINK|LeAudioSrcElement::handleLeAudioPacket(|1|0|0"
  "SRC_SINK|LeAudioSinkElement::process(AustPad*)|1|0|0")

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
