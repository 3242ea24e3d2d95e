// The streamer's cost per audio frame on the simulated board: one buffer
// submitted through a pipeline of five elements that hand it on pad to pad,
// one bus message made, published and delivered in the audio task to a
// pipeline with five subscribed elements, one 5 ms mono frame (240
// samples) through the gain and the mono-to-stereo conversion the factory
// makes, and one 10 ms stereo frame of A2DP audio (441 frames) through the
// resampler from 44.1 to 48 kHz.
//
// One board and one scheduler serve every benchmark of the process: the host
// resumes the run, the bench task runs the timed loop and stops the run again.
#include <benchmark/benchmark.h>

#include "FreeRTOS.h"
#include "acore_event.h"
#include "aust_element_factory.h"
#include "aust_port.h"
#include "dtcm_buffer.h"
#include "lib_jumptable.h"
#include "sim/board.h"
#include "task.h"

namespace {

constexpr int kElements = 5;

enum class Mode { Submit, Message, GainConvert, Resample };

constexpr int kFrameSamples = 240;
constexpr int kA2dpSamples = 2 * 441;

const aust_jump_table_t& J = g_aust_jump_table;

benchmark::State* g_state;
Mode g_mode;
aust_thread_t g_audio;
uint64_t g_arrivals;

void wake() { aust_thread_notify_give(&g_audio); }

// A pass-through element: the buffer received goes out on the first output,
// as elements that do not change the data do.
uint32_t forward(AustPad* pad, void* self) {
  auto* e = static_cast<AustElement*>(self);
  AustPad* out = e->getSrcPads().empty() ? nullptr : e->getSrcPads()[0];
  if (out == nullptr) {
    g_arrivals++;
    return 0;
  }
  J.setBufferRef(out, J.getBuffer(pad));
  J.setCtrlInfo(out, 0);
  J.submit(out);
  return 0;
}

void count_message(AustMessage* msg, void*) {
  if (J.getMsgID(msg) == MSG_NEED_DATA) {
    g_arrivals++;
  }
}

// The end of a chain: the frame is consumed.
uint32_t consume(AustPad* pad, void*) {
  J.release(J.getBuffer(pad));
  g_arrivals++;
  return 0;
}

// source -> middle elements -> sink in a playing 48 kHz stereo pipeline;
// returns the source's output pad.
AustPad* playing_chain(std::initializer_list<AustElement*> middle) {
  AustPipeline* p = J.pipelineCreate(&port_func_tbl_ptr);
  J.setProperty(p, "sample-rate", "48000");
  J.setProperty(p, "channels", "2");
  auto* src = new AustElement(&port_func_tbl_ptr);
  auto* sink = new AustElement(&port_func_tbl_ptr);
  J.registerCallback(sink, AustElementCb_t{nullptr, nullptr, consume, sink});
  AustElement* up = src;
  J.addElement(p, src);
  for (AustElement* e : middle) {
    J.addElement(p, e);
    J.linkElement(up, e);
    up = e;
  }
  J.addElement(p, sink);
  J.linkElement(up, sink);
  J.setState(p, STATE_PLAY);
  return src->getSrcPads()[0];
}

AustPad* gain_convert_chain() {
  ElementFactory& factory = ElementFactory::getInstance();
  MsgElement* gain = factory.make("gain", "gain");
  MsgElement* convert = factory.make("convert", "convert");
  J.setProperty(gain, "gain", "-6");
  J.setProperty(convert, "in-channels", "1");
  J.setProperty(convert, "out-channels", "2");
  return playing_chain({gain, convert});
}

AustPad* resample_chain() {
  MsgElement* resample = ElementFactory::getInstance().make("resample", "resample");
  J.setProperty(resample, "sr-in", "44100");
  return playing_chain({resample});
}

// A frame of n samples of a test signal in its own block.
float* signal(DtcmBuffer& b, int n) {
  auto* samples = static_cast<float*>(J.require(&b, n * 4));
  for (int i = 0; i < n; i++) {
    samples[i] = static_cast<float>(i * 37 % 2000 - 1000);
  }
  return samples;
}

void bench_task(void*) {
  static AustElement* elements[kElements];
  AustPipeline* p = J.pipelineCreate(&port_func_tbl_ptr);
  for (auto*& e : elements) {
    e = new AustElement(&port_func_tbl_ptr);
    J.registerCallback(e, AustElementCb_t{nullptr, count_message, forward, e});
    J.addElement(p, e);
  }
  for (int i = 0; i + 1 < kElements; i++) {
    J.linkElement(elements[i], elements[i + 1]);
  }
  J.setState(p, STATE_PLAY);
  DtcmBuffer frame;
  J.require(&frame, 480);
  AustPad* first = elements[0]->getSrcPads()[0];
  AustPad* source = gain_convert_chain();
  DtcmBuffer mono;
  signal(mono, kFrameSamples);
  AustPad* a2dp_source = resample_chain();
  DtcmBuffer a2dp;
  signal(a2dp, kA2dpSamples);
  for (;;) {
    g_arrivals = 0;
    if (g_mode == Mode::GainConvert) {
      for (auto _ : *g_state) {
        // The source hands the frame on; the gain gives it back.
        J.require(&mono, kFrameSamples * 4);
        J.setBufferRef(source, &mono);
        J.submit(source);
      }
    } else if (g_mode == Mode::Resample) {
      for (auto _ : *g_state) {
        J.require(&a2dp, kA2dpSamples * 4);
        J.setBufferRef(a2dp_source, &a2dp);
        J.submit(a2dp_source);
      }
    } else if (g_mode == Mode::Submit) {
      for (auto _ : *g_state) {
        // The source's part of an element's process: bind and submit.
        J.setBufferRef(first, &frame);
        J.submit(first);
      }
    } else {
      // This task is the audio task: the publish wakes it, the pass delivers.
      for (auto _ : *g_state) {
        J.publish(J.getBus(p), J.messageCreate(MSG_NEED_DATA, &port_func_tbl_ptr));
        audio_event_schedule();
        aust_thread_notify_take();
      }
    }
    g_state->SetItemsProcessed(static_cast<int64_t>(g_state->iterations()));
    g_state->counters["arrivals_per_item"] =
        benchmark::Counter(static_cast<double>(g_arrivals) / static_cast<double>(g_state->iterations()));
    sim::Board::get().cpu().stop("bench done");
  }
}

void run(benchmark::State& state, Mode mode) {
  static sim::Board board;
  static bool started = false;
  g_state = &state;
  g_mode = mode;
  sim::RunResult r;
  if (!started) {
    started = true;
    r = board.run([] {
      audio_event_init(wake);
      xTaskCreate(bench_task, "Bench", 2048, nullptr, 3, &g_audio.tid);
      vTaskStartScheduler();
    });
  } else {
    r = board.resume();
  }
  if (r.reason != sim::StopReason::Stopped) {
    state.SkipWithError(r.message.c_str());
  }
}

void BM_SubmitThroughFiveElements(benchmark::State& state) { run(state, Mode::Submit); }
BENCHMARK(BM_SubmitThroughFiveElements);

void BM_BusMessageToFiveSubscribers(benchmark::State& state) { run(state, Mode::Message); }
BENCHMARK(BM_BusMessageToFiveSubscribers);

void BM_GainAndConvertOfOneMonoFrame(benchmark::State& state) { run(state, Mode::GainConvert); }
BENCHMARK(BM_GainAndConvertOfOneMonoFrame);

void BM_ResampleOfOneA2dpFrame(benchmark::State& state) { run(state, Mode::Resample); }
BENCHMARK(BM_ResampleOfOneA2dpFrame);

}  // namespace

extern "C" {
void vApplicationMallocFailedHook(void) {}
void vApplicationStackOverflowHook(TaskHandle_t, char*) {}
uint32_t zv_freertos_sleep(uint32_t idleTime) { return idleTime; }
void zv_freertos_wakeup(uint32_t) {}
}

BENCHMARK_MAIN();
