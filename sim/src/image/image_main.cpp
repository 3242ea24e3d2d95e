// The host program of one firmware image (built once per image): the board
// with the image's radio buffer size, and the image's own vector table.
#include "sim/image/image_board.h"

extern "C" void (*const __Vectors[])(void);

int main(int argc, char** argv) {
  sim::ImageConfig config;
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
  config.radio_buffer_size = 704;
#endif
  return sim::run_image(argc, argv, config, __Vectors);
}
