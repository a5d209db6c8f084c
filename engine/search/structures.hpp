// The layouts of a design a search looks at: the design's own (its free
// predictors per stage) or a structure's (the predictors entering at each
// stage), each with its own design, plan, judge and variables, searched on
// its own.
#pragma once

#include <memory>

#include "engine/design.hpp"
#include "engine/search/judge.hpp"
#include "engine/search/plan.hpp"
#include "engine/search/variables.hpp"

namespace selquant::search {

// One layout: its design (weight 1 where a predictor may carry one, else 0),
// its plan (the free predictors of the layout), and the judge and variables
// of both.
struct Layout {
  Layout(const Design& d, const ParetoPlan& p, const SearchOptions& options)
      : design(d), plan(p), judge(design, plan, options), vars(design, plan) {}
  Design design;
  ParetoPlan plan;
  Judge judge;
  Variables vars;
};

// The layout of structure s of the design, or (null) the design's own.
std::unique_ptr<Layout> layout_of(const Design& d, const ParetoPlan& plan,
                                  const SearchOptions& options, const Structure* s);

// The layouts of a plan: the design's own, then each structure's.
std::vector<std::unique_ptr<Layout>> layouts_of(const Design& d, const ParetoPlan& plan,
                                                const SearchOptions& options);

}  // namespace selquant::search
