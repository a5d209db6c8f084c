// A round of a finite pool: the tests' decisions, the exact chances of the
// rules that have them and the simulated rounds, against references computed
// apart from the program (scipy's binomial, hypergeometric and Fisher's test;
// a numpy simulation of 400,000 rounds).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/pool/exact.hpp"
#include "engine/pool/simulate.hpp"

namespace selquant {
namespace {

// A pool of one group and the base group on one stage (composite means d,
// passing chances p) or several stages of the same composite.
RoundInputs two_groups(double group_share, std::array<double, 2> p, std::array<double, 2> d = {},
                       int stages = 1) {
  RoundInputs in;
  in.nstage = stages;
  in.ngroup = 2;
  in.share(1) = group_share;
  in.share(2) = 1 - group_share;
  for (int s = 1; s <= stages; ++s)
    for (int g = 1; g <= 2; ++g) {
      in.ppass(g, s) = p[static_cast<std::size_t>(g - 1)];
      in.dcomp(g, s) = d[static_cast<std::size_t>(g - 1)];
    }
  for (int i = 1; i <= stages + 1; ++i)
    for (int j = 1; j <= stages + 1; ++j)
      in.rx(i, j) = i == j ? 1.0 : 0.5;
  return in;
}

PoolPlan plan(int applicants, PoolPlan::Rule rule, PoolPlan::Composition composition) {
  PoolPlan p;
  p.applicants = applicants;
  p.rule = rule;
  p.composition = composition;
  return p;
}

// Fisher's two-sided p value summed over every table with the margins.
double fisher_p_whole(const pool::Table& t) {
  const int passing = t.xg + t.xb, n = t.ng + t.nb;
  auto lp = [&](int x) {
    return std::lgamma(t.ng + 1.0) - std::lgamma(x + 1.0) - std::lgamma(t.ng - x + 1.0) +
           std::lgamma(t.nb + 1.0) - std::lgamma(passing - x + 1.0) -
           std::lgamma(t.nb - passing + x + 1.0) - std::lgamma(n + 1.0) +
           std::lgamma(passing + 1.0) + std::lgamma(n - passing + 1.0);
  };
  double p = 0;
  for (int x = std::max(0, passing - t.nb); x <= std::min(t.ng, passing); ++x)
    if (lp(x) <= lp(t.xg) + 1e-7) p += std::exp(lp(x));
  return p;
}

// Every table of small groups: the thresholds give exactly the tables each
// test flags (the flagged counts of the group are those below one count for
// each count of the base group), and Fisher's p value summed outward from
// the mode is the whole sum's.
TEST(PoolTest, ThresholdsAreTheFlaggedTables) {
  const pool::Tests tests(0.05, 200);
  for (const auto& [ng, nb] : {std::pair{1, 1}, {3, 17}, {12, 40}, {25, 25}, {40, 160}, {7, 90}}) {
    const pool::Thresholds t = pool::thresholds(ng, nb, tests);
    for (int xb = 0; xb <= nb; ++xb)
      for (int xg = 0; xg <= ng; ++xg) {
        const pool::Table table{xg, ng, xb, nb};
        const auto b = static_cast<std::size_t>(xb);
        EXPECT_EQ(pool::four_fifths(table), xg < t.four_fifths[b]) << ng << " " << nb;
        EXPECT_EQ(tests.z(table), xg < t.z[b]) << xg << " " << ng << " " << xb << " " << nb;
        EXPECT_EQ(tests.fisher(table), xg < t.fisher[b])
            << xg << " " << ng << " " << xb << " " << nb;
        EXPECT_NEAR(tests.fisher_p(table), std::min(1.0, fisher_p_whole(table)), 1e-12);
      }
  }
}

// The cutoffs rule with a fixed pool: 20 of the group and 80 of the base
// group passing with .24 and .30, then 100 and 400 with .15 and .30 (scipy's
// binomials over every table: four-fifths .4947752, Z .0636542, Fisher
// .0443588; .9838326, .8935728, .8851615). A rate of exactly four fifths of
// the base group's is not below it: compared as 0.8 x rate in floating point,
// some such tables would count (.5015 and .9846).
TEST(PoolTest, CutoffsRuleOfAFixedPool) {
  const pool::Tests tests(0.05, 650);  // the largest pool below: 650 applicants
  const std::array<double, 3> small = {0.4947752, 0.0636542, 0.0443588};
  const std::array<double, 3> large = {0.9838326, 0.8935728, 0.8851615};
  const auto a = pool::cutoffs_fixed(two_groups(0.2, {0.24, 0.30}), 1, {20, 80}, tests);
  const auto b = pool::cutoffs_fixed(two_groups(0.2, {0.15, 0.30}), 1, {100, 400}, tests);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(a.flags[0][k], small[k], 1e-7);
    EXPECT_NEAR(b.flags[0][k], large[k], 1e-7);
    EXPECT_NEAR(a.flags[2][k], a.flags[0][k], 1e-15);  // any, of one group
  }
  EXPECT_NEAR(a.passing[0][0], std::pow(0.76, 20), 1e-15);
  // The search's flags alone, of three groups (any given the base group's
  // count: one minus the product of the others' chances of no flag).
  RoundInputs three = two_groups(0.2, {0.15, 0.30});
  three.ngroup = 3;
  three.ppass(3, 1) = 0.30;
  three.ppass(2, 1) = 0.22;
  const std::array<int, kMaxGroups> n = {100, 150, 400};
  const auto whole = pool::cutoffs_fixed(three, 1, n, tests);
  const auto alone = pool::fixed_flags(n, {0.15, 0.22, 0.30}, 3, tests, pool::kAllTests);
  for (std::size_t g : {0u, 1u, 3u})
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(alone[g][k], whole.flags[g][k], 1e-14) << g << " " << k;
  EXPECT_GT(whole.flags[3][0], std::max(whole.flags[0][0], whole.flags[1][0]));
}

// The cutoffs rule with each applicant's group drawn: 30 applicants, .3 of
// them of the group, passing with .2 and .35 (scipy, summed over every
// composition and table: .6997440, .1012298, .0567710).
TEST(PoolTest, CutoffsRuleOfADrawnPool) {
  const pool::Tests tests(0.05, 30);
  const auto c = pool::cutoffs_random(two_groups(0.3, {0.2, 0.35}), 1, 30, tests);
  EXPECT_NEAR(c.flags[0][0], 0.6997440, 1e-6);
  EXPECT_NEAR(c.flags[0][1], 0.1012298, 1e-6);
  EXPECT_NEAR(c.flags[0][2], 0.0567710, 1e-6);
  EXPECT_EQ(c.flags[2], c.flags[0]);  // any, of one group
}

// The top-down rule, one stage: 100 applicants of whom 20 of the group, 30
// kept. Without a difference the group's count is hypergeometric (scipy:
// P(x <= 4) = .2091632); with d = -.186, numpy's 400,000 rounds give .39948
// (standard error .00078). The joint chances sum to 1.
TEST(PoolTest, TopDownOneStageOfAFixedPool) {
  const pool::Tests tests(0.05, 100);
  const auto fair = pool::top_down_fixed(two_groups(0.2, {}, {0, 0}), {20, 80}, 30, tests);
  EXPECT_NEAR(fair.flags[0][0], 0.2091632, 1e-7);
  double total = 0;
  for (double p : fair.passing[0])
    total += p;
  EXPECT_NEAR(total, 1, 1e-12);
  const auto lower = pool::top_down_fixed(two_groups(0.2, {}, {-0.186, 0}), {20, 80}, 30, tests);
  EXPECT_NEAR(lower.flags[0][0], 0.39948, 4 * 0.00078);
}

// Simulated rounds against the exact chances of the same rules: the cutoffs
// rule over two stages, and the top-down rule at one stage; the same rounds
// on one thread and on three.
TEST(PoolTest, SimulatedRoundsMeetTheExactChances) {
  const pool::Tests tests(0.05, 120);
  RoundInputs in = two_groups(0.25, {0.3, 0.4}, {-0.5, 0.0}, 2);
  // Stage cutoffs and passing chances that agree with the composites' means.
  in.cut(1) = 0.0;
  in.cut(2) = 0.6;
  auto upper = [](double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); };
  for (int g = 1; g <= 2; ++g) {
    in.ppass(g, 1) = upper(in.cut(1) - in.dcomp(g, 1));
  }
  in.rr(1) = 0.3;
  PoolPlan cut = plan(120, PoolPlan::Rule::cutoffs, PoolPlan::Composition::fixed);
  cut.rounds = 20000;
  const std::vector<RoundInputs> one = {in};
  const pool::Simulated sim = pool::simulate(one, cut, tests, 99, 2);
  const auto exact = pool::cutoffs_fixed(in, 1, fixed_composition(in, 120), tests);
  for (std::size_t k = 0; k < 3; ++k) {
    const double p = static_cast<double>(sim.flagged[0][k]) / cut.rounds;
    const double se = std::sqrt(exact.flags[0][k] * (1 - exact.flags[0][k]) / cut.rounds);
    EXPECT_NEAR(p, exact.flags[0][k], 4 * se + 1e-9) << k;
  }
  PoolPlan top = plan(120, PoolPlan::Rule::top_down, PoolPlan::Composition::fixed);
  top.rounds = 20000;
  const pool::Simulated tsim = pool::simulate(one, top, tests, 99, 1);
  const auto texact = pool::top_down_fixed(in, fixed_composition(in, 120), 36, tests);
  for (std::size_t k = 0; k < 3; ++k) {
    const double p = static_cast<double>(tsim.flagged[0][k]) / top.rounds;
    const double se = std::sqrt(texact.flags[0][k] * (1 - texact.flags[0][k]) / top.rounds);
    EXPECT_NEAR(p, texact.flags[0][k], 4 * se + 1e-9) << k;
  }
  const pool::Simulated three = pool::simulate(one, top, tests, 99, 3);
  EXPECT_EQ(three.passing, tsim.passing);
  EXPECT_EQ(three.flagged, tsim.flagged);
}

}  // namespace
}  // namespace selquant
