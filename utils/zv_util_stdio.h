/*
 * Formatted print: the system's own small print engine and the one print
 * entry point of the firmware.
 *
 * Format: ordinary characters are copied; a conversion is
 *   % [0] [-] [width] [.precision] [l | ll] conversion
 * with conversions d i (signed), u, x X (hexadecimal, no prefix), c (low byte
 * of the int), s (string; NULL prints nothing), f F (float, converted to
 * single precision; precision defaults to 6). 'l' is ignored (values are 32
 * bits); 'll' makes d i u x X take a 64-bit argument. Any other character
 * after the flags is copied as it is, so "%%" prints "%".
 *
 * Numbers pad on the left to the width with the pad character ('0' with the
 * 0 flag, else ' '), not at all with '-'; a negative number with '0' padding
 * prints its '-' before the zeros. Strings pad on the left, or on the right
 * with '-'. c and floats ignore the width. Floats: "0.0" for zero and for
 * magnitudes below 2^-23, "#.#" for magnitudes of 2^31 or more (and for the
 * non-numbers); otherwise the integer part, '.', and precision digits rounded
 * half up (a fraction of exactly zero prints one '0'), at most 19 characters
 * before a rounding carry.
 *
 * zv_util_stdio_printf formats into the one shared print buffer g_prfbuf
 * (1024 bytes: 1023 characters and the zero; longer text is cut) and hands it
 * to the installed print function. Task-level prints are serialised with the
 * lock pair the runtime installs once the scheduler runs, so a more urgent
 * task cannot overwrite a print in progress; prints from interrupt or fault
 * context take no lock (they may mix into a task's text, never block).
 */
#ifndef ZV_UTIL_STDIO_H
#define ZV_UTIL_STDIO_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_UTIL_STDIO_PRFBUF_SIZE 1024u

typedef void (*zv_util_stdio_print_char_t)(char* pcStr);

/* Taken around a task-level print into the shared buffer; blocking is allowed. */
typedef void (*zv_util_stdio_lock_t)(void);

/* Installs the print function (the board installs zv_hal_itm_print). */
void zv_util_stdio_printf_init(zv_util_stdio_print_char_t pfnCharPrint);

/*
 * Installs the lock pair that serialises task-level prints (both or neither:
 * NULL removes them). Called by the runtime once the scheduler runs; before
 * that there is only one thread of execution. Used only in thread mode
 * (IPSR 0), never in an interrupt or fault handler.
 */
void zv_util_stdio_printf_lock_set(zv_util_stdio_lock_t pfnLock, zv_util_stdio_lock_t pfnUnlock);

/* Formats into g_prfbuf and prints it; returns the characters printed, 0 when
   no print function is installed (nothing is formatted then). */
uint32_t zv_util_stdio_printf(const char* pcFmt, ...) __attribute__((format(printf, 1, 2)));

/*
 * Formats into pcBuf, terminated with a zero; returns the characters, not
 * counting the zero. With pcBuf NULL it only counts. The buffer is not
 * bounded: callers with a buffer use zv_util_stdio_vsnprintf.
 */
uint32_t zv_util_stdio_vsprintf(char* pcBuf, const char* pcFmt, va_list pArgs);

/* Formats at most ui32Size - 1 characters into pcBuf and terminates it (ui32Size
   0 stores nothing); returns the characters stored. */
uint32_t zv_util_stdio_vsnprintf(char* pcBuf, uint32_t ui32Size, const char* pcFmt, va_list pArgs);

/* Prints 18 newlines. */
void zv_util_stdio_terminal_clear(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_UTIL_STDIO_H */
