// The host program of one firmware image (built once per image): the board
// with the image's radio buffer size, the image's own vector table, and the
// firmware counters its run's summary reads.
#include "FreeRTOS.h"
#include "ke_mem.h"
#include "portable.h"
#include "sim/image/image_board.h"

extern "C" void (*const __Vectors[])(void);

int main(int argc, char** argv) {
  sim::ImageConfig config;
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
  config.radio_buffer_size = 704;
  config.le_audio = true;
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
