// The codec elements' cost per frame on the simulated board: one frame
// submitted to the element as its upstream does, coded, and consumed by the
// next element. Built once per image kind: the LC3 decoder and encoder
// (cis_acceptor_fw: 16 kHz, 10 ms, 32 kbit/s), the mSBC and A2DP SBC
// decoders and encoders and the CVSD decoder and encoder of a 60-byte SCO
// payload (dualmode_media_fw).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aust_element_factory.h"
#include "aust_port.h"
#include "dtcm_buffer.h"
#include "lib_jumptable.h"
#include "support/kernel_bench.h"
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include <lc3.h>
#else
#include "sbc_adapter.h"
#endif

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

// The settings of one line as property text: rate, channels and number go to the pipeline, props
// to the codec element itself. The type doubles as the element's name.
struct Setup {
  const char* type;
  const char* rate;
  const char* channels;
  const char* number;
  std::vector<std::pair<const char*, const char*>> props;
};

// One element between a source and a consuming sink in a playing pipeline.
struct Line {
  AustPad* source = nullptr;
  std::vector<uint8_t> frame;  // what the source submits
};

// Frames that reached the sink in the current benchmark run; bench_task clears it before each
// timed loop.
uint64_t g_consumed;

uint32_t consume(AustPad* pad, void*) {
  J.release(J.getBuffer(pad));
  g_consumed++;
  return 0;
}

// Builds source, codec and sink, sets the properties before the pipeline plays, and returns the
// source's output pad once the links are made. The frame is kept with the pad so that the timed
// loop can submit it again and again.
Line make_line(const Setup& s, std::vector<uint8_t> frame) {
  AustPipeline* p = J.pipelineCreate(&port_func_tbl_ptr);
  J.setProperty(p, "sample-rate", s.rate);
  J.setProperty(p, "channels", s.channels);
  J.setProperty(p, "sample-number", s.number);
  J.setProperty(p, "sample-bit-depth", "16");
  auto* src = new AustElement(&port_func_tbl_ptr);
  MsgElement* codec = ElementFactory::getInstance().make(s.type, s.type);
  for (const auto& [key, value] : s.props) {
    J.setProperty(codec, key, value);
  }
  auto* sink = new AustElement(&port_func_tbl_ptr);
  J.registerCallback(sink, AustElementCb_t{nullptr, nullptr, consume, sink});
  AustElement* chain[] = {src, codec, sink};
  for (int i = 0; i < 3; i++) {
    J.addElement(p, chain[i]);
    if (i > 0) {
      J.linkElement(chain[i - 1], chain[i]);
    }
  }
  // This stop carries another message than done() uses, so run_scheduler reports the benchmark as
  // failed with this text.
  if (J.setState(p, STATE_PLAY) != CHANGE_SUCCESS) {
    sim::Board::get().cpu().stop("codec line did not start");
  }
  return Line{src->getSrcPads()[0], std::move(frame)};
}

// n floats of a tone, as bytes.
std::vector<uint8_t> tone_frame(size_t n, double cycles_per_sample) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; i++) {
    // Truncation leaves whole numbers within the 16-bit range, held as floats. At 0.05 cycles per
    // sample, sample 1 is 2472.1 and is stored as 2472.
    x[i] = std::trunc(8000.0f * static_cast<float>(std::sin(2.0 * M_PI * cycles_per_sample * static_cast<double>(i))));
  }
  std::vector<uint8_t> b(n * 4);
  std::memcpy(b.data(), x.data(), b.size());
  return b;
}

// Each value is an index into the vector from make_lines, so the order here must match the order
// of its push_back calls in both builds.
enum Which : int {
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
  LC3_DEC,
  LC3_ENC,
#else
  MSBC_DEC,
  MSBC_ENC,
  SBC_DEC,
  SBC_ENC,
  CVSD_DEC,
  CVSD_ENC,
#endif
  COUNT
};

