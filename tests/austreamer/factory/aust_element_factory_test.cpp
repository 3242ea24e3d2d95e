// The element factory of each image: the class and default buffer (or none)
// of every element it builds, the refusal of its other rows (no class), of
// other images' names, of pipelines and empty names, its buffers by name,
// allocation failures leaving nothing behind, and the named pipelines' bus
// events.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "aust_adev_sink_element.h"
#include "aust_adev_src_element.h"
#include "aust_convert_element.h"
#include "aust_element_factory.h"
#include "aust_gain_element.h"
#include "dtcm_buffer.h"
#include "element_fixture.h"
#include "malloc_failure.h"
#include "sram_buffer.h"
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "aust_le_audio_sink_element.h"
#include "aust_le_audio_src_element.h"
#include "aust_lc3_dec_element.h"
#include "aust_lc3_enc_element.h"
#include "bt_buffer.h"
#include "extend_buffer.h"
#else
#include "aust_hfp_sink_element.h"
#include "aust_hfp_src_element.h"
#include "aust_resample_element.h"
#include "aust_sniffer_element.h"
#include "aust_cvsd_dec_element.h"
#include "aust_cvsd_enc_element.h"
#include "aust_sbc_dec_element.h"
#include "aust_sbc_enc_element.h"
#endif
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "aust_a2dp_src_element.h"
#include "aust_reframe_element.h"
#include "reframe_buffer.h"
#endif

