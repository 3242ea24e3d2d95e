// The formatted print through which every component writes its log lines
// into the output provider it was bound to.
#include "output_prov.h"

#include <stdarg.h>
#include <stdio.h>

extern "C" {

void output_prov_print_debug(void (*output)(uint16_t component_id, uint16_t type, const void* p_param),
                             uint16_t component_id, const char* p_format, ...)
{
    // On the radio task's stack: the line lives only for the output call.
    char buffer[OUTPUT_PROV_PRINT_DEBUG_SIZE];
    va_list args;
    va_start(args, p_format);
    (void)vsnprintf(buffer, sizeof buffer, p_format, args);
    va_end(args);
    output(component_id, OUTPUT_TYPE_STRING, buffer);
}

}  // extern "C"
