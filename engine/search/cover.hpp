// The union of several layouts' fronts made to hold against every design the
// layouts can reach. A layout's own search leaves gaps (between its points,
// and where the decomposition lattice does not reach), and another layout's
// front can pass above a point of the union there: that point is then no
// point of the front. Each layout's designs at a spread of variables screen
// the union's points; a point one of them beats in every objective is beaten
// as far as a search from that design can (the least of its gains over the
// point, relative to the objectives' spans, maximized), and the design found
// joins the union, where the point no longer survives.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/search/layout_search.hpp"

namespace selquant::search {

// The points of the union reported as the front, by their index, those
// flagged first taken first where the front is spread.
using Select =
    std::function<std::vector<std::size_t>(const Candidates& all, const std::vector<bool>& first)>;

// The union's points and their objectives as maximized, with the layouts
// (layouts[p.structure + 1] made point p): designs that beat the points
// reported are appended. Gives the points checked, to be taken first.
std::vector<bool> cover(const ParetoPlan& plan, const std::vector<std::unique_ptr<Layout>>& layouts,
                        int threads, Candidates& all, const Select& reported);

}  // namespace selquant::search
