// Freeing a large graph takes time of its own: a second and more for the
// name tables of a big repository. A build that was stopped must end at
// once, so what it built so far is freed on a thread of its own; so are
// large tables a build no longer needs while it goes on.
#pragma once

#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace tarnwick {

// Takes `value` and frees it on a detached thread; here, when the system has
// no thread to give (or no memory to move it).
template <class T>
void drop_later(T&& value) {
    std::unique_ptr<std::decay_t<T>> held;
    try {
        held = std::make_unique<std::decay_t<T>>(std::forward<T>(value));
        std::thread([owned = std::move(held)]() mutable { owned.reset(); }).detach();
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace tarnwick