namespace {

using zv_test::heap_counts;
using zv_test::StreamerTest;
using zv_test::vptr_of;

// getName, getBus and pipelineDestroy are called through this table below. The reference copies
// nothing, so a call uses whatever entry the table holds at that moment.
const aust_jump_table_t& J = g_aust_jump_table;

using Lines = std::vector<std::string>;

// Pairs a buffer's factory name with the type its getType() must report. Rows are also matched by
// position: the buffer test keeps a parallel list of class pointers, so row order matters.
struct BufferRow {
  const char* name;
  buffer_type_t type;
};

// Each image's element names: what the other images must not find.
const std::vector<const char*> kCisNames = {
    "pipeline", "leaudiosrc", "leaudiosink", "adevsink", "lc3encoder", "lc3decoder", "convert", "gain", "lc3enc",
    "lc3dec"};
const std::vector<const char*> kDualNames = {
    "pipeline", "a2dpsrc", "hfpsrc", "hfpsink", "adevsrc", "adevsink", "reframe", "convert", "gain", "sniffer",
    "resample", "sbcenc", "sbcdec", "cvsdenc", "cvsddec"};
const std::vector<const char*> kHandsfreeNames = {
    "pipeline", "hfpsrc", "hfpsink", "adevsrc", "adevsink", "convert", "gain", "sniffer", "resample", "sbcenc",
    "sbcdec", "cvsdenc", "cvsddec"};

// Keep the order of these rows in step with the vptrs list in the buffer test. There index 2 is
// ExtendBuffer and index 3 is BtBuffer, so swapping two rows here would compare a buffer with the
// wrong class.
const std::vector<BufferRow> kCisBuffers = {
    {"dtcmbuffer", BUF_DTCM}, {"srambuffer", BUF_SRAM}, {"extendbuffer", BUF_EXTEND}, {"btbuffer", BUF_BT}};
const std::vector<BufferRow> kDualBuffers = {
    {"dtcmbuffer", BUF_DTCM}, {"srambuffer", BUF_SRAM}, {"reframebuffer", BUF_REFRAME}};
const std::vector<BufferRow> kHandsfreeBuffers = {{"dtcmbuffer", BUF_DTCM}, {"srambuffer", BUF_SRAM}};

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
// All three tables are compiled into each image and the macro just picks which one counts as its
// own. The others stay available as sources of names that must be refused.
const std::vector<BufferRow>& kBuffers = kCisBuffers;
#elif defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
const std::vector<BufferRow>& kBuffers = kDualBuffers;
#else
// The hands-free rows are the fallback when neither image macro is defined, so a new image without
// a branch of its own would be tested against them.
const std::vector<BufferRow>& kBuffers = kHandsfreeBuffers;
#endif

// The element classes built so far, each with a reference object's class
// and its default buffer.
struct Built {
  const char* name;
  // Taken from a locally constructed object of the expected class. Comparing it with the made
  // element's pointer checks the dynamic class, which the MsgElement* returned by the factory does
  // not show.
  const void* vptr;
  // BUF_NONE means the element must come without a buffer, so getBuffer() has to return null
  // instead of a buffer of that type.
  buffer_type_t buffer;
};

// The names whose rows have a class in this image (and the pipeline row).
const std::set<std::string> kBuilt = {
    "pipeline", "gain", "convert",
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    "leaudiosrc", "leaudiosink", "lc3enc", "lc3dec",
#else
    "hfpsrc", "hfpsink", "resample", "sniffer", "sbcenc", "sbcdec", "cvsdenc", "cvsddec",
#endif
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
    "a2dpsrc", "reframe",
#endif
};

class FactoryTest : public StreamerTest {
 protected:
  // Bound while the fixture is being constructed, which is before SetUp() and outside run_audio.
  // The tests' make calls all run inside run_audio.
  ElementFactory& factory = ElementFactory::getInstance();
};

// Reference objects supply the expected classes, then each name is made, checked and deleted. A
// new element class needs a row in built and a name in kBuilt under the same image condition, or
// the size check stops the test.
TEST_F(FactoryTest, EveryBuiltElementComesAsItsClassNamedAsAskedWithItsDefaultBuffer) {
  run_audio([this] {
    GainElement gain;
    ConvertElement convert;
    std::vector<Built> built = {{"gain", vptr_of(&gain), BUF_DTCM}, {"convert", vptr_of(&convert), BUF_DTCM}};
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    LeAudioSrcElement le_src;
    LeAudioSinkElement le_sink;
    Lc3EncElement lc3enc;
    Lc3DecElement lc3dec;
    built.insert(built.end(), {{"leaudiosrc", vptr_of(&le_src), BUF_DTCM},
                               {"leaudiosink", vptr_of(&le_sink), BUF_NONE},
                               {"lc3enc", vptr_of(&lc3enc), BUF_DTCM},
                               {"lc3dec", vptr_of(&lc3dec), BUF_DTCM}});
#else
    HfpSrcElement hfp_src;
    HfpSinkElement hfp_sink;
    ResampleElement resample;
    SnifferElement sniffer;
    SbcEncElement sbcenc;
    SbcDecElement sbcdec;
    CvsdEncElement cvsdenc;
    CvsdDecElement cvsddec;
    built.insert(built.end(), {{"hfpsrc", vptr_of(&hfp_src), BUF_DTCM},
                               {"hfpsink", vptr_of(&hfp_sink), BUF_NONE},
                               {"resample", vptr_of(&resample), BUF_DTCM},
                               {"sniffer", vptr_of(&sniffer), BUF_NONE},
                               {"sbcenc", vptr_of(&sbcenc), BUF_DTCM},
                               {"sbcdec", vptr_of(&sbcdec), BUF_DTCM},
                               {"cvsdenc", vptr_of(&cvsdenc), BUF_DTCM},
                               {"cvsddec", vptr_of(&cvsddec), BUF_DTCM}});
#endif
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
    A2dpSrcElement a2dp_src;
    ReframeElement reframe;
    built.insert(built.end(), {{"a2dpsrc", vptr_of(&a2dp_src), BUF_DTCM}, {"reframe", vptr_of(&reframe), BUF_REFRAME}});
#endif
    // Worked through for the CIS image: gain and convert plus four more make 6 rows in built, and
    // kBuilt holds those 6 and the pipeline, 7. The dual-mode image gives 12 and 13, the
    // hands-free one 10 and 11.
    ASSERT_EQ(built.size() + 1, kBuilt.size());  // kBuilt also names the pipeline row
    for (const Built& b : built) {
      SCOPED_TRACE(b.name);
      // Counted after the reference objects exist, so they do not enter the comparison. As the
      // delete below is the sole cleanup, equal counts require the element to take its default
      // buffer with it.
      const auto before = heap_counts();
      // The first argument selects the table row, the second becomes the element's own name. The
      // my_ prefix keeps them different, so an element named after its row would fail the getName
      // check.
      MsgElement* e = factory.make(b.name, aust::string("my_") + b.name);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(vptr_of(e), b.vptr);
      EXPECT_EQ(J.getName(e), aust::string("my_") + b.name);
      if (b.buffer == BUF_NONE) {
        EXPECT_EQ(e->getBuffer(), nullptr);
      } else {
        ASSERT_NE(e->getBuffer(), nullptr);
        EXPECT_EQ(e->getBuffer()->getType(), b.buffer);
      }
      EXPECT_EQ(e->getState(), STATE_IDLE);
      delete e;
      EXPECT_EQ(heap_counts(), before);
    }
  });
}

// The two device elements are left out of kBuilt and skipped by the refusal test, so their class
// and buffer are checked here. The heap counts are not compared for them.
TEST_F(FactoryTest, TheAudioDeviceElementsComeWithTheirDefaultBuffers) {
  run_audio([this] {
    AdevSinkElement sink;
    MsgElement* e = factory.make("adevsink", "speaker");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(vptr_of(e), vptr_of(&sink));
    EXPECT_EQ(J.getName(e), aust::string("speaker"));
    EXPECT_EQ(e->getBuffer(), nullptr);
    delete e;
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    AdevSrcElement src;
    e = factory.make("adevsrc", "mic");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(vptr_of(e), vptr_of(&src));
    ASSERT_NE(e->getBuffer(), nullptr);
    EXPECT_EQ(e->getBuffer()->getType(), BUF_DTCM);
    delete e;
#endif
  });
}

TEST_F(FactoryTest, ARowWhoseElementThisImageDoesNotHoldIsRefusedAndLeavesNothing) {
  run_audio([this] {
    // The image's own table, every row of it: the rows after its last are
    // empty pipeline rows, never found by name.
    for (const element_info_t& r : element_info) {
      if (r.type == PIPELINE) {
        // PIPELINE has the value 0, as the "type 0" log line further down shows, so a zero-filled
        // row reads as a pipeline with an empty name and passes here.
        EXPECT_TRUE(r.name[0] == '\0' || std::string(r.name) == "pipeline") << r.name;
        continue;
      }
      const std::string name = r.name;
      // Going by the name lists above, the rows left after these skips are lc3encoder and
      // lc3decoder in the CIS image, and none in the other two.
      if (kBuilt.count(name) != 0) {
        continue;
      }
      if (name == "adevsink" || name == "adevsrc") {
        continue;
      }
      SCOPED_TRACE(name);
      board.itm().clear();
      const auto before = heap_counts();
      EXPECT_EQ(factory.make(r.name, "x"), nullptr);
      // Just the scheduler heap is compared, because logging is on and capturing the two expected
      // lines takes C heap.
      EXPECT_EQ(heap_counts().scheduler_free, before.scheduler_free);
      // Two layers report the refusal in turn: create_element names the instance, x, and the
      // numeric type, then make names the row. The order of the lines is part of the check.
      EXPECT_EQ(log(), Lines({"Factory: create_element need to add implementation for [x] type " + std::to_string(r.type),
                              "Factory: create AustElement " + name + " fail"}));
    }
  });
}

TEST_F(FactoryTest, OtherImagesNamesPipelinesEmptyAndOverlongNamesAreNotFound) {
  run_audio([this] {
    std::set<std::string> names = {"", "pipeline", "Gain", "gain ", "gaingaingaingaingain", "lc3dec\t"};
    for (const auto* image : {&kCisNames, &kDualNames, &kHandsfreeNames}) {
      names.insert(image->begin(), image->end());
    }
    for (const element_info_t& r : element_info) {
      if (r.type != PIPELINE) {
        // Names shared between images, such as gain, came in from the lists and must go again if
        // this image's table has them. The pipeline name is kept on purpose: its row exists, yet
        // asking for it must fail.
        names.erase(r.name);
      }
    }
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      board.itm().clear();
      EXPECT_EQ(factory.make(aust::string(name.data(), name.size()), "x"), nullptr);
      EXPECT_EQ(log(), Lines({"Factory: couldn't find AustElement " + name}));
    }
  });
}

