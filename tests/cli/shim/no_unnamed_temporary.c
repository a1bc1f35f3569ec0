// Preloaded into a program under test: the file system seems to have no unnamed temporary
// files (as FAT or a network share), so every write goes through a named one; with
// CORVANE_SHIM_STOP_AT_TEMPORARY set, the program stops (SIGSTOP) right after creating one,
// so that a test can signal it in the middle of a write.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

typedef int (*OpenAt)(int, const char*, int, ...);

static int openAt(const char* symbol, int dirFd, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // ISO C has no cast from an object pointer to a function pointer; the bytes are the same.
    const void* const address = dlsym(RTLD_NEXT, symbol);
    OpenAt real;
    memcpy(&real, &address, sizeof real);
    const int fd = real(dirFd, path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) && strstr(path, ".corvane-tmp-") &&
        getenv("CORVANE_SHIM_STOP_AT_TEMPORARY"))
        raise(SIGSTOP);
    return fd;
}

int openat(int dirFd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    return openAt("openat", dirFd, path, flags, mode);
}

int openat64(int dirFd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    return openAt("openat64", dirFd, path, flags, mode);
}
