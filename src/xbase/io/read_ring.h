// Batches of reads handed to the kernel in one system call, through a
// submission ring (io_uring) of the calling thread, made at its first
// batch (and made again in a child after fork: the parent's stays the
// parent's). System calls only, no library.
#pragma once

#include <cstddef>

#include "xbase/io/env.h"

namespace xbase {

// Reads `reads` of `fd`, each as one pread() would (a read the ring
// reports failed is read again with pread(), so that errors are pread's).
// False, with nothing read, when the kernel offers no ring (too old, or
// turned off): the caller reads them itself.
bool read_ring_batch(int fd, Env::Read* reads, size_t count);

}  // namespace xbase
