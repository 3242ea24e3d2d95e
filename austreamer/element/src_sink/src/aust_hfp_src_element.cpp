/*
 * Passes data from an outside caller to inQueue while the pipeline plays, and otherwise drops it
 * silently with HFP_SRC_ERR_NOT_PLAYING.
 */
#include "aust_hfp_src_element.h"

#include "acore_dbgio.h"
#include "aust_port.h"
#include "lib_jumptable.h"

uint32_t HfpSrcElement::callback(const uint8_t* data, uint16_t len, uint8_t ps_flag)
{
    (void)ps_flag;
    acore_dbgio_set(DBGIO_AUST_LE_AUDIO_SRC);
    uint32_t result = HFP_SRC_ERR_NOT_PLAYING;
    if (pipelinePlaying()) {
        result = inQueue(data, len);
        // A refused frame is lost; the caller gets inQueue's own code.
        if (result != 0u) {
            aust_log_printf(AUST_LOG_ERR, "%s Error: inQueue fail %d\r\n", g_aust_jump_table.getName(this).c_str(),
                            (int)result);
        }
    }
    acore_dbgio_clear(DBGIO_AUST_LE_AUDIO_SRC);
    return result;
}
