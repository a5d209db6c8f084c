/*
 * Builds the inputs of a round from a model and evaluates a pool plan on them, stage by stage, for
 * each group and then for "any" group. `passing_inputs` and `round_inputs` turn a `Model` into
 * `RoundInputs`, and `fixed_composition` splits a fixed pool among the groups. `evaluate_pool`
 * takes each stage's counts and flag chances exactly, averaged over the passes, where the rule
 * allows it. Otherwise it uses the hit counts of `pool::simulate`, and hires' quality always comes
 * from the simulation. `rule_flag_chances` runs the design's evaluation to collect the passes,
 * then calls `evaluate_pool`.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/model.hpp"
#include "engine/pool/exact.hpp"
#include "engine/pool/simulate.hpp"
#include "textio/shortest.hpp"

namespace selquant {
namespace {

// NaN marks a standard error that does not exist because the value is exact, or a quality mean or
// quantile with no hires to measure.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The smallest count whose cumulative chance reaches q (of a distribution
// summing to 1 up to rounding, which the allowance absorbs).
int quantile(const std::vector<double>& p, double q) {
  constexpr double kRounding = 1e-12;
  double c = 0;
  for (std::size_t x = 0; x < p.size(); ++x) {
    c += p[x];
    // With p = {0.3, 0.7} and q = 0.5, the sum is 0.3 after count 0 and 1.0 after count 1, so 1 is
    // returned. The last count is returned if rounding leaves the sum short of q.
    if (c >= q - kRounding) return static_cast<int>(x);
  }
  return static_cast<int>(p.size()) - 1;
}

// The same of counted values: the smallest with at least q of them at or below.
template <class T>
T rank_quantile(std::vector<T>& v, double q) {
  // The rank is ceil(q × size), at least 1: of 20 values, q = 0.05 takes the smallest and q = 0.95
  // the 19th. nth_element reorders the caller's vector.
  const auto rank =
      static_cast<std::size_t>(std::max(1.0, std::ceil(q * static_cast<double>(v.size()))));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(rank - 1), v.end());
  return v[rank - 1];
}

// Whether the rule gives a stage's counts and per-group chances exactly.
bool exact_counts(const PoolPlan& plan, int nstage) {
  // Under top-down, only a one-stage fixed pool is exact, because top_down_fixed handles a single
  // stage.
  return plan.rule == PoolPlan::Rule::cutoffs ||
         (nstage == 1 && plan.composition == PoolPlan::Composition::fixed);
}

pool::StageChances stage_chances(const RoundInputs& in, const PoolPlan& plan, int s,
                                 const pool::Tests& tests) {
  if (plan.rule == PoolPlan::Rule::cutoffs)
    return plan.composition == PoolPlan::Composition::fixed
               ? pool::cutoffs_fixed(in, s, fixed_composition(in, plan.applicants), tests)
               : pool::cutoffs_random(in, s, plan.applicants, tests);
  // Top-down ignores s and keeps round(applicants × rr(1)) of the fixed pool.
  return pool::top_down_fixed(in, fixed_composition(in, plan.applicants),
                              static_cast<int>(std::llround(plan.applicants * in.rr(1))), tests);
}

}  // namespace

// The shares are the proportions scaled to sum to 1: proportions 2 and 6 give shares 0.25 and
// 0.75.
RoundInputs passing_inputs(const Model& m) {
  RoundInputs in;
  const Wdca& a = m.wdca;
  in.nstage = a.nstage;
  in.ngroup = a.ngroup;
  double total = 0;
  for (int g = 1; g <= a.ngroup; ++g)
    total += a.prop(g);
  for (int g = 1; g <= a.ngroup; ++g)
    in.share(g) = a.prop(g) / total;
  in.ppass = m.wdcf.ppass;
  return in;
}

RoundInputs round_inputs(const Model& m) {
  RoundInputs in = passing_inputs(m);
  const Wdca& a = m.wdca;
  // corpas is given a copy, so the caller's model stays as it was. Only in.rx and in.dcomp are
  // kept from its outputs.
  Model copy = m;
  Corr6 rs;
  Mat<double, kMaxStages, kMaxPred> rpc;
  Vec<double, kMaxStages> vs;
  corpas(copy, a.nstage, rs, in.rx, rpc, vs, in.dcomp);
  // The pool's criterion mean and standard deviation, the scale of quality.
  for (int g = 1; g <= a.ngroup; ++g)
    in.mbar += in.share(g) * a.dcrit(g);
  double between = 0;
  for (int g = 1; g <= a.ngroup; ++g)
    between += in.share(g) * (a.dcrit(g) - in.mbar) * (a.dcrit(g) - in.mbar);
  // The pool's criterion variance, counting the variance within a group as 1 and adding the
  // variance of the group means around mbar.
  in.stot = std::sqrt(1 + between);
  in.dcrit = a.dcrit;
  in.cut = m.wdcb.cut;
  in.rr = a.rr;
  return in;
}

// Each group before the base gets round(applicants × share), clamped to those still left, and the
// base group takes the rest. For 100 applicants and shares 0.333, 0.333 and 0.334, the split is
// 33, 33 and 34.
std::array<int, kMaxGroups> fixed_composition(const RoundInputs& in, int applicants) {
  std::array<int, kMaxGroups> n{};
  int left = applicants;
  for (int g = 1; g < in.ngroup; ++g) {
    const int want = static_cast<int>(std::llround(applicants * in.share(g)));
    n[static_cast<std::size_t>(g - 1)] = std::clamp(want, 0, left);
    left -= n[static_cast<std::size_t>(g - 1)];
  }
  n[static_cast<std::size_t>(in.ngroup - 1)] = left;
  return n;
}

FlagChances flag_chances(const RoundInputs& in, const PoolPlan& plan, const pool::Tests& tests,
                         std::array<bool, 3> wanted) {
  std::array<double, kMaxGroups> pass{};
  // The last stage's cumulative pass chances, since only the final flags are asked for.
  for (int g = 1; g <= in.ngroup; ++g)
    pass[static_cast<std::size_t>(g - 1)] = in.ppass(g, in.nstage);
  pool::StageChances c;
  c.flags =
      pool::fixed_flags(fixed_composition(in, plan.applicants), pass, in.ngroup, tests, wanted);
  FlagChances f;
  for (int g = 1; g < in.ngroup; ++g) {
    const auto gi = static_cast<std::size_t>(g - 1);
    f.four_fifths[gi] = c.flags[gi][0];
    f.z[gi] = c.flags[gi][1];
    f.fisher[gi] = c.flags[gi][2];
  }
  // Index ngroup of fixed_flags is "any". Its chances are stored in the base group's slot, which
  // is otherwise unused because the base group is not tested.
  const auto any = static_cast<std::size_t>(in.ngroup);
  const auto at = static_cast<std::size_t>(in.ngroup - 1);
  f.four_fifths[at] = c.flags[any][0];
  f.z[at] = c.flags[any][1];
  f.fisher[at] = c.flags[any][2];
  return f;
}

FlagChances rule_flag_chances(const Design& d, std::int64_t epoch, int threads) {
  PoolSink sink(true);
  Sink* const sinks[] = {&sink};
  EngineOptions options;
  options.epoch = epoch;
  options.kernel = mvn::Kernel::fast;
  evaluate(d, options, sinks);
  FlagChances f;
  // With no passes to evaluate, every chance is NaN.
  if (sink.passes().empty()) {
    f.four_fifths.fill(std::numeric_limits<double>::quiet_NaN());
    f.z = f.fisher = f.four_fifths;
    return f;
  }
  // One round first: the hires' quality is not wanted, and where the rule
  // gives every flag chance exactly no round is. Else the plan's rounds.
  PoolPlan once = *d.pool;
  once.rounds = 1;
  PoolResult r = evaluate_pool(sink.passes(), once, epoch, threads);
  // A non-NaN standard error shows that a row was simulated, so all the plan's rounds are needed.
  if (std::any_of(r.rows.begin(), r.rows.end(),
                  [](const PoolRow& row) { return !std::isnan(row.four_fifths_se); }))
    r = evaluate_pool(sink.passes(), *d.pool, epoch, threads);
  // The last stage's rows: the groups, then any.
  const std::size_t first = r.rows.size() - static_cast<std::size_t>(r.groups) - 1;
  for (int g = 0; g <= r.groups; ++g) {
    if (g == r.groups - 1) continue;  // the base group
    const PoolRow& row = r.rows[first + static_cast<std::size_t>(g)];
    // The "any" row, g == groups, goes into the base group's slot.
    const auto at = static_cast<std::size_t>(g < r.groups ? g : r.groups - 1);
    f.four_fifths[at] = row.four_fifths;
    f.z[at] = row.z;
    f.fisher[at] = row.fisher;
  }
  return f;
}

PoolResult evaluate_pool(std::span<const RoundInputs> passes, const PoolPlan& plan,
                         std::int64_t epoch, int threads) {
  PoolResult out;
  out.plan = plan;
  out.passes = static_cast<int>(passes.size());
  if (passes.empty()) return out;
  const int S = passes.front().nstage, G = passes.front().ngroup;
  out.groups = G;
  // `most` is plan.applicants, the largest ng + nb that a table can hold.
  const pool::Tests tests(plan.alpha, plan.applicants);
  const pool::Simulated sim = pool::simulate(passes, plan, tests, epoch, threads);
  out.rounds = sim.rounds;
  const bool exact = exact_counts(plan, S);
  const double R = plan.rounds;
  // The hit share over plan.rounds, and its binomial standard error: 500 hits in 10000 give 0.05
  // with a standard error of about 0.0022.
  auto simulated = [&](long long hits, double& value, double& se) {
    value = static_cast<double>(hits) / R;
    se = std::sqrt(value * (1 - value) / R);
  };
  for (int s = 1; s <= S; ++s) {
    // The exact chances of the stage, averaged over the passes.
    std::vector<std::vector<double>> passing;
    std::vector<std::array<double, 3>> flags(static_cast<std::size_t>(G) + 1, {0.0, 0.0, 0.0});
    bool any_exact = true, groups_exact = true;
    if (exact)
      for (const RoundInputs& in : passes) {
        const pool::StageChances c = stage_chances(in, plan, s, tests);
        // any_exact takes the last pass's value, while groups_exact must hold for every pass.
        any_exact = c.any_exact;
        groups_exact = groups_exact && c.groups_exact;
        if (passing.empty()) passing.assign(c.passing.size(), {});
        for (std::size_t g = 0; g < c.passing.size(); ++g) {
          auto& p = passing[g];
          // The passes' distributions may differ in length. Each is added with weight 1 / passes,
          // so the shorter ones are padded with zeros.
          if (p.size() < c.passing[g].size()) p.resize(c.passing[g].size(), 0.0);
          for (std::size_t x = 0; x < c.passing[g].size(); ++x)
            p[x] += c.passing[g][x] / static_cast<double>(passes.size());
        }
        for (std::size_t g = 0; g < c.flags.size(); ++g)
          for (std::size_t k = 0; k < 3; ++k)
            flags[g][k] += c.flags[g][k] / static_cast<double>(passes.size());
      }
    for (int h = 0; h <= G; ++h) {
      const auto hi = static_cast<std::size_t>(h);
      // The simulation's cells are stage-major, G + 1 per stage, with h = G the "any" cell.
      const std::size_t cell = static_cast<std::size_t>((s - 1) * (G + 1) + h);
      PoolRow row;
      row.stage = s;
      // Groups are numbered from 1 and "any" is 0.
      row.group = h < G ? h + 1 : 0;
      if (exact) {
        const std::vector<double>& p = passing[hi];
        row.passing_mean = 0;
        for (std::size_t x = 0; x < p.size(); ++x)
          row.passing_mean += static_cast<double>(x) * p[x];
        row.passing_p5 = quantile(p, 0.05);
        row.passing_p50 = quantile(p, 0.50);
        row.passing_p95 = quantile(p, 0.95);
        // The chance that nobody of this row passes.
        row.none = p[0];
        row.none_se = kNaN;
      } else {
        std::vector<int> counts(static_cast<std::size_t>(sim.rounds));
        double sum = 0;
        for (int r = 0; r < sim.rounds; ++r) {
          counts[static_cast<std::size_t>(r)] =
              sim.passing[static_cast<std::size_t>(sim.at(r, s - 1, h))];
          sum += counts[static_cast<std::size_t>(r)];
        }
        row.passing_mean = sum / R;
        row.passing_p5 = rank_quantile(counts, 0.05);
        row.passing_p50 = rank_quantile(counts, 0.50);
        row.passing_p95 = rank_quantile(counts, 0.95);
        simulated(sim.none[cell], row.none, row.none_se);
      }
      // The base group is not tested against itself.
      const bool base = h == G - 1;
      // The "any" row is exact only when the rule computed its chances.
      const bool flags_exact = exact && groups_exact && (h < G || any_exact);
      if (base) {
        row.four_fifths = row.z = row.fisher = 0;
        row.four_fifths_se = row.z_se = row.fisher_se = kNaN;
      } else if (flags_exact) {
        const std::size_t at = h < G ? hi : static_cast<std::size_t>(G);
        row.four_fifths = flags[at][0];
        row.z = flags[at][1];
        row.fisher = flags[at][2];
        row.four_fifths_se = row.z_se = row.fisher_se = kNaN;
      } else {
        simulated(sim.flagged[cell][0], row.four_fifths, row.four_fifths_se);
        simulated(sim.flagged[cell][1], row.z, row.z_se);
        simulated(sim.flagged[cell][2], row.fisher, row.fisher_se);
      }
      std::vector<float> q;
      double sum = 0;
      for (int r = 0; r < sim.rounds; ++r) {
        const float v = sim.quality[static_cast<std::size_t>(sim.at(r, s - 1, h))];
        // A NaN quality in a round is skipped, so the mean and the quantiles cover only the rounds
        // that have one.
        if (std::isnan(v)) continue;
        q.push_back(v);
        sum += v;
      }
      if (q.empty()) {
        row.hires_quality_mean = row.hires_quality_p5 = row.hires_quality_p95 = kNaN;
      } else {
        row.hires_quality_mean = sum / static_cast<double>(q.size());
        // Single-precision values, as the decimals that read back to them.
        row.hires_quality_p5 = textio::shortest_double(rank_quantile(q, 0.05f));
        row.hires_quality_p95 = textio::shortest_double(rank_quantile(q, 0.95f));
      }
      out.rows.push_back(row);
    }
  }
  return out;
}

}  // namespace selquant
