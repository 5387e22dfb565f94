// The caller's way to end a long piece of work early (an interrupted build).
#pragma once

namespace tarnwick {

// Asked between files, between linking stages and from inside a file's
// parse: true ends the work at once (the caller was interrupted) and stays
// true once given. Null never ends it.
using StopCheckFn = bool (*)();

inline bool stop_requested(StopCheckFn stop) { return stop != nullptr && stop(); }

}  // namespace tarnwick
