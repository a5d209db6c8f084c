// The best trade-offs between the quality of the selected, the adverse
// impact of the groups, the cost and the utility: the stage weights (and
// retention rates and structures) whose outcomes no other design improves in
// every objective at once (the Pareto front), within the plan's constraints.
//
// The search, one unit per idea (a header comment in each says what it is):
//   plan.hpp        what a search is asked
//   judge           a candidate's values: its objectives, then its constraints
//   variables       the searched variables as weights and retention rates
//   candidate       one candidate and the one comparison that ranks them
//   front_tools     dominance, ideal and nadir, the decomposition lattice
//   local           the local searches (COBYLA): one objective, the margin of
//                   the constraints, a front point of the decomposition
//   structures      the layouts of a design and each layout's searcher
//   layout_search   one layout's front: starts, optima, front points
//   join            the front of every layout's points, its bands
//   pareto.cpp      the whole search, in one process or in pieces
//   calibration     what a front searched on a calibration sample delivers
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/design.hpp"
#include "engine/search/plan.hpp"

namespace selquant {

struct FrontPoint {
  int structure = -1;                        // its index among the plan's, or -1
  std::vector<double> objectives;            // at the searched values
  std::vector<std::vector<double>> weights;  // per stage, per predictor; |w| sums to 1
  std::vector<double> retention;             // per stage
  double cost = 0;                           // per applicant, where the design has costs
  double utility = 0;                        // where the design has a [utility]
  std::vector<double> constrained;           // the constraints' measures
  // Over the draws, for a design with uncertain inputs: per measure banded
  // (Front::banded).
  std::vector<double> mean, p5, p95;
};

struct Front {
  std::vector<FrontPoint> points;  // in order along the front
  FrontPoint design;               // the design's own weights
  bool bands = false;              // the design has uncertain inputs
  // The measures the bands are of: each objective's and constraint's once,
  // without its statistic, in that order; and where one of them is.
  std::vector<Objective> banded;
  std::optional<std::size_t> band_of(const Objective& o) const {
    for (std::size_t b = 0; b < banded.size(); ++b)
      if (banded[b].same_measure(o)) return b;
    return std::nullopt;
  }
  long evaluations = 0;  // of whole designs (each draw counted)
  // Where constraints leave no design: the one nearest to being met and the
  // value the nearest design found reaches (the design whose least margin,
  // each constraint's excess relative to its bound, is the largest found);
  // and the other constraints that design misses, with its values.
  std::optional<std::pair<std::string, double>> unmet;
  // Points the search found that miss a constraint on a flag chance as the
  // pool's own rule gives it (where that is not the search's stand-in, the
  // cutoffs rule with the fixed composition), left out of the front.
  int left_out = 0;
  std::vector<std::pair<std::string, double>> unmet_also;
};

// The default free predictors: per stage those with a non-zero weight.
std::vector<std::vector<int>> default_free(const Design& d);

// The number of structures of p predictors over s stages in which every
// stage has a predictor entering (each predictor enters at one stage or is
// not used), and all of them, the first predictor's entry varying slowest.
std::size_t count_structures(int predictors, int stages);
std::vector<Structure> all_structures(int predictors, int stages);

// The design of a point for an ordinary run: the design at its expected
// values (exact, rectangular inputs at their midpoints) with the point's
// weights and retention rates.
Design point_design(const Design& d, const FrontPoint& p);

// The front of a design; throws std::invalid_argument for a plan that does not
// fit the design.
Front pareto(const Design& d, const ParetoPlan& plan, const SearchOptions& options);

// The search in pieces, for a cluster: the points one layout's search finds
// (structure s of the plan's; -1, the design's own layout where the plan has
// no structures), each piece apart; then the front of them all, given in the
// order of the structures: the front pareto() gives, bit for bit.
struct LayoutSearch {
  std::vector<FrontPoint> points;
  std::vector<std::vector<double>> searched;  // the points' objectives as maximized
  long evaluations = 0;                       // of whole designs, by this search
};
LayoutSearch search_layout(const Design& d, const ParetoPlan& plan, const SearchOptions& options,
                           int s);
Front join_found(const Design& d, const ParetoPlan& plan, const SearchOptions& options,
                 std::vector<LayoutSearch> found);

namespace search {
class Judge;
}

// The objectives of a design at its expected values for one weight vector
// after another, as the search judges them: what an ordinary exact run gives.
// Safe to call from several threads at once.
class Objectives {
 public:
  Objectives(const Design& d, const ParetoPlan& plan, mvn::Kernel kernel);
  ~Objectives();
  // With the given weights (per stage, per predictor), and retention rates
  // (per stage; else the design's).
  std::vector<double> at(const std::vector<std::vector<double>>& weights) const;
  std::vector<double> at(const std::vector<std::vector<double>>& weights,
                         const std::vector<double>& retention) const;

 private:
  std::unique_ptr<ParetoPlan> plan_;  // the judge refers to it
  std::unique_ptr<search::Judge> judge_;
  std::vector<double> retention_;  // the design's
};

// The objectives of a design with the given weights (per stage, per
// predictor), at its expected values: what an ordinary exact run gives.
std::vector<double> objectives_at(const Design& d, const ParetoPlan& plan,
                                  const std::vector<std::vector<double>>& weights,
                                  mvn::Kernel kernel);

}  // namespace selquant
