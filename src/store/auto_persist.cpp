#include "store/auto_persist.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/sharded_store.h"
#include "store/staleness.h"

namespace tarnwick {

void persist_after_generate(const MergedGraph& merged, std::string_view repo_path) {
    const char* no_persist = std::getenv("VESK_NO_PERSIST");
    if (no_persist != nullptr && std::string_view(no_persist) == "1") return;
    const std::string dir = default_gmap_dir(repo_path);
    auto saved = save_sharded(merged, dir);
    if (!saved) {
        const std::string line = "[tarnwick-py] warning: failed to persist gmap to " + dir + ": " +
                                 store_error_text(saved.error()) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace tarnwick
