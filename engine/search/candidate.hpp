// One candidate of a search: its variables and its values as the judge
// gives them to be maximized (the objectives, then the constraints' excesses
// relative to their bounds, at most 0 where met), and the one comparison
// that ranks candidates: within the constraints first, then the smaller
// violation, then the better objective.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "engine/search/judge.hpp"

namespace selquant::search {

struct Candidate {
  std::vector<double> x;  // the variables
  std::vector<double> f;  // the objectives (maximized), then the constraints' excesses
};

// An excess counts as met up to half the room the judge leaves inside every
// bound: a point so judged keeps its bound when evaluated again, and COBYLA's
// own tolerance on a constraint (1e-9) is well within it.
inline constexpr double kMet = kInside / 2;

// The sum of the constraints' excesses past what counts as met, after k
// objectives: 0 for a candidate within every constraint.
inline double violation(const Candidate& c, std::size_t k) {
  double v = 0;
  for (std::size_t j = k; j < c.f.size(); ++j)
    v += std::max(0.0, c.f[j] - kMet);
  return v;
}
inline bool feasible(const Candidate& c, std::size_t k) {
  return violation(c, k) == 0;
}

// The least of the constraints' margins (the negated excesses): how near the
// candidate comes to meeting them all, at least 0 where it does.
inline double least_margin(const Candidate& c, std::size_t k) {
  double m = std::numeric_limits<double>::infinity();
  for (std::size_t j = k; j < c.f.size(); ++j)
    m = std::min(m, -c.f[j]);
  return m;
}

// Whether a ranks above b for objective i (of k): within the constraints
// before without, then of two without the one that violates them less, then
// the better in objective i.
inline bool better(const Candidate& a, const Candidate& b, std::size_t i, std::size_t k) {
  const double va = violation(a, k), vb = violation(b, k);
  if (va != vb) return va < vb;
  return a.f[i] > b.f[i];
}

}  // namespace selquant::search
