/*
 * Text utility of the BR/EDR images' host stack.
 */
#ifndef BT_UTIL_H
#define BT_UTIL_H

#include <stdint.h>

#include "gap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces, in place, every occurrence of "00:00:00:00:00:00" within the
   first length bytes of name by the address text: addr[0] first, each byte
   two upper-case hexadecimal digits, separated by ':'. */
void bt_replace_bd_addr_placeholder(char* name, uint16_t length, const gap_addr_t* p_addr);

#ifdef __cplusplus
}
#endif

#endif /* BT_UTIL_H */
