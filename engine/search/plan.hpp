// What a design search is asked: the objectives, the constraints every
// reported design keeps, the variables searched (free weights, retention
// ranges, structures) and how the search is carried out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mvn/mvn.hpp"

namespace selquant {

// One objective: the quality of all selected after the last stage, a group's
// Cum. AI after the last stage, the cost per applicant (minimized), the
// utility, or the chance that a round of the design's pool flags a group (or
// any group) at the last stage (minimized); the others maximized.
struct Objective {
  enum class Measure { quality, ai, cost, utility, flagged };
  Measure measure = Measure::quality;
  int group = 0;     // 1-based, for a Cum. AI; for a flag, the group or 0 for any
  std::string name;  // "quality", "ai:GROUP", "cost", "utility", "flagged[_z|_fisher][:GROUP]",
                     // "@STATISTIC", as written
  bool minimized() const { return measure == Measure::cost || measure == Measure::flagged; }
  bool same_measure(const Objective& o) const {
    return measure == o.measure && group == o.group && test == o.test;
  }
  // Where the inputs are uncertain, a statistic over the search's draws
  // (those of an ordinary run of the design with the epoch and samples):
  // the mean or a percentile p (1 to 99, the report's rule); or none.
  static constexpr int kExpected = -1;
  static constexpr int kMean = 0;
  int statistic = kExpected;
  // For a flag, the test: the four-fifths rule, the Z test, Fisher's test.
  enum class Test { four_fifths, z, fisher };
  Test test = Test::four_fifths;
  // Its values as the search maximizes them: a cost's negative; a Cum. AI as
  // the lower of the two rates over the higher, min(AI, 1 / AI), since a
  // ratio past parity is adverse impact on the base group, no better.
  double maximized(double v) const {
    if (minimized()) return -v;
    if (measure == Measure::ai && v > 1) return 1 / v;
    return v;
  }
};

// A bound a reported design must keep: a measure (as an objective names it)
// at least or at most a value.
struct Constraint {
  Objective measure;
  bool at_least = true;
  double bound = 0;
  std::string text;  // as written, with "ai:*" replaced by the group's
  bool met(double v) const { return at_least ? v >= bound : v <= bound; }
};

// One layout of a design: per stage the predictors (1-based) that enter there,
// measured for the first time; at a stage every predictor entered by then may
// carry a weight, and every one that enters is paid for.
using Structure = std::vector<std::vector<int>>;

// A calibration sample: the front searched again on the statistics a sample
// of `applicants` (before selection, the groups in the design's proportions)
// would show, `replications` times, and each sample front's points judged at
// the design's own inputs.
struct Calibration {
  int applicants = 0;
  int replications = 0;
};

struct ParetoPlan {
  std::vector<Objective> objectives;  // 2 to 5, or 1 with constraints or a calibration
  std::vector<Constraint> constraints;
  int points = 21;                     // along the front (more objectives: lattice divisions)
  std::vector<std::vector<int>> free;  // per stage the free predictors (1-based)
  bool any_sign = false;               // weights of any sign, else non-negative
  bool mean = false;                   // search the mean over `samples` draws
  int samples = 20;                    // draws for the mean and statistics searched
  // The bands of a design with uncertain inputs are over at least this many
  // draws: their 5th and 95th percentiles then vary by about 0.005 between
  // clock readings (the quality of the Bobko design with every input known
  // to about +-.1, standard deviation over 12 readings; 0.01 with 200 draws,
  // 0.03 with the 20 a search judges on).
  static constexpr int kBandSamples = 500;
  int band_samples() const { return std::max(samples, kBandSamples); }
  // Per stage the range its retention rate is searched in (low == high: that
  // rate, fixed); empty: the design's rates, fixed. The ranges allow rates
  // that do not rise from one stage to the next, and only such are searched.
  std::vector<double> retention_low, retention_high;
  // The layouts searched, each on its own, their fronts joined; none: the
  // design's own layout with the free predictors above.
  std::vector<Structure> structures;
  std::optional<Calibration> calibration;
  bool searches_retention() const {
    for (std::size_t s = 0; s < retention_low.size(); ++s)
      if (retention_low[s] < retention_high[s]) return true;
    return false;
  }
};

struct SearchOptions {
  int threads = 1;
  std::int64_t epoch = 0;  // seeds the draws of the uncertain inputs
  mvn::Kernel kernel = mvn::Kernel::fast;
  // Told, one call at a time, how many of the searches (single-objective
  // optima and front points; with several structures, the structures) are
  // done of all; the last call has done == total.
  std::function<void(int done, int total)> progress;
};

}  // namespace selquant
