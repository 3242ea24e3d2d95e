/* Identity of the streamer core's build; nothing in the system calls these. */
#ifndef LIB_INFO_H
#define LIB_INFO_H

/* "2025-06-19 12:15:40": the core's build date and time. */
const char* aust_get_compiling_date(void);
/* The core's source revision: 40 lower-case hexadecimal digits. */
const char* aust_get_sha1_id(void);

#endif /* LIB_INFO_H */
