/*
 * Calibrates a Pareto front. For each replication, a sample is drawn from the design's population
 * at its expected values and the design is re-estimated from it. A front is then searched on that
 * estimate, and each lattice point's promised objectives are set beside what its weights and
 * retention deliver under the population's Objectives. calibration_part runs a range of
 * replications in parallel, each seeded only by its number. calibration_join averages them per
 * lattice point and objective beside the population's own front, so the two halves can run apart.
 */
#include "engine/search/calibration.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <stdexcept>

#include "engine/search/judge.hpp"
#include "engine/search/layout_search.hpp"
#include "engine/search/parallel.hpp"

namespace selquant {
namespace {

using Matrix = std::vector<std::vector<double>>;

// The joint correlation of the predictors and then the criteria, within
// groups, at the design's expected values.
Matrix joint_correlation(const Design& d) {
  // Predictors fill indices 0 .. p - 1 and criteria p .. p + c - 1. Off-diagonals take the first
  // member of each pair, and validities fill both triangles.
  const std::size_t p = d.predictors.size(), c = d.criteria.size();
  Matrix r(p + c, std::vector<double>(p + c, 0.0));
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j)
      r[i][j] = i == j ? 1 : d.predictor_r[i][j].first;
  for (std::size_t i = 0; i < c; ++i)
    for (std::size_t j = 0; j < c; ++j)
      r[p + i][p + j] = i == j ? 1 : d.criterion_r[i][j].first;
  for (std::size_t i = 0; i < c; ++i)
    for (std::size_t j = 0; j < p; ++j)
      r[p + i][j] = r[j][p + i] = d.validities[i][j].first;
  return r;
}

// The lower triangular factor L of a correlation matrix, L L' = r, where r
// may be singular (a variable fixed by those before it has a zero column).
Matrix factor(const Matrix& r) {
  // A pivot at or below 1e-12 leaves its whole column zero, so that variable is a combination of
  // earlier draws.
  const std::size_t n = r.size();
  Matrix l(n, std::vector<double>(n, 0.0));
  for (std::size_t j = 0; j < n; ++j) {
    double pivot = r[j][j];
    for (std::size_t k = 0; k < j; ++k)
      pivot -= l[j][k] * l[j][k];
    if (pivot <= 1e-12) continue;  // rounding of a singular matrix's zero
    l[j][j] = std::sqrt(pivot);
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = r[i][j];
      for (std::size_t k = 0; k < j; ++k)
        s -= l[i][k] * l[j][k];
      l[i][j] = s / l[j][j];
    }
  }
  return l;
}

}  // namespace

// Largest-remainder rounding of n over the proportions, divided by their total so they need not
// sum to 1. With n = 7 and proportions 1 and 1, the shares are 3.5 each: the floors give 3 and 3,
// and the one applicant left goes to the first group on the tie, giving 4 and 3.
std::vector<int> calibration_groups(const Design& d, int n) {
  double total = 0;
  for (const Design::Group& g : d.groups)
    total += g.proportion;
  std::vector<int> sizes;
  std::vector<std::pair<double, std::size_t>> remainders;
  int given = 0;
  for (std::size_t g = 0; g < d.groups.size(); ++g) {
    const double share = n * d.groups[g].proportion / total;
    sizes.push_back(static_cast<int>(std::floor(share)));
    given += sizes.back();
    remainders.emplace_back(share - std::floor(share), g);
  }
  // The largest remainders first, the first group first on a tie.
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; given < n; ++i, ++given)
    ++sizes[remainders[i].second];
  return sizes;
}

