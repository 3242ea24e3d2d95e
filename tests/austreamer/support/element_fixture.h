// Test elements around an element under test, as the streamer tests run
// them on the sim board: a feeder that submits frames of floats from its own
// buffer (also on MSG_NEED_DATA), a catcher that records what reaches it and
// releases it, a buffer that counts what is asked of it, and a pipeline with
// the stream format that links a chain of elements.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "aust_msg_element.h"
#include "aust_pipeline.h"
#include "lib_jumptable.h"
#include "streamer_fixture.h"

namespace zv_test {

using Floats = std::vector<float>;
using Bytes = std::vector<uint8_t>;

// C-heap storage that grows on require; counts required, releases and
// deletions; refuse makes require give null.
class CountingBuffer : public AustBuffer {
 public:
  CountingBuffer() : AustBuffer(BUF_SRAM) {}
  ~CountingBuffer() override;
  void* require(int n) override;
  void release() override;
  void* payload() override { return payload_; }
  int size() override { return size_; }

  int required = 0;
  int releases = 0;
  bool refuse = false;
  // Over all counting buffers (a deleted one's counts are gone with it).
  static int& deletions();
  static int& all_releases();
};

// Submits frames from its own buffer (a CountingBuffer unless the test sets
// another); with next_frame set it answers each MSG_NEED_DATA with one.
class FeedElement : public MsgElement {
 public:
  explicit FeedElement(const char* name);
  // Fills n bytes (the floats first, the rest 0xEE) and submits them.
  void push(const Floats& samples, int bytes = -1, uint32_t ctrl = 0);
  void msgHandler(AustMessage* msg) override;
  CountingBuffer* counting() const { return static_cast<CountingBuffer*>(buffer_); }
  std::function<Floats()> next_frame;
  int need_data = 0;
};

// What reached the catcher.
struct Caught {
  AustBuffer* buffer;
  Bytes bytes;
  uint32_t ctrl;
  Floats floats() const;
};

// Records every buffer on its input pads and releases it (unless release is
// false); with on_frame set it hands the floats there and records nothing.
class CatchElement : public MsgElement {
 public:
  explicit CatchElement(const char* name);
  uint32_t process(AustPad* pad) override;
  std::vector<Caught> caught;
  bool release = true;
  std::function<void(const float*, size_t)> on_frame;
  int frames = 0;
};

// A pipeline with "sample-rate", "channels", "sample-number" and
// "sample-bit-depth" set (empty values are left unset), holding the given
// elements in order, each linked to the next.
class Chain {
 public:
  struct Format {
    const char* rate = "48000";
    const char* channels = "2";
    const char* number = "4";
    const char* depth = "24";
  };
  Chain(std::initializer_list<AustElement*> elements, Format format);
  Chain(std::initializer_list<AustElement*> elements) : Chain(elements, Format{}) {}
  ~Chain();
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  STATE_RETURN set(STATE s) { return pipe->setState(s); }
  // Publishes a message with these properties on the bus and lets the audio
  // task deliver it.
  void publish(int id, std::initializer_list<std::pair<std::string, std::string>> props = {});

  AustPipeline* pipe = nullptr;
};

// Sets a property through the entry-point table.
void set_property(AustObject* obj, const std::string& key, const std::string& value);

// Runs the element's processing for buffer on its input pad index directly,
// returning its result (the submitting pad would drop it).
uint32_t process_on(MsgElement* e, size_t pad, AustBuffer* buffer);

// Lets the audio task run what is pending.
void deliver();

// The virtual-table pointer of an object: the same for two objects of one
// class (the firmware classes carry no type information).
inline const void* vptr_of(const void* obj) { return *static_cast<const void* const*>(obj); }

}  // namespace zv_test
