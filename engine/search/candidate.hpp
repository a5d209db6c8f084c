// One candidate of a search: its variables and its values as the judge
// gives them to be maximized (the objectives, then the constraints' excesses,
// at most 0 where met), and the one comparison that ranks candidates.
#pragma once

#include <cstddef>
#include <vector>

namespace selquant::search {

struct Candidate {
  std::vector<double> x;  // the variables
  std::vector<double> f;  // the objectives (maximized), then the constraints' excesses
};

// Whether the candidate keeps the constraints after k objectives.
inline bool feasible(const Candidate& c, std::size_t k) {
  for (std::size_t j = k; j < c.f.size(); ++j)
    if (c.f[j] > 0) return false;
  return true;
}

// Whether a ranks above b for objective i: a candidate within the constraints
// before one without, then the better in objective i.
inline bool better(const Candidate& a, const Candidate& b, std::size_t i, std::size_t k) {
  const bool fa = feasible(a, k), fb = feasible(b, k);
  return fa != fb ? fa : a.f[i] > b.f[i];
}

}  // namespace selquant::search
