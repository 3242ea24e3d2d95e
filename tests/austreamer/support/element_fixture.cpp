/*
 * Drives elements through the entry-point table, so that a test can feed, catch and steer a stream
 * by hand. A feeder takes storage from its buffer, fills it and submits it on its first output
 * pad; a catcher further down copies the bytes and releases the buffer. Chain creates the
 * pipeline, sets the stream format, then adds and links the elements in order. Publishing on its
 * bus ends with a short sleep in which the audio task can deliver the message.
 */
#include "element_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "aust_pad.h"

namespace zv_test {

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

}  // namespace

CountingBuffer::~CountingBuffer() {
  std::free(payload_);
  deletions()++;
}

int& CountingBuffer::deletions() {
  static int n = 0;
  return n;
}

// Storage is replaced whenever the size changes, without keeping the bytes, so an earlier payload
// pointer is then invalid; the same size returns the same block. A refused call is counted as
// well.
void* CountingBuffer::require(int n) {
  required++;
  if (refuse || n < 1) {
    return nullptr;
  }
  if (n != size_) {
    std::free(payload_);
    payload_ = std::malloc(static_cast<size_t>(n));
    size_ = n;
  }
  return payload_;
}

int& CountingBuffer::all_releases() {
  static int n = 0;
  return n;
}

void CountingBuffer::release() {
  releases++;
  all_releases()++;
}

FeedElement::FeedElement(const char* name) {
  J.setName(this, aust::string(name));
  J.setBuffer(this, new CountingBuffer());
}

// A negative bytes means the size of the floats: 4 samples give 16 bytes. With 4 samples and bytes
// 20 the last 4 stay 0xEE; with bytes 8 only the first 2 floats are sent.
void FeedElement::push(const Floats& samples, int bytes, uint32_t ctrl) {
  const int n = bytes < 0 ? static_cast<int>(samples.size() * 4) : bytes;
  auto* p = static_cast<uint8_t*>(J.require(buffer_, n));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xEE, static_cast<size_t>(n));
  std::memcpy(p, samples.data(), std::min<size_t>(samples.size() * 4, static_cast<size_t>(n)));
  J.setBufferRef(out_pad_0_, buffer_);
  J.setCtrlInfo(out_pad_0_, ctrl);
  J.submit(out_pad_0_);
}

void FeedElement::msgHandler(AustMessage* msg) {
  if (J.getMsgID(msg) == MSG_NEED_DATA && next_frame) {
    need_data++;
    push(next_frame());
  }
}

Floats Caught::floats() const {
  // The division drops a tail shorter than a float: 10 bytes give 2 floats.
  Floats f(bytes.size() / 4);
  std::memcpy(f.data(), bytes.data(), f.size() * 4);
  return f;
}

CatchElement::CatchElement(const char* name) { J.setName(this, aust::string(name)); }

uint32_t CatchElement::process(AustPad* pad) {
  AustBuffer* b = J.getBuffer(pad);
  const auto* p = static_cast<const uint8_t*>(J.payload(b));
  const int n = J.size(b);
  frames++;
  if (on_frame) {
    on_frame(reinterpret_cast<const float*>(p), static_cast<size_t>(n) / 4);
  } else {
    // The bytes are copied before the release below, after which the buffer may be filled again.
    caught.push_back({b, Bytes(p, p + (n > 0 ? n : 0)), pad->getCtrlInfo()});
  }
  if (release) {
    J.release(b);
  }
  return 0;
}

void set_property(AustObject* obj, const std::string& key, const std::string& value) {
  J.setProperty(obj, aust::string(key.data(), key.size()), aust::string(value.data(), value.size()));
}

Chain::Chain(std::initializer_list<AustElement*> elements, Format format) {
  pipe = J.pipelineCreate(&port_func_tbl_ptr);
  EXPECT_NE(pipe, nullptr);
  J.setName(pipe, aust::string("pipe"));
  const std::pair<const char*, const char*> props[] = {
      {"sample-rate", format.rate}, {"channels", format.channels},
      {"sample-number", format.number}, {"sample-bit-depth", format.depth}};
  for (const auto& [key, value] : props) {
    if (value != nullptr && *value != '\0') {
      set_property(pipe, key, value);
    }
  }
  AustElement* up = nullptr;
  for (AustElement* e : elements) {
    J.addElement(pipe, e);
    if (up != nullptr) {
      EXPECT_EQ(J.linkElement(up, e), 0u);
    }
    up = e;
  }
}

Chain::~Chain() { J.pipelineDestroy(pipe); }

void Chain::publish(int id, std::initializer_list<std::pair<std::string, std::string>> props) {
  AustMessage* msg = J.messageCreate(id, &port_func_tbl_ptr);
  ASSERT_NE(msg, nullptr);
  for (const auto& [key, value] : props) {
    set_property(msg, key, value);
  }
  J.publish(J.getBus(pipe), msg);
  deliver();
}

uint32_t process_on(MsgElement* e, size_t pad, AustBuffer* buffer) {
  AustPad* in = e->getSinkPads().at(pad);
  J.setBufferRef(in, buffer);
  return J.process(e, in);
}

// Needs a running kernel, as the calling task sleeps for one tick.
void deliver() { vTaskDelay(1); }

}  // namespace zv_test
