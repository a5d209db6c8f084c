/*
 * Lists each stage's free predictors, counts and enumerates the structures, and builds a search
 * layout for the design or for one structure. A structure's layout is a copy of the design and
 * plan. Its plan has no structures, and each stage's free list holds every predictor entered by
 * then. Its design has weight 1 for those predictors and 0 for the rest. layouts_of keeps the
 * design's own layout at index 0, which pareto.cpp relies on.
 */
#include "engine/search/structures.hpp"

#include <algorithm>
#include <cmath>

#include "engine/search/pareto.hpp"

namespace selquant {

std::vector<std::vector<int>> default_free(const Design& d) {
  std::vector<std::vector<int>> free;
  for (const Design::Stage& s : d.stages) {
    std::vector<int> f;
    for (std::size_t j = 0; j < s.weights.size(); ++j)
      if (s.weights[j] != 0) f.push_back(static_cast<int>(j + 1));
    free.push_back(f);
  }
  return free;
}

// For example, 2 predictors over 1 stage: j = 0 adds 4 and j = 1 subtracts 1, giving 3.
std::size_t count_structures(int predictors, int stages) {
  // Inclusion and exclusion over the stages left without an entering
  // predictor: sum over j of (-1)^j C(s, j) (s + 1 - j)^p.
  double count = 0, choose = 1;
  for (int j = 0; j <= stages; ++j) {
    count += (j % 2 == 0 ? 1 : -1) * choose * std::pow(stages + 1 - j, predictors);
    // Turns C(s, j) into C(s, j + 1).
    choose = choose * (stages - j) / (j + 1);
  }
  // Rounding absorbs the floating error of pow.
  return static_cast<std::size_t>(std::llround(count));
}

std::vector<Structure> all_structures(int predictors, int stages) {
  std::vector<Structure> all;
  // Each predictor's entry stage, 1 to s, or s + 1 for not used.
  std::vector<int> entry(static_cast<std::size_t>(predictors), 1);
  // An odometer over the entry stages, the last predictor turning fastest; a structure is kept
  // only if no stage is empty.
  while (true) {
    Structure s(static_cast<std::size_t>(stages));
    for (int j = 0; j < predictors; ++j)
      if (entry[static_cast<std::size_t>(j)] <= stages)
        s[static_cast<std::size_t>(entry[static_cast<std::size_t>(j)] - 1)].push_back(j + 1);
    if (std::all_of(s.begin(), s.end(), [](const auto& e) { return !e.empty(); })) all.push_back(s);
    int j = predictors - 1;
    // Digits at s + 1 wrap to 1 and carry leftward; once every digit has wrapped, j < 0 and every
    // combination has been seen.
    while (j >= 0 && entry[static_cast<std::size_t>(j)] == stages + 1)
      entry[static_cast<std::size_t>(j--)] = 1;
    if (j < 0) break;
    ++entry[static_cast<std::size_t>(j)];
  }
  return all;
}

namespace search {

std::unique_ptr<Layout> layout_of(const Design& d, const ParetoPlan& plan,
                                  const SearchOptions& options, const Structure* s) {
  if (s == nullptr) return std::make_unique<Layout>(d, plan, options);
  Design sd = d;
  ParetoPlan sp = plan;
  // Cleared so this layout is searched alone rather than spawning structures of its own.
  sp.structures.clear();
  sp.free.assign(d.stages.size(), {});
  std::vector<int> entered;
  for (std::size_t st = 0; st < d.stages.size(); ++st) {
    entered.insert(entered.end(), (*s)[st].begin(), (*s)[st].end());
    std::sort(entered.begin(), entered.end());
    // Cumulative: a predictor stays free at every later stage once it has entered.
    sp.free[st] = entered;
    std::fill(sd.stages[st].weights.begin(), sd.stages[st].weights.end(), 0.0);
    for (int j : entered)
      sd.stages[st].weights[static_cast<std::size_t>(j - 1)] = 1;
  }
  return std::make_unique<Layout>(sd, sp, options);
}

std::vector<std::unique_ptr<Layout>> layouts_of(const Design& d, const ParetoPlan& plan,
                                                const SearchOptions& options) {
  std::vector<std::unique_ptr<Layout>> layouts;
  layouts.push_back(layout_of(d, plan, options, nullptr));
  for (const Structure& s : plan.structures)
    layouts.push_back(layout_of(d, plan, options, &s));
  return layouts;
}

}  // namespace search
}  // namespace selquant
