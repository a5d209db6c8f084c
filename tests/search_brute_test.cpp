// The design search against brute force. Random small designs (2 to 4
// predictors, two stages, 2 or 3 groups, random effect sizes, validities,
// correlations, shares and rates): every structure's best design within a
// bound on the Cum. AI against a grid of weights and first-stage rates, each
// grid design evaluated by an ordinary exact run; and a front over every
// structure with costs against random designs of every structure.
//
// SELQUANT_BRUTE_DESIGNS sets how many random designs (default 3) and
// SELQUANT_BRUTE_FULL=1 checks the README's three-objective front as well;
// `make search-check` runs both at their full size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/search/pareto.hpp"
#include "engine/tables.hpp"
#include "formats/design_file.hpp"
#include "formats/front.hpp"

namespace {

using selquant::Design;
using selquant::Front;
using selquant::FrontPoint;
using selquant::ParetoPlan;
using selquant::Structure;

// A reproducible source of uniform numbers in [0, 1), the same on every
// platform (the standard distributions are not).
class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : state_(seed) {}
  double operator()() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }
  double in(double lo, double hi) { return lo + (hi - lo) * (*this)(); }

 private:
  std::uint64_t state_;
};

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// The measures of an ordinary exact run of a design at its last stage: the
// quality of all selected and every group's Cum. AI but the base group's.
struct Measured {
  double quality = 0;
  std::vector<double> ai;
};

Measured ordinary(const Design& d) {
  selquant::Collector collector(d);
  selquant::Sink* const sinks[] = {&collector};
  selquant::EngineOptions o;
  o.kernel = selquant::SearchOptions{}.kernel;
  selquant::evaluate(d, o, sinks);
  const selquant::Table& t = collector.results();
  const std::size_t groups = d.groups.size();
  const std::size_t last = (d.stages.size() - 1) * groups;  // the last stage's first row
  Measured m;
  m.quality = t["quality_all"].values[last];
  for (std::size_t g = 0; g + 1 < groups; ++g)
    m.ai.push_back(t["cum_ai"].values[last + g]);
  return m;
}

Design with(Design d, const std::vector<std::vector<double>>& w, const std::vector<double>& r) {
  d = selquant::expected_design(d);
  for (std::size_t s = 0; s < d.stages.size(); ++s) {
    d.stages[s].weights = w[s];
    d.stages[s].retention = r[s];
  }
  return d;
}

// Every weight vector over the given predictors (0-based) in steps of 1 / h,
// summing to 1, of p predictors in all.
std::vector<std::vector<double>> simplex(const std::vector<int>& free, int h, std::size_t p) {
  std::vector<std::vector<double>> out;
  std::vector<int> part(free.size(), 0);
  auto fill = [&](auto&& self, std::size_t i, int left) -> void {
    if (i + 1 == free.size()) {
      part[i] = left;
      std::vector<double> w(p, 0.0);
      for (std::size_t j = 0; j < free.size(); ++j)
        w[static_cast<std::size_t>(free[j])] = static_cast<double>(part[j]) / h;
      out.push_back(w);
      return;
    }
    for (int v = left; v >= 0; --v) {
      part[i] = v;
      self(self, i + 1, left - v);
    }
  };
  fill(fill, 0, h);
  return out;
}

// The free predictors (0-based) of each stage of a structure.
std::vector<std::vector<int>> entered(const Structure& s) {
  std::vector<std::vector<int>> free;
  std::vector<int> in;
  for (const auto& stage : s) {
    for (int j : stage)
      in.push_back(j - 1);
    std::sort(in.begin(), in.end());
    free.push_back(in);
  }
  return free;
}

struct RandomDesign {
  std::string text;
  double low = 0, high = 0;  // the first stage's range
  double final_rate = 0;
};

