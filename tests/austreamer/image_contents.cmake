# Which classes and functions each image's streamer libraries define, for
# tests/support/image_contents.cmake: CORE, BUFFER and UTILS hold the three
# images' archives.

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
  "UTILS|aust_set_end_timestamp|1|1|1")
