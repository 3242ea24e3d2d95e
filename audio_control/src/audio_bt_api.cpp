#include "audio_bt_api.h"

#include <atomic>
#include <stddef.h>

namespace {

/* One aligned word: a load or store of it is never torn. */
std::atomic<bt_pkt_free_cb> bt_pkt_free{nullptr};

} // namespace

extern "C" {

void audio_register_bt_pkt_free_cb(bt_pkt_free_cb cb) { bt_pkt_free.store(cb, std::memory_order_release); }

void audio_unregister_bt_pkt_free_cb(void) { bt_pkt_free.store(nullptr, std::memory_order_release); }

int audio_bt_pkt_free(uint8_t* pkt)
{
    const bt_pkt_free_cb cb = bt_pkt_free.load(std::memory_order_acquire);
    if (cb == NULL) {
        return -1;
    }
    cb(pkt);
    return 0;
}

} // extern "C"