// A random design of p predictors and g groups (the last the base), its
// correlations those of two factors and unique parts (always a correlation
// matrix), with a [pareto] table searching the best quality of every
// structure with each group's Cum. AI at least the bound.
RandomDesign random_design(Uniform& u, int p, int g, double bound) {
  const int n = p + 1;  // the criterion first
  std::vector<std::vector<double>> load(static_cast<std::size_t>(n), std::vector<double>(2));
  std::vector<double> unique(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < load.size(); ++i) {
    load[i] = {u.in(0.2, 0.9), u.in(-0.6, 0.6)};
    unique[i] = u.in(0.15, 0.8);
  }
  auto cov = [&](std::size_t i, std::size_t j) {
    return load[i][0] * load[j][0] + load[i][1] * load[j][1] + (i == j ? unique[i] : 0.0);
  };
  auto r = [&](std::size_t i, std::size_t j) {
    return cov(i, j) / std::sqrt(cov(i, i) * cov(j, j));
  };
  RandomDesign d;
  d.final_rate = u.in(0.05, 0.3);
  d.low = d.final_rate + u.in(0.02, 0.3);
  d.high = std::min(0.97, d.low + u.in(0.15, 0.6));
  std::ostringstream t;
  t.precision(6);
  t << "predictors = [";
  for (int j = 1; j <= p; ++j)
    t << (j > 1 ? ", " : "") << "\"p" << j << "\"";
  t << "]\ncriteria = [\"performance\"]\ncriterion_weights = [1]\n";
  for (double rate : {(d.low + d.high) / 2, d.final_rate}) {
    t << "[[stage]]\nretention = " << rate << "\nweights = [";
    for (int j = 1; j <= p; ++j)
      t << (j > 1 ? ", " : "") << 1;
    t << "]\n";
  }
  double rest = 1;
  for (int k = 1; k < g; ++k) {
    const double share = u.in(0.08, 0.3);
    rest -= share;
    t << "[[group]]\nname = \"g" << k << "\"\nproportion = " << share << "\npredictor_d = [";
    for (int j = 1; j <= p; ++j)
      t << (j > 1 ? ", " : "") << u.in(-1.1, 0.1);
    t << "]\n";
  }
  t << "[[group]]\nname = \"base\"\nproportion = " << rest << "\n[correlations]\npredictors = [";
  for (std::size_t i = 2; i <= static_cast<std::size_t>(p); ++i) {
    t << (i > 2 ? ", " : "") << "[";
    for (std::size_t j = 1; j < i; ++j)
      t << (j > 1 ? ", " : "") << r(i, j);
    t << "]";
  }
  t << "]\nvalidities = [[";
  for (std::size_t j = 1; j <= static_cast<std::size_t>(p); ++j)
    t << (j > 1 ? ", " : "") << r(0, j);
  t << "]]\n[pareto]\nobjectives = [\"quality\"]\nconstraints = [\"ai:* >= " << bound
    << "\"]\nstructures = \"all\"\nretention = [{ low = " << d.low << ", high = " << d.high
    << " }, " << d.final_rate << "]\n";
  d.text = t.str();
  return d;
}

struct Read {
  Design d;
  ParetoPlan plan;
};

Read read(const std::string& text) {
  Read r;
  EXPECT_EQ(selquant::read_design(text, "p.toml", r.d), "") << text;
  EXPECT_EQ(selquant::read_pareto(text, "p.toml", r.d, r.plan), "") << text;
  return r;
}

// The least margin of the constraints ai >= bound, each relative to
// 1 + bound, as the search measures the nearest design.
double margin(const std::vector<double>& ai, double bound) {
  double m = std::numeric_limits<double>::infinity();
  for (double a : ai)
    m = std::min(m, (a - bound) / (1 + bound));
  return m;
}

// Quality at most this far below the grid's best design that meets the bound,
// or margin below the grid's largest: a coarse grid's best is far inside what
// a converged local search reaches from the right start, so a shortfall past
// round-off is a structure or an optimum the search missed.
constexpr double kShortfall = 1e-4;

