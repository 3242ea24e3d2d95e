// The local LE Audio configuration record of cis_acceptor_fw: written when
// the audio unicast server is configured, read by it per connection.
#include <string.h>

#include "utils.h"

namespace {
utils_audio_le_cfg_t utils_audio_le_cfg_local;
}  // namespace

extern "C" {

void utils_audio_init(void)
{
    memset(&utils_audio_le_cfg_local, 0, sizeof utils_audio_le_cfg_local);
}

utils_audio_le_cfg_t* utils_audio_le_get_cfg_local(void)
{
    return &utils_audio_le_cfg_local;
}

}  // extern "C"
