// Ownership of a block that does not come from the reporting helpers of
// array.h: a silent allocation (ORV_SYS_MALLOC), or a block that another
// routine hands back for its caller to free.  Like Scratch<T>, the owner
// releases the block with orv_free when it goes out of scope; .release()
// hands it on instead.
#ifndef ORVANE_OWNED_BLOCK_H
#define ORVANE_OWNED_BLOCK_H

#include <memory>

#include "array.h"

struct OrvFreeDeleter {
  void operator()(void *ptr) const noexcept { orv_free(ptr); }
};

template <class T>
using OwnedBlock = std::unique_ptr<T[], OrvFreeDeleter>;

#endif  // ORVANE_OWNED_BLOCK_H