Design calibration_sample(const Design& population, int n, numeric::Stream& stream) {
  const std::size_t p = population.predictors.size(), c = population.criteria.size();
  const std::size_t v = p + c, groups = population.groups.size();
  const Matrix l = factor(joint_correlation(population));
  const std::vector<int> sizes = calibration_groups(population, n);
  // Each group's sum and the pooled sums of squares and products about the
  // groups' own means (by Welford's updates, group by group).
  Matrix mean(groups, std::vector<double>(v, 0.0));
  Matrix ss(v, std::vector<double>(v, 0.0));
  std::vector<double> u(v), x(v), delta(v);
  for (std::size_t g = 0; g < groups; ++g) {
    const Design::Group& group = population.groups[g];
    std::vector<double> mu(v);
    for (std::size_t j = 0; j < p; ++j)
      mu[j] = group.predictor_d[j].first;
    for (std::size_t j = 0; j < c; ++j)
      mu[p + j] = group.criterion_d[j].first;
    // Each applicant is the group's means plus L u, so within a group the variables carry the
    // population's correlations.
    for (int a = 0; a < sizes[g]; ++a) {
      for (double& e : u)
        e = stream.normal();
      for (std::size_t i = 0; i < v; ++i) {
        x[i] = mu[i];
        for (std::size_t k = 0; k <= i; ++k)
          x[i] += l[i][k] * u[k];
      }
      // Welford's update moves the mean by delta / count and adds delta times the distance from
      // the new mean, accumulating sums of products about each group's own mean. Pooling these
      // removes the differences between groups.
      const double count = a + 1;
      for (std::size_t i = 0; i < v; ++i) {
        delta[i] = x[i] - mean[g][i];
        mean[g][i] += delta[i] / count;
      }
      for (std::size_t i = 0; i < v; ++i)
        for (std::size_t j = 0; j < v; ++j)
          ss[i][j] += delta[i] * (x[j] - mean[g][j]);
    }
  }
  // Correlations and standard deviations of the pooled covariance (its
  // degrees of freedom cancel in both).
  std::vector<double> sd(v);
  // The correlation ss_ij / (sd_i sd_j) needs no degrees of freedom, so sd stays unscaled.
  for (std::size_t i = 0; i < v; ++i)
    sd[i] = std::sqrt(ss[i][i]);
  const auto r = [&](std::size_t i, std::size_t j) {
    return Uncertain{static_cast<float>(ss[i][j] / (sd[i] * sd[j])), 0};
  };
  // Only the correlations, validities and effect sizes are replaced, each with an uncertainty of
  // 0; the diagonals are kept.
  Design s = population;
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j)
      if (i != j) s.predictor_r[i][j] = r(i, j);
  for (std::size_t i = 0; i < c; ++i)
    for (std::size_t j = 0; j < c; ++j)
      if (i != j) s.criterion_r[i][j] = r(p + i, p + j);
  for (std::size_t i = 0; i < c; ++i)
    for (std::size_t j = 0; j < p; ++j)
      s.validities[i][j] = r(p + i, j);
  // The difference from the last group's mean is divided by the pooled SD, sqrt(ss_ii / (n -
  // groups)), so the base group's own effect sizes are 0.
  const std::vector<double>& base = mean[groups - 1];
  for (std::size_t g = 0; g < groups; ++g) {
    const auto d = [&](std::size_t i) {
      return Uncertain{static_cast<float>((mean[g][i] - base[i]) / (sd[i] / std::sqrt(n - groups))),
                       0};
    };
    for (std::size_t j = 0; j < p; ++j)
      s.groups[g].predictor_d[j] = d(j);
    for (std::size_t j = 0; j < c; ++j)
      s.groups[g].criterion_d[j] = d(p + j);
  }
  return s;
}

Replication calibration_replication(const Design& population, const ParetoPlan& plan,
                                    const SearchOptions& options, int r, const Objectives& truth) {
  // Seeded by the epoch and r alone, a replication draws the same sample wherever it runs.
  numeric::Stream stream(options.epoch, r);
  const Design sample = calibration_sample(population, plan.calibration->applicants, stream);
  SearchOptions one = options;
  one.threads = 1;
  one.progress = nullptr;
  const LayoutSearch found = search_layout(sample, plan, one, -1);
  Replication out;
  const std::size_t k = plan.objectives.size();
  for (const std::size_t place : search::lattice_places(plan)) {
    // A place missing from the sample's front gets NaN rows for both promised and delivered, and
    // the join skips them.
    if (place >= found.points.size()) {
      out.promised.emplace_back(k, std::numeric_limits<double>::quiet_NaN());
      out.delivered.push_back(out.promised.back());
      continue;
    }
    const FrontPoint& point = found.points[place];
    out.promised.emplace_back(point.objectives.begin(),
                              point.objectives.begin() + static_cast<std::ptrdiff_t>(k));
    // Delivered is the sample point's weights and retention judged on the population, cut to k
    // objectives.
    std::vector<double> at = truth.at(point.weights, point.retention);
    at.resize(k);
    out.delivered.push_back(std::move(at));
  }
  return out;
}

