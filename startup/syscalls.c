/*
 * The C library's system calls. Nothing in the system does file input or
 * output (all text goes through the ITM print channel), so each call fails:
 * no file can be opened, read, written or positioned, nothing is a terminal,
 * and there is one process, which cannot be signalled. Weak, so a build that
 * has a real one keeps it.
 */
#include <sys/stat.h>
#include <sys/types.h>

__attribute__((weak)) int _close(int file)
{
    (void)file;
    return -1;
}

__attribute__((weak)) int _fstat(int file, struct stat* st)
{
    (void)file;
    (void)st;
    return -1;
}

__attribute__((weak)) int _getpid(void)
{
    return 1;
}

__attribute__((weak)) int _isatty(int file)
{
    (void)file;
    return 0;
}

__attribute__((weak)) int _kill(int pid, int sig)
{
    (void)pid;
    (void)sig;
    return -1;
}

__attribute__((weak)) off_t _lseek(int file, off_t offset, int whence)
{
    (void)file;
    (void)offset;
    (void)whence;
    return (off_t)-1;
}

__attribute__((weak)) int _read(int file, char* ptr, int len)
{
    (void)file;
    (void)ptr;
    (void)len;
    return -1;
}

__attribute__((weak)) int _write(int file, const char* ptr, int len)
{
    (void)file;
    (void)ptr;
    (void)len;
    return -1;
}

/* The C++ runtime names the image by this handle when it registers the
   destructors of static objects; the start files that would define it are
   not linked (the image has its own reset handler), and the image never
   exits, so the destructors never run. */
void* __dso_handle = &__dso_handle;
