// Giving freed memory back to the system between the steps of a build.
#pragma once

namespace tarnwick {

// Hands the whole pages of the memory freed so far back to the system. A
// build frees many small records (the parses of a group once merged, the
// calls once linked) right before it fills the large lists that take their
// place; the freed pages would otherwise stay counted in the process beside
// those lists. Costs one walk over the allocator's free lists.
void return_free_pages();

}  // namespace tarnwick
