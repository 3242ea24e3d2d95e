// An element made by the factory between a feeder and a catcher, in a
// pipeline with a stream format.
#pragma once

#include "aust_element_factory.h"
#include "element_fixture.h"

namespace zv_test {

struct FactoryLine {
  // without_src / without_sink leave the element's output / input unlinked.
  FactoryLine(const char* type, std::initializer_list<std::pair<std::string, std::string>> props,
              bool without_src = false, bool without_sink = false)
      : FactoryLine(type, props, Chain::Format{}, without_src, without_sink) {}
  // The pipeline with this stream format.
  FactoryLine(const char* type, std::initializer_list<std::pair<std::string, std::string>> props,
              Chain::Format format, bool without_src = false, bool without_sink = false)
      : feed(new FeedElement("feed")), sink(new CatchElement("sink")) {
    e = ElementFactory::getInstance().make(type, type);
    EXPECT_NE(e, nullptr);
    for (const auto& [key, value] : props) {
      set_property(e, key, value);
    }
    chain = new Chain({e}, format);
    J().addElement(chain->pipe, feed);
    J().addElement(chain->pipe, sink);
    if (!without_sink) {
      EXPECT_EQ(J().linkElement(feed, e), 0u);
    }
    if (!without_src) {
      EXPECT_EQ(J().linkElement(e, sink), 0u);
    }
  }
  ~FactoryLine() {
    (void)chain->set(STATE_IDLE);
    delete chain;
    delete sink;
    delete e;
    delete feed;
  }
  static const aust_jump_table_t& J() { return g_aust_jump_table; }

  FeedElement* feed;
  CatchElement* sink;
  MsgElement* e = nullptr;
  Chain* chain = nullptr;
};

}  // namespace zv_test
