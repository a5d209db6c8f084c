// The front of what every layout's search found: the points within the
// constraints that no other point dominates, spread so that the union of
// several structures' fronts is as dense as one's; where none is left, the
// constraint nearest to being met; the design's own point; and every point's
// bands over the draws of the uncertain inputs.
#pragma once

#include <memory>
#include <vector>

#include "engine/search/layout_search.hpp"

namespace selquant::search {

// The points of the union reported as the front, in order: within the
// constraints, not dominated, not repeated, and of several structures spread
// (the points flagged first taken first, so that a point added to a spread
// front displaces no more of it than it must).
std::vector<std::size_t> reported(const ParetoPlan& plan, const Candidates& all,
                                  const std::vector<bool>& first = {});

Front join(const Design& d, const ParetoPlan& plan, const SearchOptions& options,
           const std::vector<std::unique_ptr<Layout>>& layouts, std::vector<Candidates>& each);

}  // namespace selquant::search
