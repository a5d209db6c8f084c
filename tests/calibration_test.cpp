// Fronts searched on calibration samples: the delivered validity of sample
// regression weights against a Wishart simulation by an independent tool,
// convergence as samples grow (one group and two), no sample beating the
// population's front on the population, the same numbers on every thread
// count and in pieces joined.
#include "engine/search/calibration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/wire.hpp"
#include "formats/design_file.hpp"
#include "formats/figure.hpp"

namespace {

using selquant::Design;
using selquant::ParetoPlan;

struct Read {
  Design d;
  ParetoPlan plan;
};

Read read(const std::string& text) {
  Read r;
  EXPECT_EQ(selquant::read_design(text, "c.toml", r.d), "");
  EXPECT_EQ(selquant::read_pareto(text, "c.toml", r.d, r.plan), "");
  return r;
}

// One group, one stage selecting a tenth, five predictors intercorrelated
// .30 with validities .30 to .10: the regression weights' validity is
// .3558418 (sqrt(v' R^-1 v)); signs any, as regression weights have.
std::string regression(int applicants, int replications) {
  return R"(predictors = ["a", "b", "c", "d", "e"]
criteria = ["y"]
criterion_weights = [1]
[[stage]]
retention = 0.1
weights = [1, 1, 1, 1, 1]
[[group]]
name = "all"
proportion = 1
[correlations]
predictors = [[0.3], [0.3, 0.3], [0.3, 0.3, 0.3], [0.3, 0.3, 0.3, 0.3]]
validities = [[0.30, 0.25, 0.20, 0.15, 0.10]]
[pareto]
objectives = ["quality"]
signs = "any"
calibration = { applicants = )" +
         std::to_string(applicants) + ", replications = " + std::to_string(replications) + " }\n";
}

// The validity on the population of the regression weights of a sample of N
// from it, over 20,000 samples: scipy.stats.wishart (df N - 1, the joint
// correlation of predictors and criterion), b = S_xx^-1 s_xy, validity
// b'v / sqrt(b'Rb): its mean and standard deviation.
struct Shrunk {
  int applicants;
  double mean, sd;
};
constexpr std::array<Shrunk, 3> kWishart = {
    {{40, 0.2519, 0.0825}, {100, 0.3088, 0.0374}, {500, 0.3461, 0.0071}}};
constexpr double kPopulationValidity = 0.3558418;
constexpr int kReplications = 1000;
constexpr int kReferenceReplications = 20000;

TEST(CalibrationTest, RegressionWeightsDeliverWhatAWishartSimulationSays) {
  double promised_gap = INFINITY, delivered_gap = INFINITY;
  for (const Shrunk& w : kWishart) {
    const Read r = read(regression(w.applicants, kReplications));
    selquant::SearchOptions o;
    o.threads = 2;
    o.epoch = 20261213;
    const selquant::Calibrated c = selquant::calibrate(r.d, r.plan, o);
    ASSERT_EQ(c.points.size(), 1u);
    const selquant::CalibratedPoint& p = c.points[0];
    // One group: the quality is the validity times the mean normal score of
    // the top tenth, whatever the weights.
    const double validity = p.delivered[0] / p.population[0] * kPopulationValidity;
    // Four standard errors of each simulation's mean.
    const double tolerance =
        4 * w.sd / std::sqrt(kReplications) + 4 * w.sd / std::sqrt(kReferenceReplications);
    EXPECT_NEAR(validity, w.mean, tolerance) << w.applicants << " applicants";
    // As samples grow, the promise falls and the delivery rises to the truth.
    const double promised = p.promised[0] - p.population[0];
    const double delivered = p.population[0] - p.delivered[0];
    EXPECT_GT(promised, 0);
    EXPECT_GT(delivered, 0);
    EXPECT_LT(promised, promised_gap);
    EXPECT_LT(delivered, delivered_gap);
    promised_gap = promised;
    delivered_gap = delivered;
    EXPECT_LT(p.delivered_p5[0], p.delivered[0]);
    EXPECT_LE(p.delivered_p95[0], p.population[0]);
  }
}

// The meta-analytic predictors of Bobko, Roth and Potosky (1999), one stage
// selecting a tenth, two groups: the README's example, its front of 5 points
// calibrated on 12 samples of 60.
std::string bobko() {
  std::ifstream file(SELQUANT_TEST_DATA "/../../examples/bobko_one_stage.toml");
  std::stringstream text;
  text << file.rdbuf();
  std::string s = text.str();
  const std::size_t at = s.find("points = 11");
  EXPECT_NE(at, std::string::npos);
  return s.replace(at, 11, "points = 5\ncalibration = { applicants = 60, replications = 12 }");
}

// A sample's statistics against their sampling distributions: a correlation
// r about rho with standard deviation (1 - rho^2) / sqrt(df), df the pooled
// degrees of freedom (N minus the groups); an effect size d with standard
// deviation sqrt(1/n1 + 1/n2 + d^2 / (2 df)) (Hedges and Olkin's large-sample
// variance).
TEST(CalibrationTest, ASampleShowsTheSamplingDistributionsOfItsStatistics) {
  const Read r = read(bobko());
  const Design population = selquant::expected_design(r.d);
  constexpr int kSamples = 4000, kApplicants = 200;
  ASSERT_EQ(selquant::calibration_groups(population, kApplicants), (std::vector<int>{50, 150}));
  const double df = kApplicants - 2;
  struct Seen {
    const char* what;
    double truth, sd;
    double (*of)(const Design&);
    double sum = 0, squares = 0;
  };
  std::array<Seen, 3> seen = {{
      {"r(CA, B)", 0.19, (1 - 0.19 * 0.19) / std::sqrt(df),
       [](const Design& d) { return double{d.predictor_r[3][0].first}; }},
      {"validity of SI", 0.30, (1 - 0.30 * 0.30) / std::sqrt(df),
       [](const Design& d) { return double{d.validities[0][1].first}; }},
      {"d of CA", -1.00, std::sqrt(1.0 / 50 + 1.0 / 150 + 1.0 / (2 * df)),
       [](const Design& d) { return double{d.groups[0].predictor_d[0].first}; }},
  }};
  for (int k = 0; k < kSamples; ++k) {
    numeric::Stream stream(7, k);
    const Design sample = selquant::calibration_sample(population, kApplicants, stream);
    EXPECT_EQ(sample.groups[1].predictor_d[2].first, 0);  // the base group's own
    for (Seen& s : seen) {
      const double v = s.of(sample);
      s.sum += v;
      s.squares += v * v;
    }
  }
  for (const Seen& s : seen) {
    const double mean = s.sum / kSamples;
    const double sd = std::sqrt(s.squares / kSamples - mean * mean);
    EXPECT_NEAR(mean, s.truth, 4 * s.sd / std::sqrt(kSamples)) << s.what;
    EXPECT_NEAR(sd / s.sd, 1, 0.08) << s.what;  // 7 standard errors of a standard deviation
  }
}

TEST(CalibrationTest,
     ALargeSampleDeliversThePopulationsFrontNoSampleBeatsItAndThreadsAndPiecesAgree) {
  const Read r = read(bobko());
  selquant::SearchOptions o;
  o.epoch = 1772874303;
  const selquant::Calibrated one = selquant::calibrate(r.d, r.plan, o);
  o.threads = 2;
  const selquant::Calibrated two = selquant::calibrate(r.d, r.plan, o);
  // In pieces, as a cluster computes them: the replications travel as bytes.
  std::vector<selquant::Replication> pieces;
  for (auto [first, last] : {std::pair{0, 5}, std::pair{5, 12}})
    for (selquant::Replication& rep : selquant::wire::replications_of(
             selquant::wire::bytes_of(selquant::calibration_part(r.d, r.plan, o, first, last))))
      pieces.push_back(std::move(rep));
  const selquant::Calibrated joined = selquant::calibration_join(r.d, r.plan, o, pieces);
  ASSERT_EQ(one.points.size(), 5u);  // the lattice's, its ends the optima
  for (std::size_t i = 0; i < one.points.size(); ++i)
    for (const selquant::Calibrated* other : {&two, &joined}) {
      EXPECT_EQ(one.points[i].promised, other->points[i].promised);
      EXPECT_EQ(one.points[i].delivered, other->points[i].delivered);
      EXPECT_EQ(one.points[i].delivered_p5, other->points[i].delivered_p5);
      EXPECT_EQ(one.points[i].delivered_p95, other->points[i].delivered_p95);
    }
  // The figure draws every delivered point where it is.
  const std::string figure =
      selquant::front_figure(r.d, r.plan, selquant::pareto(r.d, r.plan, o), &one);
  for (std::size_t i = 0; i < one.points.size(); ++i) {
    char x[32];
    std::snprintf(x, sizeof x, "%.17g", one.points[i].delivered[1]);
    EXPECT_NE(figure.find("data-kind=\"delivered\" data-point=\"" + std::to_string(i + 1) +
                          "\" data-x=\"" + x + "\""),
              std::string::npos)
        << i;
  }
  // A large sample's front is the population's, and delivers it.
  ParetoPlan large = r.plan;
  large.calibration = selquant::Calibration{100000, 4};
  for (const selquant::CalibratedPoint& p : selquant::calibrate(r.d, large, o).points)
    for (std::size_t j = 0; j < 2; ++j) {
      EXPECT_NEAR(p.promised[j], p.population[j], 0.01);
      EXPECT_NEAR(p.delivered[j], p.population[j], 0.01);
    }
  // The population front's best in each objective (its ends), and every
  // sample front's every point judged on the population.
  const double best_quality = one.points.front().population[0];
  const double best_ai = one.points.back().population[1];
  const Design population = selquant::expected_design(r.d);
  const selquant::Objectives truth(population, r.plan, o.kernel);
  constexpr double kSearchTolerance = 1e-5;
  for (int k = 0; k < one.replications; ++k) {
    const selquant::Replication rep =
        selquant::calibration_replication(population, r.plan, o, k, truth);
    ASSERT_EQ(rep.delivered.size(), 5u);
    for (const std::vector<double>& v : rep.delivered) {
      EXPECT_LE(v[0], best_quality + kSearchTolerance);
      EXPECT_LE(std::min(v[1], 1 / v[1]), best_ai + kSearchTolerance);
    }
  }
}

}  // namespace
