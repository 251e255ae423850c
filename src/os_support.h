// The library's only way to the heap.  Every allocation of the object and its
// buffers goes through these wrappers, so fields that are not set explicitly
// start at zero, and a failed resize leaves the previous block in place.
#ifndef VELMODSP_OS_SUPPORT_H
#define VELMODSP_OS_SUPPORT_H

#include <stdlib.h>

namespace velmo {

// A zero-filled block of `size` bytes, or null when memory is exhausted.
inline void *velmo_alloc(int size) {
    return calloc(static_cast<size_t>(size), 1);
}

// realloc: the contents up to the smaller size are kept, the added part is
// not cleared; on failure null is returned and `ptr` stays allocated.
inline void *velmo_realloc(void *ptr, int size) {
    return realloc(ptr, static_cast<size_t>(size));
}

// free; null is accepted.
inline void velmo_free(void *ptr) {
    free(ptr);
}

} // namespace velmo

#endif // VELMODSP_OS_SUPPORT_H