TEST_F(FactoryTest, BuffersComeByNameAsTheirClassAndOtherImagesBuffersAreNotFound) {
  run_audio([this] {
    // Filled in the order of kBuffers, since the loop below pairs the two by index. For the
    // dual-mode image that is dtcm, sram, reframe.
    std::vector<const void*> vptrs;
    DtcmBuffer dtcm;
    SramBuffer sram;
    vptrs = {vptr_of(&dtcm), vptr_of(&sram)};
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    ExtendBuffer extend;
    BtBuffer bt;
    vptrs.insert(vptrs.end(), {vptr_of(&extend), vptr_of(&bt)});
#elif defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
    ReframeBuffer reframe;
    vptrs.push_back(vptr_of(&reframe));
#endif
    for (size_t i = 0; i < kBuffers.size(); i++) {
      SCOPED_TRACE(kBuffers[i].name);
      // With one argument make looks up a buffer; with two it looks up an element. The caller owns
      // the result and deletes it through the base pointer.
      AustBuffer* b = factory.make(kBuffers[i].name);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->getType(), kBuffers[i].type);
      EXPECT_EQ(vptr_of(b), vptrs[i]);
      delete b;
    }
    std::set<std::string> names = {"", "emptybuffer", "DTCMBUFFER"};
    for (const auto* rows : {&kCisBuffers, &kDualBuffers, &kHandsfreeBuffers}) {
      for (const BufferRow& r : *rows) {
        names.insert(r.name);
      }
    }
    for (const BufferRow& r : kBuffers) {
      names.erase(r.name);
    }
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      board.itm().clear();
      EXPECT_EQ(factory.make(aust::string(name.data(), name.size())), nullptr);
      EXPECT_EQ(log(), Lines({"Factory: couldn't find AustBuffer " + name}));
    }
  });
}

