// The host program of one firmware image (built once per image): the board
// with the image's radio buffer size, the image's own vector table, and the
// firmware counters its run's summary reads.
#include "FreeRTOS.h"
#include "ke_mem.h"
#include "portable.h"
#include "sim/image/image_board.h"
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "plc_stats.h"
#endif

extern "C" void (*const __Vectors[])(void);

int main(int argc, char** argv) {
  sim::ImageConfig config;
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
  config.radio_buffer_size = 704;
  config.le_audio = true;
  config.probes.sdus = [] {
    sim::SduCounts c;
    c.received = g_plc_stats.total_frames;
    c.lost = g_plc_stats.lost_packets;
    c.invalid = g_plc_stats.invalid_packets;
    c.concealed = g_plc_stats.plc_frames;
    return c;
  };
#endif
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
  config.a2dp_sink = true;
#endif
#if defined(ZV_IMAGE_HANDSFREE_FW)
  config.hands_free = true;
#endif
  config.probes.scheduler_heap = [] {
    return sim::HeapUse{"scheduler", configTOTAL_HEAP_SIZE - xPortGetMinimumEverFreeHeapSize(), configTOTAL_HEAP_SIZE};
  };
  config.probes.kit_heaps = [] {
    std::vector<sim::HeapUse> heaps;
    const char* const names[KE_MEM_BLOCK_MAX] = {"environment", "messages", "profiles"};
    for (uint8_t h = 0; h < KE_MEM_BLOCK_MAX; ++h) {
      heaps.push_back({names[h], ke_mem_max_used(h), ke_mem_size(h)});
    }
    return heaps;
  };
  return sim::run_image(argc, argv, config, __Vectors);
}
