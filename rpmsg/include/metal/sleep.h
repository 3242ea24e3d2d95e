/* Sleeping: a task waits at least usec microseconds (whole scheduler ticks,
   at least one); before the scheduler runs it busy-waits. 0. */
#ifndef METAL_SLEEP_H
#define METAL_SLEEP_H

#ifdef __cplusplus
extern "C" {
#endif

int metal_sleep_usec(unsigned int usec);

#ifdef __cplusplus
}
#endif

#endif /* METAL_SLEEP_H */
