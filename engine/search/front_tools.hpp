// The front's utilities, in one place: dominance between value vectors (all
// maximized), repeats, the ideal and nadir points of the single-objective
// optima, and the decomposition lattice whose points give the front's.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/search/plan.hpp"

namespace selquant::search {

// a is at least b in every value and above it in one.
bool dominates(const std::vector<double>& a, const std::vector<double>& b);
// Of the values of the points taken (the others neither dominated nor
// dominating), those another point taken dominates.
std::vector<bool> dominated_among(const std::vector<std::vector<double>>& values,
                                  const std::vector<bool>& taken);
// Two points within a millionth in every objective: the second is a repeat.
bool same(const std::vector<double>& a, const std::vector<double>& b);

// The ideal and nadir points of the single-objective optima (optimum[i]:
// the values at the optimum of objective i): per objective the best and the
// worst of them; and the objectives that trade off (an objective the same at
// every optimum has no span, and is given a nadir one below its ideal).
struct Extremes {
  std::vector<double> ideal, nadir;
  std::vector<std::size_t> trading;
  // The values scaled from the nadir (0) to the ideal (1), first k.
  std::vector<double> scaled(const std::vector<double>& f) const;
};
Extremes extremes(const std::vector<std::vector<double>>& optimum);

// The divisions of the lattice: points - 1 for two objectives (a point at
// each end), points for more.
int lattice_divisions(const ParetoPlan& plan);
// The lattice of decomposition weights: every lambda of k parts in steps of
// 1 / h, summing to 1, the first part falling slowest.
std::vector<std::vector<double>> lattice(std::size_t k, int h);

}  // namespace selquant::search
