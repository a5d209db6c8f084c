/*
 * Implements the front utilities: a dominance test between maximized value vectors, the filter
 * that marks dominated points, a relative repeat test, scaling between nadir and ideal, and the
 * decomposition lattice. dominated_among calls dominates; extremes fills the Extremes whose scaled
 * measures values in spans; lattice_divisions gives the h that lattice takes.
 */
#include "engine/search/front_tools.hpp"

#include <algorithm>
#include <cmath>

namespace selquant::search {

bool dominates(const std::vector<double>& a, const std::vector<double>& b) {
  bool better = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Any value where a is below b rules dominance out at once; equal vectors give false, so a
    // point never dominates its repeat.
    if (a[i] < b[i]) return false;
    better = better || a[i] > b[i];
  }
  return better;
}

std::vector<bool> dominated_among(const std::vector<std::vector<double>>& values,
                                  const std::vector<bool>& taken) {
  // In descending lexicographic order a point's dominators all come before
  // it, and one of them is not dominated itself (dominance is transitive):
  // each point need only be held against the undominated ones before it.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (taken[i]) order.push_back(i);
  // The sort uses vector's lexicographic greater-than; ties keep their index order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
  std::vector<bool> out(values.size(), false);
  std::vector<std::size_t> undominated;
  for (std::size_t i : order) {
    for (std::size_t j : undominated)
      if (dominates(values[j], values[i])) {
        out[i] = true;
        break;
      }
    if (!out[i]) undominated.push_back(i);
  }
  return out;
}

bool same(const std::vector<double>& a, const std::vector<double>& b) {
  constexpr double kRepeat = 1e-6;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(std::fabs(a[i] - b[i]) <= kRepeat * (1 + std::fabs(a[i])))) return false;
  return true;
}

std::vector<double> Extremes::scaled(const std::vector<double>& f) const {
  const std::size_t k = ideal.size();
  std::vector<double> u(k);
  for (std::size_t i = 0; i < k; ++i)
    u[i] = (f[i] - nadir[i]) / (ideal[i] - nadir[i]);
  return u;
}

Extremes extremes(const std::vector<std::vector<double>>& optimum) {
  const std::size_t k = optimum.size();
  Extremes e;
  e.ideal.resize(k);
  e.nadir.resize(k);
  for (std::size_t i = 0; i < k; ++i) {
    e.ideal[i] = optimum[i][i];
    e.nadir[i] = e.ideal[i];
    for (std::size_t j = 0; j < k; ++j)
      e.nadir[i] = std::min(e.nadir[i], optimum[j][i]);
    if (e.ideal[i] > e.nadir[i])
      e.trading.push_back(i);
    else
      e.nadir[i] = e.ideal[i] - 1;  // no trade-off in it
  }
  return e;
}

int lattice_divisions(const ParetoPlan& plan) {
  // Points 21 with two objectives gives h = 20, so 21 lattice points; max keeps h at least 1.
  return std::max(1, plan.points - (plan.objectives.size() == 2 ? 1 : 0));
}

namespace {

void fill(std::size_t k, int h, std::vector<int>& part, std::vector<std::vector<double>>& out) {
  int used = 0;
  for (int p : part)
    used += p;
  if (part.size() + 1 == k) {
    std::vector<double> lambda;
    for (int p : part)
      lambda.push_back(static_cast<double>(p) / h);
    // The last part takes the remainder, so each lambda sums to exactly 1.
    lambda.push_back(static_cast<double>(h - used) / h);
    out.push_back(lambda);
    return;
  }
  // Counting down makes earlier parts fall slowest: k = 2, h = 2 gives (1, 0), (0.5, 0.5), (0, 1).
  for (int p = h - used; p >= 0; --p) {
    part.push_back(p);
    fill(k, h, part, out);
    part.pop_back();
  }
}

}  // namespace

std::vector<std::vector<double>> lattice(std::size_t k, int h) {
  std::vector<std::vector<double>> out;
  std::vector<int> part;
  fill(k, h, part, out);
  return out;
}

}  // namespace selquant::search
