// Rounds of applicants drawn one by one: each applicant's group, stage
// composites and composite criterion from the group's normal distribution,
// then each stage's rule applied to the round's own applicants.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/pool/flags.hpp"
#include "engine/pool/round.hpp"

namespace selquant::pool {

// What the simulated rounds gave: per round, stage and group (then all) the
// count passing and the mean quality of those passing (NaN where none
// passes); per stage, group (then any) and test, the rounds flagged.
struct Simulated {
  int rounds = 0, stages = 0, columns = 0;        // columns: the groups, then all
  std::vector<int> passing;                       // [(round * stages + s) * columns + g]
  std::vector<float> quality;                     // the same places
  std::vector<std::array<long long, 3>> flagged;  // [s * columns + g]
  std::vector<long long> none;                    // [s * columns + g]
  int at(int round, int s, int g) const { return (round * stages + s) * columns + g; }
};

Simulated simulate(std::span<const RoundInputs> passes, const PoolPlan& plan, const Tests& tests,
                   std::int64_t epoch, int threads);

}  // namespace selquant::pool
