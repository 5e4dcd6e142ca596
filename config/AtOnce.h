// Running one piece of work per item on threads of their own, a bounded
// number at the same time: sensors that answer slowly are waited for side by
// side instead of one after another.
#pragma once

#include <cstddef>
#include <functional>

// Runs run(0) .. run(count - 1), at most limit (at least 1) at the same time,
// and returns when every one has returned. Items start in order, on worker
// threads and the caller's own; with fewer threads to be had, fewer run at
// once.
void RunAtOnce(std::size_t count, std::size_t limit, const std::function<void(std::size_t)>& run);
