/*
 * Log calls of the shared-memory layer: a handler and a level, set by
 * metal_init. metal_log(level, ...) prints through the handler when level is
 * at or below the set level (METAL_LOG_EMERGENCY 0 is the most severe).
 */
#ifndef METAL_LOG_H
#define METAL_LOG_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum metal_log_level {
    METAL_LOG_EMERGENCY = 0,
    METAL_LOG_ALERT = 1,
    METAL_LOG_CRITICAL = 2,
    METAL_LOG_ERROR = 3,
    METAL_LOG_WARNING = 4,
    METAL_LOG_NOTICE = 5,
    METAL_LOG_INFO = 6,
    METAL_LOG_DEBUG = 7
};

typedef void (*metal_log_handler)(enum metal_log_level level, const char* format, ...);

/* Prints "metal: <level>: " and the message through the system's print engine. */
void metal_default_log_handler(enum metal_log_level level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void metal_set_log_handler(metal_log_handler handler);
metal_log_handler metal_get_log_handler(void);
void metal_set_log_level(enum metal_log_level level);
enum metal_log_level metal_get_log_level(void);

#define metal_log(level, ...)                                                   \
    do {                                                                        \
        const metal_log_handler metal_log_h_ = metal_get_log_handler();        \
        if (metal_log_h_ != NULL && (level) <= metal_get_log_level()) {         \
            metal_log_h_((level), __VA_ARGS__);                                 \
        }                                                                       \
    } while (0)

#ifdef __cplusplus
}
#endif

#endif /* METAL_LOG_H */
