// Text utility of the BR/EDR images.
#include "bt_util.h"

#include <string.h>

namespace {
constexpr char kPlaceholder[] = "00:00:00:00:00:00";
constexpr uint16_t kTextLen = sizeof kPlaceholder - 1;
constexpr char kHex[] = "0123456789ABCDEF";
}  // namespace

extern "C" void bt_replace_bd_addr_placeholder(char* name, uint16_t length, const gap_addr_t* p_addr)
{
    if (name == nullptr || p_addr == nullptr) {
        return;
    }
    char text[kTextLen];
    for (uint16_t i = 0; i < GAP_BD_ADDR_LEN; i++) {
        text[3 * i] = kHex[p_addr->addr[i] >> 4];
        text[3 * i + 1] = kHex[p_addr->addr[i] & 0xF];
        if (i + 1u < GAP_BD_ADDR_LEN) {
            text[3 * i + 2] = ':';
        }
    }
    for (uint16_t pos = 0; pos + kTextLen <= length;) {
        if (memcmp(name + pos, kPlaceholder, kTextLen) == 0) {
            memcpy(name + pos, text, kTextLen);
            pos = (uint16_t)(pos + kTextLen);
        } else {
            pos++;
        }
    }
}
