// The chances of a round computed exactly: the counts' distributions and the
// flags' chances where the counts are binomial (each applicant passing on
// their own, by the population cutoffs) and where one stage keeps the highest
// composites of a fixed pool (through the distribution of the k-th highest).
#pragma once

#include <vector>

#include "engine/pool/flags.hpp"
#include "engine/pool/round.hpp"

namespace selquant::pool {

// The chance of each count 0 .. n of Binomial(n, p).
std::vector<double> binomial(int n, double p);

// For a group of ng and a base group of nb applicants: for each count xb of
// the base group passing, the smallest count of the group that is not
// flagged by each test (every smaller count is flagged: the tests' flagged
// counts of the group are those below a threshold that grows with xb).
// Computed for the counts xb from lo to hi (all where hi < 0).
struct Thresholds {
  int lo = 0;
  std::vector<int> four_fifths, z, fisher;  // indexed by xb - lo
};
// The tests asked for, in the order four-fifths, Z, Fisher (one not asked
// flags nothing).
using Wanted = std::array<bool, 3>;
inline constexpr Wanted kAllTests = {true, true, true};
Thresholds thresholds(int ng, int nb, const Tests& tests, int lo = 0, int hi = -1,
                      Wanted wanted = kAllTests);

// A stage's counts and chances of one group against the base group (and,
// where the rule gives it exactly, of any group): chances in the order of
// the tests, four-fifths, Z, Fisher.
struct StageChances {
  std::vector<std::vector<double>> passing;  // per group, then all: the count's distribution
  std::vector<std::array<double, 3>> flags;  // per group (the base group's 0), then any
  bool any_exact = true;                     // false: any's flag chances are not computed
  bool groups_exact = true;                  // false: no flag chance is computed
};

// The cutoffs rule: every applicant passes stage s with the group's
// cumulative passing probability.
StageChances cutoffs_fixed(const RoundInputs& in, int stage, const std::array<int, kMaxGroups>& n,
                           const Tests& tests);
// With each applicant's group drawn, the groups' flag chances are a sum over
// the group's and the base group's sizes as well: computed where that sum
// takes at most kMostTables tables, left to the simulated rounds beyond.
inline constexpr double kMostTables = 2e7;  // a few tenths of a second of one thread
StageChances cutoffs_random(const RoundInputs& in, int stage, int applicants, const Tests& tests);
// The flag chances alone of the cutoffs rule with a fixed pool, where every
// count's distribution is kept to where it is not negligible: per group (the
// base group's 0), then any; what a search asks of every design.
std::vector<std::array<double, 3>> fixed_flags(const std::array<int, kMaxGroups>& n,
                                               const std::array<double, kMaxGroups>& pass,
                                               int groups, const Tests& tests, Wanted wanted);

// The top-down rule at one stage of a fixed pool: the k highest composites
// kept; any's flag chances are left out.
StageChances top_down_fixed(const RoundInputs& in, const std::array<int, kMaxGroups>& n, int kept,
                            const Tests& tests);

}  // namespace selquant::pool
