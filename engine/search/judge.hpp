// The judge of a search: what a candidate design gives, on the models it is
// judged on (the design's expected values, or draws of its uncertain inputs),
// as one vector: the objectives, then the constraints' measures. As the
// search maximizes it, the objectives are turned to be maximized and each
// constraint becomes its excess over what it allows (at most 0 where met).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/blocks.hpp"
#include "engine/design.hpp"
#include "engine/pool/round.hpp"
#include "engine/search/plan.hpp"

namespace selquant::search {

// An objective that cannot be computed (no cutoff, nobody selected) counts as
// far worse than any that can.
inline constexpr double kWorst = -1e3;
// How far inside its bound the search takes a constraint, relative to the
// bound (1 + |bound|): above the round-off of evaluating a point again, far
// below what a reader of the front can see.
inline constexpr double kInside = 1e-7;

// A flag chance of the measure o among those of a design of so many groups.
double flag_of(const FlagChances& f, const Objective& o, int groups);

// The report's percentile of a sorted series: the value at p n / 100.
double percentile(const std::vector<double>& sorted, int p);
// A statistic of a measure over the draws (Objective::statistic), of its
// values that are numbers: their mean, or a percentile by the report's rule.
double statistic(std::vector<double> values, int which);

using Weights = std::vector<std::vector<double>>;  // per stage, per predictor

// The valid models among the first `samples` draws of an ordinary run of the
// design from the clock reading.
std::vector<Model> draws_of(const Design& d, int samples, std::int64_t epoch);

// The models a weight vector is judged on: the expected values, or draws.
// Safe to call from several threads at once.
class Judge {
 public:
  Judge(const Design& d, const ParetoPlan& plan, const SearchOptions& options);

  // The objectives of one model with the weights, then the constraints'
  // measures, on a spare model of the judge's (whose kept paths keep their
  // storage from one evaluation to the next); and the quality of all
  // selected, where asked.
  std::vector<double> on(const Model& base, const Weights& w, const std::vector<double>& retention,
                         double* quality = nullptr) const;
  double cost(const std::vector<double>& retention) const;
  double utility(const std::vector<double>& retention, double quality) const;
  // The cost and utility of a point, at the expected values.
  std::pair<double, double> economics(const Weights& w, const std::vector<double>& retention) const;
  // The outputs as reported: at the expected values, or a statistic over
  // the draws where one is asked.
  std::vector<double> expected(const Weights& w, const std::vector<double>& retention) const {
    return combined(w, retention, false);
  }
  // What the search maximizes: at the expected values or (uncertainty =
  // "mean") the mean over the draws, or a statistic over them where asked.
  std::vector<double> searched(const Weights& w, const std::vector<double>& retention) const {
    return maximized(combined(w, retention, plan_.mean));
  }
  // Values of the objectives as the search maximizes them, one that cannot
  // be computed far worse than any that can; then of the constraints as
  // their excess over what they allow relative to the bound's size,
  // (bound - v) / (1 + |bound|) for a lower bound, each bound taken a little
  // inside, so that a point the search finds on it is met when evaluated
  // again. Excesses of different measures are then of one scale: a cost's
  // bound of 100 and a Cum. AI's of 0.8 weigh alike.
  std::vector<double> maximized(std::vector<double> f) const;
  // Quality and Cum. AI are of the order of 1; money is of its own scale.
  double worst(const Objective& o) const;
  const std::vector<Model>& draws() const { return draws_; }
  long evaluations() const { return evaluations_; }

 private:
  std::vector<double> combined(const Weights& w, const std::vector<double>& retention,
                               bool plain_as_mean) const;
  // A spare model: one given back, or a new one (at most one per thread at a time).
  std::unique_ptr<Model> take() const;
  void give_back(std::unique_ptr<Model> m) const;

  const ParetoPlan& plan_;
  mvn::Kernel kernel_;
  int stages_;
  std::vector<double> costs_;  // per predictor (none: nothing costs)
  std::vector<int> entry_;     // per predictor its first stage, or 0
  std::optional<Design::Utility> utility_;
  std::optional<PoolPlan> pool_;              // of the flag chances
  std::shared_ptr<const pool::Tests> tests_;  // its tests, where some output is a flag chance
  std::array<bool, 3> wanted_{};              // the tests the outputs ask for
  std::vector<Objective> outputs_;            // the objectives, then the constraints' measures
  Model expected_;
  std::vector<Model> draws_;
  mutable std::atomic<long> evaluations_{0};
  mutable std::mutex spares_mutex_;
  mutable std::vector<std::unique_ptr<Model>> spares_;
};

}  // namespace selquant::search
