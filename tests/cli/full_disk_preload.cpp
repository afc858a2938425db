// Preloaded into vantorel-cli by the tests: a disk that is full, or nearly so. Writes to
// files under the folder named by VANTOREL_TEST_FULL_DISK fail with ENOSPC once they would
// take more than VANTOREL_TEST_FREE_BYTES (default 0) in all.
#include <dlfcn.h>
#include <fcntl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Counts the bytes already let through under the folder. Each process starts again from zero.
unsigned long long used;

// Resolves fd to its path through /proc/self/fd and compares the start of that path with the
// prefix. An unset or empty variable, or a descriptor without a readable link, counts as outside.
int under_prefix(int fd) {
    const char* prefix = getenv("VANTOREL_TEST_FULL_DISK");
    if (!prefix || !*prefix) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    return strncmp(path, prefix, strlen(prefix)) == 0;
}

// Lets a write through while the running total plus count stays at or under the free bytes, and
// adds it to the total. With the variable unset, the limit is 0. Example: with free set to 1000000
// and 999000 bytes already used, a 2000-byte write fails and the total stays 999000.
int full_for(int fd, size_t count) {
    if (!under_prefix(fd)) return 0;
    const char* free_text = getenv("VANTOREL_TEST_FREE_BYTES");
    const unsigned long long free_bytes = free_text ? strtoull(free_text, NULL, 10) : 0;
    if (used + count > free_bytes) return 1;
    used += count;
    return 0;
}

// Looks the name up in the libraries after this one, so each wrapper reaches the function it
// replaces. The pointer argument only fixes the returned type.
template <typename F> F* real(F*, const char* name) {
    return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}
#define REAL(name) (real(&name, #name))

} // namespace

extern "C" {

// Zero-length writes pass through uncounted. A refused write sets ENOSPC and returns -1, as a real
// full disk does.
ssize_t write(int fd, const void* buf, size_t count) {
    if (count > 0 && full_for(fd, count)) {
        errno = ENOSPC;
        return -1;
    }
    return REAL(write)(fd, buf, count);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    if (count > 0 && full_for(fd, count)) {
        errno = ENOSPC;
        return -1;
    }
    return REAL(pwrite64)(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
    if (iovcnt > 0 && full_for(fd, iov[0].iov_len)) {
        errno = ENOSPC;
        return -1;
    }
    return REAL(writev)(fd, iov, iovcnt);
}

// For the copying calls, the descriptor checked is the one being written, not the source.
ssize_t sendfile64(int out, int in, off_t* offset, size_t count) {
    if (count > 0 && full_for(out, count)) {
        errno = ENOSPC;
        return -1;
    }
    return REAL(sendfile64)(out, in, offset, count);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t len,
                        unsigned int flags) {
    if (len > 0 && full_for(out, len)) {
        errno = ENOSPC;
        return -1;
    }
    return REAL(copy_file_range)(in, inOffset, out, outOffset, len, flags);
}

} // extern "C"
