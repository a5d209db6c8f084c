// The search's independent pieces (starts, front points, structures) spread
// over threads, each piece writing only its own result.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace selquant::search {

// Runs f(i) for i < n on the given threads; each i writes only its own result.
template <class F>
void parallel_for(int n, int threads, F&& f) {
  if (threads <= 1 || n <= 1) {
    for (int i = 0; i < n; ++i)
      f(i);
    return;
  }
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < std::min(threads, n); ++t)
    pool.emplace_back([&] {
      for (int i; (i = next++) < n;)
        f(i);
    });
  for (std::thread& t : pool)
    t.join();
}

}  // namespace selquant::search
