// Below the BR/EDR profiles' fuzz targets: the print engine asks the core
// whether it runs in an interrupt, never the case here.
#include <cstdint>

extern "C" uint32_t sim_cpu_get_ipsr(void) { return 0; }
