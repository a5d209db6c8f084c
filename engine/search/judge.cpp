/*
 * Judges a candidate's weights and retention rates by copying a base model onto a pooled spare,
 * setting the kernel, rates and weights, solving the cutoffs and reading off each output. The
 * constructor builds and checks the expected model and, unless sampling is exact, the valid draws.
 * combined() runs on() at the expected model and/or over the draws and reduces each output by its
 * statistic, and maximized() turns the result into the search's orientation. Spares are pooled
 * under a mutex and the evaluation count is atomic, so concurrent calls share no model.
 */
#include "engine/search/judge.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/economics.hpp"
#include "engine/engine.hpp"
#include "engine/model.hpp"
#include "engine/pool/flags.hpp"

namespace selquant::search {

// The index p n / 100 is clamped to 1..n, then taken one lower: for n = 10 and p = 95 it gives
// sorted[8], and p = 0 gives sorted[0]. statistic() calls this only on a non-empty series.
double percentile(const std::vector<double>& sorted, int p) {
  const std::size_t n = sorted.size();
  std::size_t i = static_cast<std::size_t>(p) * n / 100;
  return sorted[std::clamp<std::size_t>(i, 1, n) - 1];
}

// Non-finite values are dropped first, so one failed evaluation does not spoil the result; if none
// is left, the result is NaN. which is either kMean or a percentile p.
double statistic(std::vector<double> values, int which) {
  values.erase(
      std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
      values.end());
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  if (which == Objective::kMean) {
    double sum = 0;
    for (double v : values)
      sum += v;
    return sum / static_cast<double>(values.size());
  }
  std::sort(values.begin(), values.end());
  return percentile(values, which);
}

double flag_of(const FlagChances& f, const Objective& o, int groups) {
  // Group 0 maps to the last index: with 3 groups it reads index 2, and group 1 reads index 0. Any
  // test other than four_fifths or z reads fisher.
  const auto at = static_cast<std::size_t>(o.group == 0 ? groups - 1 : o.group - 1);
  using T = Objective::Test;
  return o.test == T::four_fifths ? f.four_fifths[at] : o.test == T::z ? f.z[at] : f.fisher[at];
}

Judge::Judge(const Design& d, const ParetoPlan& plan, const SearchOptions& options)
    : plan_(plan),
      kernel_(options.kernel),
      stages_(static_cast<int>(d.stages.size())),
      costs_(d.costs),
      entry_(entry_stages(d, plan.free)),
      utility_(d.utility),
      pool_(d.pool),
      outputs_(plan.objectives) {
  // maximized() relies on this order: objectives first, then the constraints' measures, split at
  // plan.objectives.size().
  for (const Constraint& c : plan.constraints)
    outputs_.push_back(c.measure);
  // wanted_ is indexed by the test's enum value.
  for (const Objective& o : outputs_)
    if (o.measure == Objective::Measure::flagged) wanted_[static_cast<std::size_t>(o.test)] = true;
  // tests_ stays null when no output is a flag chance, and on() then skips flag_chances.
  if (wanted_[0] || wanted_[1] || wanted_[2]) {
    if (!pool_) throw std::invalid_argument("a flag chance needs the design's [pool]");
    tests_ = std::make_shared<const pool::Tests>(pool_->alpha, pool_->applicants);
  }
  Problem p;
  Model deck;
  RandomSources rs;
  // The expected model takes one draw_sample from the expected design and must pass
  // sample_is_valid; otherwise construction throws.
  problem_of(expected_design(d), p, deck);
  expected_ = deck;
  draw_sample(p, expected_, rs);
  if (!sample_is_valid(expected_))
    throw std::invalid_argument(
        "the design's correlations and validities do not form a positive definite matrix");
  // With exact sampling draws_ stays empty, so combined() evaluates the expected model alone, even
  // when the mean is asked for.
  if (d.sampling == kExact) return;
  draws_ = draws_of(d, plan.samples, options.epoch);
  if (draws_.empty()) throw std::invalid_argument("no draw of the design is a valid model");
}

// Invalid draws are dropped, so fewer than samples models may be returned.
std::vector<Model> draws_of(const Design& d, int samples, std::int64_t epoch) {
  Problem p;
  Model deck;
  RandomSources rs;
  problem_of(d, p, deck);
  seed_sources(rs, clock_seed(epoch));
  std::vector<Model> draws;
  for (int i = 0; i < samples; ++i) {
    Model m = deck;
    draw_sample(p, m, rs);
    if (sample_is_valid(m)) draws.push_back(m);
  }
  return draws;
}

std::vector<double> Judge::on(const Model& base, const Weights& w,
                              const std::vector<double>& retention, double* quality) const {
  std::unique_ptr<Model> spare = take();
  Model& m = *spare;
  m = base;
  m.wdca.kernel = kernel_;
  // Stages and predictors are 1-based in the model and 0-based in retention and w.
  for (int s = 1; s <= stages_; ++s) {
    m.wdca.rr(s) = retention[static_cast<std::size_t>(s - 1)];
    for (int j = 1; j <= m.wdca.npred; ++j)
      m.wdcc.b(s, j) = w[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(j - 1)];
  }
  // The cutoffs must be solved before ef and before the passing inputs feed the flag chances.
  solve_cutoffs(m);
  ef(m, m.wdcb.cut, false);
  // The flag chances by the smooth stand-in of every pool's rule: the cutoffs
  // rule with the fixed composition, exact.
  FlagChances flags;
  if (tests_) flags = flag_chances(passing_inputs(m), *pool_, *tests_, wanted_);
  std::vector<double> f;
  for (const Objective& o : outputs_) {
    using M = Objective::Measure;
    f.push_back(o.measure == M::quality   ? m.wdcf.qall(stages_)
                : o.measure == M::ai      ? m.wdcc.aicum(stages_, o.group)
                : o.measure == M::cost    ? cost(retention)
                : o.measure == M::flagged ? flag_of(flags, o, m.wdca.ngroup)
                                          : utility(retention, m.wdcf.qall(stages_)));
  }
  if (quality != nullptr) *quality = m.wdcf.qall(stages_);
  evaluations_ += 1;
  give_back(std::move(spare));
  return f;
}

double Judge::cost(const std::vector<double>& retention) const {
  return cost_per_applicant(costs_, entry_, retention);
}

double Judge::utility(const std::vector<double>& retention, double quality) const {
  return utility_ ? selquant::utility(*utility_, retention.back(), quality, cost(retention)) : 0.0;
}

std::pair<double, double> Judge::economics(const Weights& w,
                                           const std::vector<double>& retention) const {
  double quality = 0;
  // on() runs here only for the quality it reports; its output vector is discarded.
  on(expected_, w, retention, &quality);
  return {cost(retention), utility(retention, quality)};
}

std::vector<double> Judge::combined(const Weights& w, const std::vector<double>& retention,
                                    bool plain_as_mean) const {
  // Example: if every output is kExpected and plain_as_mean is false, over_draws stays false and
  // only the expected model is evaluated.
  const bool mean = plain_as_mean && !draws_.empty();
  bool at_expected = false, over_draws = mean;
  for (const Objective& o : outputs_) {
    at_expected = at_expected || (o.statistic == Objective::kExpected && !mean);
    over_draws = over_draws || o.statistic != Objective::kExpected;
  }
  std::vector<double> out;
  if (at_expected) out = on(expected_, w, retention);
  // When the expected model was not evaluated, this gives every output a slot, which the loop
  // below fills.
  out.resize(outputs_.size());
  if (!over_draws) return out;
  std::vector<std::vector<double>> series(outputs_.size());
  for (const Model& m : draws_) {
    const std::vector<double> f = on(m, w, retention);
    for (std::size_t i = 0; i < f.size(); ++i)
      series[i].push_back(f[i]);
  }
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    const int s = outputs_[i].statistic;
    if (s != Objective::kExpected) {
      out[i] = statistic(series[i], s);
    } else if (mean) {
      double sum = 0;
      for (double v : series[i])
        sum += v;
      out[i] = sum / static_cast<double>(series[i].size());
    }
  }
  return out;
}