TEST(SearchBruteForce, EveryStructuresBestWithinTheBoundBeatsTheGrid) {
  const int designs = env_int("SELQUANT_BRUTE_DESIGNS", 3);
  Uniform u(static_cast<std::uint64_t>(env_int("SELQUANT_BRUTE_SEED", 20261213)));
  int structures = 0, feasible = 0;
  std::size_t grid_size = 0;
  double worst = -1;
  for (int trial = 0; trial < designs; ++trial) {
    const int p = 2 + static_cast<int>(u() * (designs > 3 ? 3 : 2));  // 2 to 4 (3 here)
    const int g = 2 + static_cast<int>(u() * 2);
    const RandomDesign rd = random_design(u, p, g, u.in(0.55, 0.9));
    const Read r = read(rd.text);
    const double bound = r.plan.constraints[0].bound;  // as the file gives it
    selquant::SearchOptions options;
    options.threads = 2;
    const Front front = selquant::pareto(r.d, r.plan, options);
    // The grid: weights in steps of 1/6 (1/4 of four predictors), five
    // first-stage rates from end to end.
    const int h = p == 4 ? 4 : 6;
    double best_margin = -std::numeric_limits<double>::infinity();
    bool any_feasible = false;
    for (std::size_t s = 0; s < r.plan.structures.size(); ++s) {
      const std::vector<std::vector<int>> free = entered(r.plan.structures[s]);
      double grid_best = -1;
      for (int a = 0; a < 5; ++a) {
        const double r1 = rd.low + (rd.high - rd.low) * a / 4;
        for (const auto& w1 : simplex(free[0], h, static_cast<std::size_t>(p)))
          for (const auto& w2 : simplex(free[1], h, static_cast<std::size_t>(p))) {
            const Measured m = ordinary(with(r.d, {w1, w2}, {r1, rd.final_rate}));
            ++grid_size;
            best_margin = std::max(best_margin, margin(m.ai, bound));
            if (margin(m.ai, bound) >= 0) grid_best = std::max(grid_best, m.quality);
          }
      }
      ++structures;
      const FrontPoint* found = nullptr;
      for (const FrontPoint& pt : front.points)
        if (pt.structure == static_cast<int>(s)) found = &pt;
      if (found != nullptr) {
        // Reported: within the bound by an ordinary run.
        const Measured m = ordinary(selquant::point_design(r.d, *found));
        EXPECT_GE(margin(m.ai, bound), 0) << rd.text;
        EXPECT_NEAR(m.quality, found->objectives[0], 1e-12);
      }
      if (grid_best < 0) continue;
      ++feasible;
      any_feasible = true;
      ASSERT_NE(found, nullptr) << "structure "
                                << selquant::structure_text(r.plan.structures[s], r.d)
                                << " meets the bound on the grid (quality " << grid_best
                                << ") but is not reported\n"
                                << rd.text;
      worst = std::max(worst, grid_best - found->objectives[0]);
      EXPECT_GE(found->objectives[0], grid_best - kShortfall)
          << selquant::structure_text(r.plan.structures[s], r.d) << "\n"
          << rd.text;
    }
    if (!any_feasible && front.points.empty()) {
      // None anywhere: the nearest design reaches at least the grid's best.
      ASSERT_TRUE(front.unmet.has_value());
      const double reached = (front.unmet->second - bound) / (1 + bound);
      worst = std::max(worst, best_margin - reached);
      EXPECT_GE(reached, best_margin - 1e-6) << rd.text;
    }
  }
  std::printf(
      "%d designs, %d structures (%d meet their bound on the grid), %zu grid designs; "
      "the worst shortfall against the grid: %.2g\n",
      designs, structures, feasible, grid_size, worst);
}

}  // namespace

namespace {

// The Bobko set of the README (CA, SI, C, B) with costs, the first stage
// searched from 15 % to 90 %, a tenth selected, every two-stage structure:
// the quality, the minority's Cum. AI and the cost.
const char* kBobkoCosts = R"(predictors = ["CA", "SI", "C", "B"]
criteria = ["performance"]
criterion_weights = [1]
[[stage]]
retention = 0.50
weights = { CA = 1, B = 1 }
[[stage]]
retention = 0.10
weights = [1, 1, 1, 1]
[[group]]
name = "minority"
proportion = 0.25
predictor_d = [-1.00, -0.23, -0.09, -0.33]
[[group]]
name = "majority"
proportion = 0.75
[correlations]
predictors = [[0.24], [0.00, 0.12], [0.19, 0.16, 0.51]]
validities = [[0.30, 0.30, 0.18, 0.28]]
[costs]
CA = 10
SI = 150
C = 8
B = 12
[pareto]
objectives = ["quality", "ai:minority", "cost"]
structures = "all"
retention = [{ low = 0.15, high = 0.9 }, 0.1]
)";

// Weights of the free predictors drawn uniformly on the simplex.
std::vector<double> random_weights(Uniform& u, const std::vector<int>& free, std::size_t p) {
  std::vector<double> w(p, 0.0);
  double sum = 0;
  for (int j : free) {
    w[static_cast<std::size_t>(j)] = -std::log(1 - u());
    sum += w[static_cast<std::size_t>(j)];
  }
  for (double& v : w)
    v /= sum;
  return w;
}

