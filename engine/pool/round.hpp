// What a round of a finite pool gives, per stage and group: the counts that
// pass, the chance that nobody of a group passes, the chances that the round
// flags a group by each test, and the quality of the round's hires. A round's
// inputs are those of one pass of the run, so that with uncertain inputs the
// chances are over both the inputs and the applicants.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/blocks.hpp"
#include "engine/design.hpp"
#include "engine/engine.hpp"
#include "engine/pool/plan.hpp"

namespace selquant {

namespace pool {
class Tests;
}

// What a round needs of a computed pass: the groups' shares, the stage
// composites' and the composite criterion's distributions within each group,
// the cutoffs, the retention rates and the passing probabilities.
struct RoundInputs {
  int nstage = 1;
  int ngroup = 1;                             // the last is the base group
  Vec<double, kMaxGroups> share;              // of the pool, summing to 1
  Mat<double, kMaxGroups, kMaxStages> ppass;  // (group, stage) cumulative passing
  Mat<double, kMaxGroups, kMaxStages> dcomp;  // (group, stage) composite means
  Vec<double, kMaxGroups> dcrit;              // composite-criterion means
  Corr6 rx;                                   // of (criterion, C1 .. Cnstage)
  Vec<double, kMaxStages> cut;                // on the composites
  Vec<double, kMaxStages> rr;                 // cumulative retention
  double mbar = 0;                            // the pool's criterion mean
  double stot = 1;                            // and standard deviation
};

// The inputs of a pass whose results are computed (its model after ef);
// and of them only the groups' shares and passing, what the cutoffs rule needs.
RoundInputs round_inputs(const Model& m);
RoundInputs passing_inputs(const Model& m);

// One row of the pool's table: a stage and a group, or every group (group 0,
// "any": the counts of all, the chance that some group is flagged). A chance
// that was simulated carries its standard error; an exact one carries NaN.
struct PoolRow {
  int stage = 1;
  int group = 0;  // 1 .. ngroup, or 0 for any
  double passing_mean = 0;
  int passing_p5 = 0, passing_p50 = 0, passing_p95 = 0;
  double none = 0, four_fifths = 0, z = 0, fisher = 0;
  double none_se, four_fifths_se, z_se, fisher_se;
  // The mean criterion score of the round's hires of the group (of all), over
  // the rounds in which some pass: mean, 5th and 95th percentile.
  double hires_quality_mean, hires_quality_p5, hires_quality_p95;
};

struct PoolResult {
  PoolPlan plan;
  int groups = 0;             // the last is the base group
  int passes = 0;             // whose inputs the rounds took
  int rounds = 0;             // simulated (for the quality of the hires, and any chance
                              // that is not computed exactly)
  std::vector<PoolRow> rows;  // by stage, then the groups, then any
};

// The pool's table over the passes given, each round taking the inputs of
// pass (round mod passes). Simulated rounds are seeded from the epoch and the
// round's number: the result is the same for every thread count.
PoolResult evaluate_pool(std::span<const RoundInputs> passes, const PoolPlan& plan,
                         std::int64_t epoch, int threads);

// The chances that a round is flagged at the last stage, computed exactly by
// the cutoffs rule with the fixed composition: per group (index g - 1) and,
// last, for any group; for a search, which needs a smooth measure of a design.
struct FlagChances {
  std::array<double, kMaxGroups> four_fifths{}, z{}, fisher{};  // [ngroup - 1]: any
};
// tests: the plan's tests (pool::Tests), built once; wanted: the tests
// asked for (four-fifths, Z, Fisher), the others' chances left 0.
FlagChances flag_chances(const RoundInputs& in, const PoolPlan& plan, const pool::Tests& tests,
                         std::array<bool, 3> wanted = {true, true, true});

// The flag chances of a design (at its expected values) as its [pool]'s own
// rule gives them: exact, or simulated on the epoch's rounds.
FlagChances rule_flag_chances(const Design& d, std::int64_t epoch, int threads);

// The applicants of each group in a round of fixed composition:
// round(applicants x share) per group, the base group the rest (none where
// the others take them all).
std::array<int, kMaxGroups> fixed_composition(const RoundInputs& in, int applicants);

}  // namespace selquant

namespace selquant {

// Keeps the inputs of every counted pass of a run, for its pool (of the
// first alone where every pass is the same, as in exact mode).
class PoolSink : public Sink {
 public:
  explicit PoolSink(bool once) : once_(once) {}
  bool pass(const PassResult& r) override {
    if (r.counted && !(once_ && !passes_.empty())) passes_.push_back(round_inputs(*r.model));
    return true;
  }
  const std::vector<RoundInputs>& passes() const { return passes_; }

 private:
  bool once_;
  std::vector<RoundInputs> passes_;
};

}  // namespace selquant
