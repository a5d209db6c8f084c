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

Front join(const Design& d, const ParetoPlan& plan, const SearchOptions& options,
           const std::vector<std::unique_ptr<Layout>>& layouts, std::vector<Candidates>& each);

}  // namespace selquant::search
