# Which classes and functions each image's streamer libraries define, for
# tests/support/image_contents.cmake: CORE, BUFFER, UTILS, ALGO, SRC_SINK and
# CODEC hold the three images' archives.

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
  "SRC_SINK|LeAudioSinkElement::process(AustPad*)|1|0|0"
  "CODEC|Lc3DecElement::process(AustPad*)|1|0|0"
  "CODEC|Lc3EncElement::process(AustPad*)|1|0|0"
  "CODEC|SbcDecElement::process(AustPad*)|0|1|1"
  "CODEC|SbcEncElement::process(AustPad*)|0|1|1"
  "CODEC|CvsdDecElement::process(AustPad*)|0|1|1"
  "CODEC|CvsdEncElement::process(AustPad*)|0|1|1")