namespace {

// The population (the design at its expected values) and the plan as a
// calibration searches them: exact.
struct Searched {
  Design population;
  ParetoPlan plan;
};
Searched searched(const Design& d, const ParetoPlan& plan) {
  if (!plan.calibration) throw std::invalid_argument("no calibration asked");
  if (!plan.structures.empty())
    throw std::invalid_argument("a calibration searches the design's own layout, not structures");
  Searched s{expected_design(d), plan};
  s.plan.mean = false;
  return s;
}

}  // namespace

std::vector<Replication> calibration_part(const Design& d, const ParetoPlan& plan,
                                          const SearchOptions& options, int first, int last) {
  const Searched s = searched(d, plan);
  if (first < 0 || last > plan.calibration->replications || first > last)
    throw std::invalid_argument("no such replications");
  // Built once and shared by every replication.
  const Objectives truth(s.population, s.plan, options.kernel);
  std::vector<Replication> each(static_cast<std::size_t>(last - first));
  std::mutex told;
  int done = 0;
  // Each replication fills its own slot, so order follows the numbers whatever the threads. done
  // is counted under the lock, so progress rises by one.
  search::parallel_for(last - first, options.threads, [&](int i) {
    each[static_cast<std::size_t>(i)] =
        calibration_replication(s.population, s.plan, options, first + i, truth);
    if (!options.progress) return;
    const std::lock_guard<std::mutex> lock(told);
    options.progress(++done, last - first);
  });
  return each;
}

Calibrated calibration_join(const Design& d, const ParetoPlan& plan, const SearchOptions& options,
                            const std::vector<Replication>& each) {
  const Searched s = searched(d, plan);
  if (static_cast<int>(each.size()) != plan.calibration->replications)
    throw std::invalid_argument("one piece per replication");
  SearchOptions quiet = options;
  quiet.progress = nullptr;
  // The population's own front; at throws if it lacks a lattice place.
  const LayoutSearch front = search_layout(s.population, s.plan, quiet, -1);
  const std::size_t k = plan.objectives.size();
  const std::vector<std::size_t> places = search::lattice_places(s.plan);
  Calibrated out;
  out.replications = plan.calibration->replications;
  for (std::size_t i = 0; i < places.size(); ++i) {
    CalibratedPoint point;
    const std::vector<double>& at = front.points.at(places[i]).objectives;
    point.population.assign(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(k));
    for (std::size_t j = 0; j < k; ++j) {
      std::vector<double> promised, delivered;
      for (const Replication& r : each) {
        if (r.promised.size() != places.size())
          throw std::invalid_argument("a replication of another plan");
        // Promised and delivered are taken together, only where promised is not NaN, so both means
        // cover the same replications.
        if (!std::isnan(r.promised[i][j])) {
          promised.push_back(r.promised[i][j]);
          delivered.push_back(r.delivered[i][j]);
        }
      }
      const auto mean = [](const std::vector<double>& x) {
        return x.empty() ? std::numeric_limits<double>::quiet_NaN()
                         : std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
      };
      point.promised.push_back(mean(promised));
      point.delivered.push_back(mean(delivered));
      // Sorted for the percentiles; an objective no replication reached gets NaN throughout.
      std::sort(delivered.begin(), delivered.end());
      const double none = std::numeric_limits<double>::quiet_NaN();
      point.delivered_p5.push_back(delivered.empty() ? none : search::percentile(delivered, 5));
      point.delivered_p95.push_back(delivered.empty() ? none : search::percentile(delivered, 95));
    }
    out.points.push_back(std::move(point));
  }
  return out;
}

Calibrated calibrate(const Design& d, const ParetoPlan& plan, const SearchOptions& options) {
  // Validating first makes a plan without calibration throw before plan.calibration is
  // dereferenced for the argument below.
  searched(d, plan);
  return calibration_join(d, plan, options,
                          calibration_part(d, plan, options, 0, plan.calibration->replications));
}

}  // namespace selquant
