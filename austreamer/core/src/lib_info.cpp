/*
 * Fixed build identification strings, reached through the jump table's first entries.
 */
#include "lib_info.h"

const char* aust_get_compiling_date(void) { return "2025-06-19 12:15:40"; }

const char* aust_get_sha1_id(void) { return "5d41c8a09e3b7f26c1d84e7a90b35f1c62e8d4a7"; }