std::vector<double> Judge::maximized(std::vector<double> f) const {
  const std::size_t k = plan_.objectives.size();
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i < k) {
      // Constraint excess example: an at-least bound of 0.8 with v = 0.7 gives 0.1 / 1.8 + 1e-7 ≈
      // 0.056 (unmet); v = 0.9 gives about −0.056 (met). A non-finite measure gives −kWorst =
      // 1000.
      f[i] = std::isfinite(f[i]) ? plan_.objectives[i].maximized(f[i]) : worst(outputs_[i]);
      continue;
    }
    const Constraint& c = plan_.constraints[i - k];
    f[i] =
        !std::isfinite(f[i])
            ? -kWorst
            : (c.at_least ? c.bound - f[i] : f[i] - c.bound) / (1 + std::fabs(c.bound)) + kInside;
  }
  return f;
}

double Judge::worst(const Objective& o) const {
  double scale = 1;
  // Example: costs {10, 20} and no utility give scale 31, so worst is −31000.
  if (o.measure == Objective::Measure::cost || o.measure == Objective::Measure::utility) {
    double costs = 0;
    for (double c : costs_)
      costs += c;
    scale += costs + (utility_ ? utility_->applicants * (utility_->sdy + costs) : 0.0);
  }
  return kWorst * scale;
}

std::unique_ptr<Model> Judge::take() const {
  {
    const std::lock_guard<std::mutex> lock(spares_mutex_);
    // The lock covers only the pop, so a new Model is allocated outside it.
    if (!spares_.empty()) {
      std::unique_ptr<Model> m = std::move(spares_.back());
      spares_.pop_back();
      return m;
    }
  }
  return std::make_unique<Model>();
}

void Judge::give_back(std::unique_ptr<Model> m) const {
  const std::lock_guard<std::mutex> lock(spares_mutex_);
  spares_.push_back(std::move(m));
}

}  // namespace selquant::search