// What a design of a structure costs per applicant: a predictor entering at
// the first stage is paid for everyone, one entering later for those the
// stage before keeps.
double cost_of(const Structure& s, const std::vector<double>& costs, const std::vector<double>& r) {
  double c = 0;
  for (std::size_t st = 0; st < s.size(); ++st)
    for (int j : s[st])
      c += costs[static_cast<std::size_t>(j - 1)] * (st == 0 ? 1.0 : r[st - 1]);
  return c;
}

// The most any random design of any structure beats a reported point by in
// both quality and Cum. AI at no more cost (the smaller of its two gains),
// and where.
struct Gain {
  double by = -1;
  std::string where;
};

Gain largest_gain(const Read& r, const Front& front, int per_structure, Uniform& u) {
  struct Random {
    double quality, ai, cost;
    std::size_t structure;
  };
  std::vector<Random> random;
  const std::size_t p = r.d.predictors.size();
  for (std::size_t s = 0; s < r.plan.structures.size(); ++s) {
    const std::vector<std::vector<int>> free = entered(r.plan.structures[s]);
    for (int i = 0; i < per_structure; ++i) {
      const std::vector<double> rates = {u.in(r.plan.retention_low[0], r.plan.retention_high[0]),
                                         r.plan.retention_low[1]};
      const Measured m = ordinary(
          with(r.d, {random_weights(u, free[0], p), random_weights(u, free[1], p)}, rates));
      random.push_back({m.quality, m.ai[0], cost_of(r.plan.structures[s], r.d.costs, rates), s});
    }
  }
  Gain gain;
  for (const FrontPoint& pt : front.points)
    for (const Random& x : random) {
      const double by = std::min(x.quality - pt.objectives[0], x.ai - pt.objectives[1]);
      if (x.cost > pt.objectives[2] || by <= gain.by) continue;
      std::ostringstream where;
      where << selquant::structure_text(r.plan.structures[static_cast<std::size_t>(pt.structure)],
                                        r.d)
            << " (" << pt.objectives[0] << ", " << pt.objectives[1] << ", " << pt.objectives[2]
            << ") by " << selquant::structure_text(r.plan.structures[x.structure], r.d) << " ("
            << x.quality << ", " << x.ai << ", " << x.cost << ")";
      gain = {by, where.str()};
    }
  return gain;
}

// No design beats a reported point in both quality and Cum. AI at no more
// cost by more than this.
constexpr double kCover = 2e-3;

TEST(SearchBruteForce, NoRandomDesignBeatsAPointOfTheFrontOfEveryStructure) {
  const bool full = env_int("SELQUANT_BRUTE_FULL", 0) != 0;
  // In the test suite three predictors (the interview left out), 12
  // structures; in full the README's example.
  std::string text = kBobkoCosts;
  if (!full) {
    text = text.replace(text.find("[pareto]"), 8, "[pareto]\npoints = 8");
    text = text.replace(text.find("predictors = [\"CA\", \"SI\", \"C\", \"B\"]"), 35,
                        "predictors = [\"CA\", \"C\", \"B\"]");
    text = text.replace(text.find("[[0.24], [0.00, 0.12], [0.19, 0.16, 0.51]]"), 42,
                        "[[0.00], [0.19, 0.51]]");
    text = text.replace(text.find("[[0.30, 0.30, 0.18, 0.28]]"), 26, "[[0.30, 0.18, 0.28]]");
    text = text.replace(text.find("[-1.00, -0.23, -0.09, -0.33]"), 28, "[-1.00, -0.09, -0.33]");
    text = text.replace(text.find("weights = [1, 1, 1, 1]"), 22, "weights = [1, 1, 1]");
    text = text.replace(text.find("SI = 150\n"), 9, "");
  }
  const Read r = read(text);
  selquant::SearchOptions options;
  options.threads = 2;
  const Front front = selquant::pareto(r.d, r.plan, options);
  ASSERT_GT(front.points.size(), 20u);
  Uniform u(static_cast<std::uint64_t>(env_int("SELQUANT_BRUTE_SEED", 1772874303)));
  const int per_structure = env_int("SELQUANT_BRUTE_PER", full ? 60 : 100);
  const Gain gain = largest_gain(r, front, per_structure, u);
  std::printf(
      "%zu points, %zu random designs: the largest gain in both quality and AI at no "
      "more cost: %.2g\n",
      front.points.size(), r.plan.structures.size() * per_structure, gain.by);
  EXPECT_LE(gain.by, kCover) << gain.where;
}

}  // namespace