std::vector<Line> make_lines() {
  std::vector<Line> lines;
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
  // The encoder state lives inside this block, so mem must outlast enc.
  std::vector<uint8_t> mem(lc3_encoder_size(10000, 16000));
  lc3_encoder_t enc = lc3_setup_encoder(10000, 16000, 0, mem.data());
  // 10 ms at 16 kHz are 160 samples.
  std::vector<int16_t> pcm(160);
  for (size_t i = 0; i < pcm.size(); i++) {
    pcm[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 0.05 * static_cast<double>(i)));
  }
  // 32 kbit/s over 10 ms are 320 bits, hence 40 bytes; the encoder line below is given the same
  // bitrate.
  std::vector<uint8_t> lc3(40);
  lc3_encode(enc, LC3_PCM_FORMAT_S16, pcm.data(), 1, 40, lc3.data());
  lines.push_back(make_line({"lc3dec", "16000", "1", "160", {}}, lc3));
  lines.push_back(make_line({"lc3enc", "16000", "1", "160", {{"bitrate", "32000"}}}, tone_frame(160, 0.05)));
#else
  // Static, so the codec state takes no room on the bench task's stack. Both SBC frames are coded
  // with it in turn.
  static sbc_t enc;
  sbc_reset(&enc);
  const std::vector<uint8_t> msbc_pcm = tone_frame(120, 0.05);
  std::vector<int16_t> pcm(256);
  for (size_t i = 0; i < pcm.size(); i++) {
    // i / 2 is an integer division, so samples 0 and 1 are equal, as are 2 and 3: read as
    // interleaved stereo, left and right carry the same tone.
    pcm[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 0.02 * static_cast<double>(i / 2)));
  }
  // 15 blocks of 8 subbands code 120 samples, which is the sample number of the mSBC lines. At
  // bitpool 26 the frame takes 57 bytes.
  const sbc_frame msbc{true, SBC_FREQ_16K, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 15, 8, 26};
  std::vector<uint8_t> msbc_frame(57);
  sbc_encode(&enc, pcm.data(), 1, nullptr, 2, &msbc, msbc_frame.data(), 57u);
  const sbc_frame joint{false, SBC_FREQ_44K1, SBC_MODE_JOINT_STEREO, SBC_BAM_LOUDNESS, 16, 8, 53};
  // For 16 blocks, 8 subbands and bitpool 53 this comes to 119 bytes: 4 of header, 8 of scale
  // factors and 107 of joint flags and samples.
  std::vector<uint8_t> sbc_frame_bytes(sbc_get_frame_size(&joint));
  // Left starts at element 0 and right at element 1, both with a stride of 2, so the 256 values
  // give 128 per channel.
  sbc_encode(&enc, pcm.data(), 2, pcm.data() + 1, 2, &joint, sbc_frame_bytes.data(),
             static_cast<unsigned>(sbc_frame_bytes.size()));
  sbc_release(&enc);
  // These must describe the same format as the msbc frame above, since the decoder line is fed the
  // bytes coded with it.
  const std::vector<std::pair<const char*, const char*>> msbc_props = {
      {"msbc", "1"}, {"mode", "mono"}, {"blocks", "15"}, {"subbands", "8"}, {"bitpool", "26"}};
  const std::vector<std::pair<const char*, const char*>> joint_props = {
      {"mode", "joint"}, {"blocks", "16"}, {"subbands", "8"}, {"bitpool", "53"}};
  lines.push_back(make_line({"sbcdec", "16000", "1", "120", msbc_props}, msbc_frame));
  lines.push_back(make_line({"sbcenc", "16000", "1", "120", msbc_props}, msbc_pcm));
  lines.push_back(make_line({"sbcdec", "44100", "2", "128", joint_props}, sbc_frame_bytes));
  lines.push_back(make_line({"sbcenc", "44100", "2", "128", joint_props}, tone_frame(256, 0.01)));
  std::vector<uint8_t> sco(60);
  for (size_t i = 0; i < sco.size(); i++) {
    // A fixed, varied pattern cut to 8 bits: for i = 40, 0x5A ^ 280 is 0x142 and 0x42 is stored.
    // CVSD has no frame header, so arbitrary bytes can be decoded.
    sco[i] = static_cast<uint8_t>(0x5A ^ (i * 7));
  }
  // CVSD carries one bit per sample, so 60 bytes are 480 samples.
  lines.push_back(make_line({"cvsddec", "64000", "1", "480", {}}, sco));
  lines.push_back(make_line({"cvsdenc", "64000", "1", "480", {}}, tone_frame(480, 0.005)));