TEST_F(FactoryTest, CreateBufferRefusesAKindWithoutAClassInThisImage) {
  run_audio([this] {
    std::set<int> held;
    for (const BufferRow& r : kBuffers) {
      held.insert(r.type);
    }
    // Both ends are included, so BUF_NONE and BUF_MAX themselves must be refused, along with each
    // type between them that has no row in kBuffers.
    for (int t = BUF_NONE; t <= BUF_MAX; t++) {
      if (held.count(t) != 0) {
        continue;
      }
      SCOPED_TRACE(t);
      board.itm().clear();
      EXPECT_EQ(create_buffer(static_cast<buffer_type_t>(t)), nullptr);
      EXPECT_EQ(log(), Lines({"Factory: create_buffer need to add type implementation"}));
    }
    board.itm().clear();
    EXPECT_EQ(create_element(PIPELINE, "p"), nullptr);  // a pipeline is no element
    EXPECT_EQ(log(), Lines({"Factory: create_element need to add implementation for [p] type 0"}));
  });
}

TEST_F(FactoryTest, AFailedAllocationLeavesNothingBehind) {
  run_audio(
      [this] {
        struct Case {
          size_t fail;
          const char* line;
        };
        const Case cases[] = {
            {sizeof(GainElement), "Factory: create AustElement gain fail"},
            {sizeof(DtcmBuffer), "Factory: create default AustBuffer for gain fail"},
        };
        for (const Case& c : cases) {
          SCOPED_TRACE(c.line);
          // Heaps compared without logging (the capture of a line takes C
          // heap), the line seen on a second run.
          aust_set_log_lvl_mask(0);
          const auto before = heap_counts();
          // Arms a failure for an allocation of exactly this size. It reads 0 again once it has
          // struck, so it has to be set anew before the second run.
          zv_test::fail_malloc_of_size() = c.fail;
          EXPECT_EQ(factory.make("gain", "g"), nullptr);
          EXPECT_EQ(zv_test::fail_malloc_of_size(), 0u);  // the allocation was the one that failed
          EXPECT_EQ(heap_counts(), before);
          aust_set_log_lvl_mask(0x08);
          board.itm().clear();
          zv_test::fail_malloc_of_size() = c.fail;
          EXPECT_EQ(factory.make("gain", "g"), nullptr);
          EXPECT_EQ(log(), Lines({c.line}));
        }
        board.itm().clear();
        // The same size as in the second case, but asked for by buffer name: no element is
        // involved and the message is a different one. The mask is still 0x08 from the last pass,
        // so the line is captured.
        zv_test::fail_malloc_of_size() = sizeof(DtcmBuffer);
        EXPECT_EQ(factory.make("dtcmbuffer"), nullptr);
        EXPECT_EQ(log(), Lines({"Factory: create AustBuffer dtcmbuffer fail"}));
      },
      0x08);  // level 3 only: the heaps are compared across the calls
}

TEST_F(FactoryTest, NamedPipelinesTakeTheirBusEventAndOtherNamesAreRefused) {
  run_audio([this] {
    // The three events differ, so a value left in the shared port table by the previous pass
    // cannot satisfy the next one: after CODER leaves 3, DSP must change it to 4.
    const std::pair<const char*, uint32_t> names[] = {{"CODER", 3}, {"DSP", 4}, {"TOOL", 2}};
    for (const auto& [name, event] : names) {
      SCOPED_TRACE(name);
      AustPipeline* p = create_pipeline(name);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(J.getBus(p)->getEventId(), event);
      EXPECT_EQ(port_func_tbl_ptr.event_id, event);  // later pipelines of the table get it too
      J.pipelineDestroy(p);
    }
    // Near misses show that the match is exact: lower case, a trailing space and a shortened CODER
    // are refused, and so is the element table's own pipeline name.
    for (const char* name : {"dsp", "DSP ", "CODE", "", "pipeline"}) {
      SCOPED_TRACE(name);
      board.itm().clear();
      EXPECT_EQ(create_pipeline(name), nullptr);
      EXPECT_EQ(log(), Lines({std::string("Factory: pipeline name Unrecognized ") + name}));
    }
  });
}

}  // namespace
