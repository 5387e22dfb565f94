/*
 * Calls glibc's malloc_trim(0) to release free heap pages; elsewhere does nothing.
 */
#include "io/free_pages.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnwick {

void return_free_pages() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace tarnwick