#endif
  return lines;
}

benchmark::State* g_state;
Which g_which;

// Each pass of the outer loop serves one benchmark run: done() stops the simulation, and the next
// resume continues here with the new g_state and g_which.
void bench_task(void*) {
  // Made on the task's first pass only, before any timed loop, so building the pipelines and
  // coding the input frames is not measured.
  static std::vector<Line> lines = make_lines();
  DtcmBuffer in;
  for (;;) {
    g_consumed = 0;
    const Line& l = lines[g_which];
    // Getting the buffer and copying the frame are inside the timed loop and count towards the
    // reported cost.
    for (auto _ : *g_state) {
      // Encoders convert their input in place: each frame comes afresh.
      void* p = J.require(&in, static_cast<int>(l.frame.size()));
      std::memcpy(p, l.frame.data(), l.frame.size());
      J.setBufferRef(l.source, &in);
      J.submit(l.source);
    }
    g_state->SetItemsProcessed(static_cast<int64_t>(g_state->iterations()));
    // 1.0 means that every submitted frame brought one to the sink; a lower value shows input that
    // produced no output.
    g_state->counters["frames_out_per_item"] =
        benchmark::Counter(static_cast<double>(g_consumed) / static_cast<double>(g_state->iterations()));
    zv_bench::done();
  }
}

// The globals are set first because the bench task reads them as soon as the scheduler starts or
// the run resumes. The setup and start functions take effect only in the first call of the
// process.
void run(benchmark::State& state, Which which) {
  g_state = &state;
  g_which = which;
  zv_bench::run_scheduler(
      state, [] {},
      [] {
        // The depth is counted in stack words, not bytes. No handle is kept, as nothing notifies
        // this task.
        xTaskCreate(bench_task, "Bench", 4096, nullptr, 3, nullptr);
        vTaskStartScheduler();
      });
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
void BM_Lc3DecodeOneFrame(benchmark::State& s) { run(s, LC3_DEC); }
BENCHMARK(BM_Lc3DecodeOneFrame);
void BM_Lc3EncodeOneFrame(benchmark::State& s) { run(s, LC3_ENC); }
BENCHMARK(BM_Lc3EncodeOneFrame);
#else
void BM_MsbcDecodeOneFrame(benchmark::State& s) { run(s, MSBC_DEC); }
BENCHMARK(BM_MsbcDecodeOneFrame);
void BM_MsbcEncodeOneFrame(benchmark::State& s) { run(s, MSBC_ENC); }
BENCHMARK(BM_MsbcEncodeOneFrame);
void BM_SbcJointStereoDecodeOneFrame(benchmark::State& s) { run(s, SBC_DEC); }
BENCHMARK(BM_SbcJointStereoDecodeOneFrame);
void BM_SbcJointStereoEncodeOneFrame(benchmark::State& s) { run(s, SBC_ENC); }
BENCHMARK(BM_SbcJointStereoEncodeOneFrame);
void BM_CvsdDecodeOneScoPayload(benchmark::State& s) { run(s, CVSD_DEC); }
BENCHMARK(BM_CvsdDecodeOneScoPayload);
void BM_CvsdEncodeOneScoPayload(benchmark::State& s) { run(s, CVSD_ENC); }
BENCHMARK(BM_CvsdEncodeOneScoPayload);
#endif

}  // namespace

BENCHMARK_MAIN();
