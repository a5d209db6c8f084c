// A round of a finite pool of applicants, as a practitioner runs one: how many
// are assessed, how their groups are made up, how each stage keeps its share,
// and the level of the tests applied to the round's counts.
#pragma once

namespace selquant {

struct PoolPlan {
  int applicants = 0;  // assessed at stage 1
  // Each applicant's group drawn with the design's proportions, or
  // round(applicants x proportion) per group, the base group the rest.
  enum class Composition { random, fixed };
  Composition composition = Composition::random;
  // Each stage keeps round(applicants x its cumulative retention) of those
  // left, the highest composites; or the design's population cutoffs applied
  // to every applicant.
  enum class Rule { top_down, cutoffs };
  Rule rule = Rule::top_down;
  double alpha = 0.05;  // of the tests, two-sided
  int rounds = 10000;   // simulated, where a rule needs simulation
  bool operator==(const PoolPlan&) const = default;

  // The limits a design file's [pool] keeps to.
  static constexpr int kMostApplicants = 100000;  // a round of a large employer's year
  static constexpr int kMostRounds = 200000;      // standard errors of 0.001 at most
};

}  // namespace selquant
