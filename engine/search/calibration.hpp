// What a front delivers when its weights are estimated from a calibration
// sample: for each replication, the statistics a sample of applicants from
// the design's population shows (the pooled within-group correlations of
// predictors and criteria, each group's effect sizes), the front searched on
// them with the same lattice, and each of its points judged at the design's
// own inputs. Points are matched across replications by their place on the
// lattice (the ends are the single-objective optima).
#pragma once

#include <vector>

#include "engine/design.hpp"
#include "engine/search/pareto.hpp"
#include "numeric/stream.hpp"

namespace selquant {

// The applicants of each group in a sample of n: the design's proportions of
// n, rounded to whole applicants by the largest remainders.
std::vector<int> calibration_groups(const Design& d, int n);

// The design a sample of n applicants from the population of the design
// (exact, at its expected values) shows: each group's applicants drawn from
// the normal distribution of its predictors and criteria, the sample's
// pooled within-group correlations, validities and effect sizes (against the
// base group) in the design's place. Exact.
Design calibration_sample(const Design& population, int n, numeric::Stream& stream);

// Per point of the lattice and objective.
struct CalibratedPoint {
  std::vector<double> population;  // the population front's point there
  std::vector<double> promised;    // what the sample fronts promised, their mean
  std::vector<double> delivered;   // what they deliver on the design's inputs, mean
  std::vector<double> delivered_p5, delivered_p95;
};

struct Calibrated {
  std::vector<CalibratedPoint> points;  // along the lattice
  int replications = 0;
};

// One replication of a calibration: its promised and delivered values per
// point of the lattice, the corners the optima (NaN where the search found
// no such point).
struct Replication {
  std::vector<std::vector<double>> promised, delivered;
};

// The calibration of the plan's front (plan.calibration); seeded from the
// options' epoch, the replications spread over its threads: the same for
// every thread count. Throws std::invalid_argument for a plan that does not
// fit the design or has no calibration.
Calibrated calibrate(const Design& d, const ParetoPlan& plan, const SearchOptions& options);

// The same in pieces, for a cluster: the replications first to last - 1 (on
// the options' threads), each piece apart; then the calibration of them all,
// given in order: what calibrate() gives, bit for bit.
std::vector<Replication> calibration_part(const Design& d, const ParetoPlan& plan,
                                          const SearchOptions& options, int first, int last);
Calibrated calibration_join(const Design& d, const ParetoPlan& plan, const SearchOptions& options,
                            const std::vector<Replication>& replications);
Replication calibration_replication(const Design& population, const ParetoPlan& plan,
                                    const SearchOptions& options, int r, const Objectives& truth);

}  // namespace selquant
