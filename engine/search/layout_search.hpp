// One layout's search: from its starts the single-objective optima within
// the constraints, then a front point for every point of the decomposition
// lattice on the hull of the optima; every point evaluated again exactly.
#pragma once

#include <functional>
#include <vector>

#include "engine/search/candidate.hpp"
#include "engine/search/pareto.hpp"
#include "engine/search/structures.hpp"

namespace selquant::search {

// The points one layout's searches find, each evaluated again exactly, and
// their objectives as the search maximizes them.
struct Candidates {
  std::vector<FrontPoint> points;
  std::vector<std::vector<double>> searched;
};

// The layout's points, its searches spread over the threads and each told
// when done; screen: of a structure among several, each start is a short
// search and only the best of them goes on to the full one.
Candidates candidates(const Layout& layout, int threads, bool screen,
                      const std::function<void()>& tell);
// A found candidate of the layout as a front point, evaluated again exactly,
// and its objectives as the search maximizes them (the searched values where
// the search is of the mean over draws).
std::pair<FrontPoint, std::vector<double>> point_of(const Layout& layout, const Candidate& found);

// The place among candidates()' points of each point of the lattice, its
// corners taken by the single-objective optima (one objective: its optimum
// alone): how points are matched across searches of one plan.
std::vector<std::size_t> lattice_places(const ParetoPlan& plan);

// The number of searches candidates() tells of.
int searches(const Layout& layout);

}  // namespace selquant::search
