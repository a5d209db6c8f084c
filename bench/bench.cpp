// Cost of the probability kernels and of one complete sample, on inputs typical
// of selection problems (limits in [-2, 2], correlations 0.2 to 0.8).
#include <benchmark/benchmark.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "engine/model.hpp"
#include "engine/pool/flags.hpp"
#include "engine/pool/round.hpp"
#include "engine/search/calibration.hpp"
#include "engine/search/pareto.hpp"
#include "formats/design_file.hpp"
#include "formats/source.hpp"
#include "mvn/batch.hpp"
#include "mvn/mvn.hpp"
#include "numeric/dfzero.hpp"

namespace {

constexpr int kInputs = 64;

struct Inputs {
  std::vector<std::array<double, 4>> h;
  std::vector<std::array<double, 6>> r;
};

// Limits in [-2, 2]; equicorrelated-plus-noise matrices with entries 0.2 to 0.8,
// which stay positive definite.
Inputs make_inputs(double rlo, double rhi) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> lim(-2, 2);
  std::uniform_real_distribution<double> cor(rlo, rhi);
  Inputs in;
  for (int i = 0; i < kInputs; ++i) {
    in.h.push_back({lim(gen), lim(gen), lim(gen), lim(gen)});
    const double base = cor(gen);
    std::array<double, 6> r{};
    for (double& v : r)
      v = std::min(rhi, std::max(rlo, base + 0.05 * (cor(gen) - base)));
    in.r.push_back(r);
  }
  return in;
}

void BM_phid(benchmark::State& state) {
  const Inputs in = make_inputs(0.2, 0.8);
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(mvn::phid(in.h[i++ % kInputs][0]));
}
BENCHMARK(BM_phid);

// bvnd with |r| in the range of each rule: 6, 12 and 20 points, and the
// high-correlation form.
void BM_bvnd(benchmark::State& state) {
  static constexpr std::array<std::array<double, 2>, 4> ranges = {
      {{0.05, 0.29}, {0.3, 0.74}, {0.75, 0.92}, {0.93, 0.99}}};
  const auto& rg = ranges[static_cast<std::size_t>(state.range(0))];
  const Inputs in = make_inputs(rg[0], rg[1]);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& h = in.h[i % kInputs];
    benchmark::DoNotOptimize(mvn::bvnd(h[0], h[1], in.r[i % kInputs][0]));
    ++i;
  }
}
BENCHMARK(BM_bvnd)->DenseRange(0, 3)->ArgName("rule");

// The trivariate integration with the bivariate rule recomputed at every node
// (plain) against the rule prepared once for the conditional correlation.
void BM_trivariate_integration(benchmark::State& state) {
  const bool prepared = state.range(0) == 1;
  const Inputs in = make_inputs(0.2, 0.8);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& h = in.h[i % kInputs];
    const double rp = in.r[i % kInputs][2];
    const mvn::Bvn given(rp);
    double v;
    if (prepared) {
      v = mvn::adoned(
          [&](double t) { return std::exp(-t * t / 2) * given(0.3 * t - h[1], 0.4 * t - h[2]); },
          -7.5, -std::fabs(h[0]), 1e-7);
    } else {
      v = mvn::adoned(
          [&](double t) {
            return std::exp(-t * t / 2) * mvn::bvnd(0.3 * t - h[1], 0.4 * t - h[2], rp);
          },
          -7.5, -std::fabs(h[0]), 1e-7);
    }
    benchmark::DoNotOptimize(v);
    ++i;
  }
}
BENCHMARK(BM_trivariate_integration)->Arg(0)->Arg(1)->ArgName("prepared");

// The integrations node by node (vector:0) and a Kronrod step's nodes at a time
// in the widest vector lanes (vector:1); the same bits either way.
mvn::Simd path(const benchmark::State& state) {
  return state.range(0) == 0 ? mvn::Simd::none : mvn::default_simd();
}

void BM_tvnd(benchmark::State& state) {
  const Inputs in = make_inputs(0.2, 0.8);
  const mvn::Simd simd = path(state);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        mvn::tvnd(in.h[i % kInputs].data(), in.r[i % kInputs].data(), 1e-7, nullptr, simd));
    ++i;
  }
}
BENCHMARK(BM_tvnd)->Arg(0)->Arg(1)->ArgName("vector");

void BM_qvnd(benchmark::State& state) {
  const Inputs in = make_inputs(0.2, 0.8);
  const mvn::Simd simd = path(state);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        mvn::qvnd(in.h[i % kInputs].data(), in.r[i % kInputs].data(), 1e-7, nullptr, simd));
    ++i;
  }
}
BENCHMARK(BM_qvnd)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMicrosecond);

// Arguments of the exponential as the bivariate rule has them.
std::vector<double> exp_arguments(int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> arg(-30, 0);
  for (double& v : x)
    v = arg(gen);
  return x;
}

// The exponential over the arguments of one Kronrod step (23) and of a step's
// bivariate rule (276).
void BM_exp(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> x = exp_arguments(n);
  std::vector<double> y(x.size());
  const auto& kernels = mvn::batch::kernels(mvn::default_simd());
  for (auto _ : state) {
    kernels.exp(x.data(), y.data(), n);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_exp)->Arg(23)->Arg(276);

// The C library's exp on the same arguments, for comparison.
void BM_exp_libm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> x = exp_arguments(n);
  std::vector<double> y(x.size());
  for (auto _ : state) {
    for (int i = 0; i < n; ++i)
      y[static_cast<std::size_t>(i)] = std::exp(x[static_cast<std::size_t>(i)]);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_exp_libm)->Arg(276);

void BM_g01hb(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const mvn::Kernel kernel = state.range(1) == 1 ? mvn::Kernel::fast : mvn::Kernel::specified;
  const Inputs in = make_inputs(0.2, 0.8);
  std::vector<std::array<double, 36>> corr(kInputs);
  for (int k = 0; k < kInputs; ++k) {
    int m = 0;
    for (int i = 0; i < 6; ++i)
      corr[k][i + 6 * i] = 1;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < i; ++j)
        corr[k][i + 6 * j] = corr[k][j + 6 * i] = in.r[k][m++];
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        mvn::g01hb(n, in.h[i % kInputs].data(), corr[i % kInputs].data(), kernel));
    ++i;
  }
}
// Dimensions 1 to 4 with the specified kernel (fast:0) and 3 and 4 with the fast one.
BENCHMARK(BM_g01hb)
    ->ArgsProduct({{1, 2, 3, 4}, {0}})
    ->ArgsProduct({{3, 4}, {1}})
    ->ArgNames({"ndim", "fast"})
    ->Unit(benchmark::kMicrosecond);

// One complete sample of a four-stage, five-group, ten-predictor problem: all
// cutoffs solved and the results evaluated.
void BM_sample(benchmark::State& state) {
  selquant::Model m;
  auto& a = m.wdca;
  a.nstage = 4;
  a.npred = 10;
  a.ngroup = 5;
  a.ncrit = 1;
  a.cw(1) = 1;
  a.rcc(1, 1) = 1;
  a.vcrit = 1;
  a.rr = {{0.7, 0.5, 0.3, 0.15}};
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 10; ++j)
      m.wdcd.rpp(i, j) = i == j ? 1 : 0.3;
    m.wdcd.val(1, i) = 0.1 + 0.02 * i;
  }
  for (int g = 1; g <= 5; ++g) {
    a.prop(g) = 0.1 * g;
    a.dcrit(g) = g == 5 ? 0 : -0.1 * g;
    for (int j = 1; j <= 10; ++j)
      m.wdcd.dp(g, j) = g == 5 ? 0 : -0.05 * g * (1 + j % 3);
  }
  for (int s = 1; s <= 4; ++s)
    for (int j = 1; j <= 10; ++j)
      m.wdcc.b(s, j) = j <= 3 * s ? 1 : 0;
  for (auto _ : state) {
    for (int s = 1; s <= 4; ++s) {
      a.istage = s;
      double b = -8;
      double c = 8;
      int iflag = 0;
      numeric::dfzero([&m](double x) { return selquant::eh(m, x); }, b, c, 0.0, 1e-6, 1e-7, iflag);
      m.wdcb.cut(s) = b;
    }
    selquant::ef(m, m.wdcb.cut);
    benchmark::DoNotOptimize(m.wdcf.qall(4));
  }
}
BENCHMARK(BM_sample)->Unit(benchmark::kMillisecond);

// A whole run of the bundled largest-shape deck (4 stages, 5 groups, 10
// predictors and 3 criteria) with 100 rectangular samples, report included,
// with the passes computed on 1 or more threads, by the specified (fast:0) or
// the fast kernel; wall time.
void BM_run(benchmark::State& state) {
  std::ifstream file(SELQUANT_EXAMPLES "/four_stage_five_group.deck");
  std::stringstream deck;
  deck << "2 100";
  file.ignore(4);  // "2 20": mode and sample count
  deck << file.rdbuf();
  setenv("SOURCE_DATE_EPOCH", "1772874303", 1);  // the same draws every time
  selquant::RunOptions options;
  options.threads = static_cast<int>(state.range(0));
  options.kernel = state.range(1) == 1 ? mvn::Kernel::fast : mvn::Kernel::specified;
  for (auto _ : state) {
    std::istringstream in(deck.str());
    std::ostringstream out;
    if (selquant::run(in, out, options) != 0) state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(out.str().size());
  }
}
BENCHMARK(BM_run)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->ArgNames({"threads", "fast"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One exact evaluation of the largest bundled design at its expected values,
// as the Pareto search makes thousands of them: the design's own weights, the
// fast kernel (the search's), cutoffs and results.
// The design of the bundled largest deck; false (the benchmark skipped) where
// it cannot be read.
bool largest(benchmark::State& state, selquant::Design& d) {
  std::vector<std::string> findings;
  if (selquant::design_from_file(SELQUANT_EXAMPLES "/four_stage_five_group.deck", d, findings)
          .empty())
    return true;
  state.SkipWithError("the example could not be read");
  return false;
}

void BM_exact_evaluation(benchmark::State& state) {
  selquant::Design d;
  if (!largest(state, d)) return;
  selquant::ParetoPlan plan;
  using M = selquant::Objective::Measure;
  plan.objectives = {{M::quality, 0, "quality"}, {M::ai, 1, "ai:group_1"}};
  std::vector<std::vector<double>> weights;
  for (const selquant::Design::Stage& s : d.stages)
    weights.push_back(s.weights);
  const selquant::Objectives objectives(d, plan, mvn::Kernel::fast);
  for (auto _ : state)
    benchmark::DoNotOptimize(objectives.at(weights));
}
BENCHMARK(BM_exact_evaluation)->Unit(benchmark::kMillisecond);

// The design searches the README times, each a whole search on two threads,
// once (each takes from seconds to minutes): the worked example's front of
// quality, the minority's Cum. AI and the cost over the 50 two-stage
// structures of the Bobko set with costs, the first stage's rate searched;
// and the best quality of ten structures of the largest design within the
// four-fifths rule for every group, three rates searched.
std::string file_text(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The design and plan of a design file's text; false (the benchmark skipped)
// where they cannot be read.
bool read_search(benchmark::State& state, const std::string& text, selquant::Design& d,
                 selquant::ParetoPlan& plan) {
  if (!selquant::read_design(text, "search.toml", d).empty() ||
      !selquant::read_pareto(text, "search.toml", d, plan).empty()) {
    state.SkipWithError("the search's design could not be read");
    return false;
  }
  return true;
}

void search(benchmark::State& state, const std::string& text) {
  selquant::Design d;
  selquant::ParetoPlan plan;
  if (!read_search(state, text, d, plan)) return;
  selquant::SearchOptions options;
  options.threads = 2;
  options.epoch = 1772874303;
  for (auto _ : state) {
    const selquant::Front front = selquant::pareto(d, plan, options);
    state.counters["points"] = static_cast<double>(front.points.size());
    state.counters["evaluations"] = static_cast<double>(front.evaluations);
  }
}

void BM_search_structures(benchmark::State& state) {
  std::string text = file_text(SELQUANT_EXAMPLES "/bobko_two_stage.toml");
  text = text.substr(0, text.find("[pareto]")) +
         "[costs]\nCA = 10\nSI = 150\nC = 8\nB = 12\n[pareto]\n"
         "objectives = [\"quality\", \"ai:minority\", \"cost\"]\npoints = 21\n"
         "structures = \"all\"\nretention = [{ low = 0.15, high = 0.9 }, 0.1]\n";
  search(state, text);
}
BENCHMARK(BM_search_structures)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_search_largest(benchmark::State& state) {
  selquant::Design d;
  if (!largest(state, d)) return;
  // Ten layouts of the ten predictors over the four stages (p1 .. p10).
  constexpr std::array<const char*, 10> kStructures = {
      "[[1,2,3],[4,5],[6,7],[8,9,10]]", "[[1],[2,3],[4,5,6,7],[8,9,10]]",
      "[[8,9,10],[6,7],[4,5],[1,2,3]]", "[[1,2],[3,4],[5,6],[7,8]]",
      "[[9,10],[7,8],[5,6],[1,2,3,4]]", "[[1,4,7],[2,5,8],[3,6,9],[10]]",
      "[[10],[9],[8],[1,2,3,4,5,6,7]]", "[[1,2,3,4],[5],[6],[7,8,9,10]]",
      "[[5,6,7],[1],[2],[3]]",          "[[2],[4],[6],[8,10]]"};
  std::string structures;
  for (const char* layout : kStructures) {
    std::string named;
    for (const char* c = layout; *c != '\0'; ++c) {
      if (std::isdigit(static_cast<unsigned char>(*c))) {
        std::string number(1, *c);
        while (std::isdigit(static_cast<unsigned char>(c[1])))
          number += *++c;
        named += "\"predictor_" + number + "\"";
      } else {
        named += *c;
      }
    }
    structures += (structures.empty() ? "" : ", ") + named;
  }
  search(state, selquant::write_design(d) +
                    "\n[pareto]\nobjectives = [\"quality\"]\nconstraints = [\"ai:* >= 0.8\"]\n"
                    "structures = [" +
                    structures +
                    "]\nretention = [{ low = 0.5, high = 0.9 }, { low = 0.3, high = 0.7 }, "
                    "{ low = 0.2, high = 0.5 }, 0.15]\n");
}
BENCHMARK(BM_search_largest)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The inputs of a round of the largest design at its expected values.
bool largest_round(benchmark::State& state, selquant::RoundInputs& in) {
  selquant::Design d;
  if (!largest(state, d)) return false;
  selquant::PoolSink sink(true);
  selquant::Sink* const sinks[] = {&sink};
  selquant::evaluate(selquant::expected_design(d), {}, sinks);
  if (sink.passes().empty()) {
    state.SkipWithError("the design could not be computed");
    return false;
  }
  in = sink.passes().front();
  return true;
}

// The exact flag chances a search takes of a design (the cutoffs rule of a
// fixed pool): 1000 applicants in 5 groups, every test, at the last stage.
void BM_flag_chances(benchmark::State& state) {
  selquant::RoundInputs in;
  if (!largest_round(state, in)) return;
  selquant::PoolPlan plan;
  plan.applicants = 1000;
  const selquant::pool::Tests tests(plan.alpha, plan.applicants);
  for (auto _ : state)
    benchmark::DoNotOptimize(selquant::flag_chances(in, plan, tests).z[0]);
}
BENCHMARK(BM_flag_chances)->Unit(benchmark::kMillisecond);

// The simulated pool of the largest design: 1000 applicants, 10000 top-down
// rounds of 4 stages, on 1 or 2 threads; wall time.
void BM_pool_largest(benchmark::State& state) {
  selquant::RoundInputs in;
  if (!largest_round(state, in)) return;
  selquant::PoolPlan plan;
  plan.applicants = 1000;
  const std::vector<selquant::RoundInputs> passes = {in};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        selquant::evaluate_pool(passes, plan, 1772874303, static_cast<int>(state.range(0)))
            .rows.size());
}
BENCHMARK(BM_pool_largest)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The Bobko two-stage front calibrated on 200 samples of 200 applicants:
// 200 searches of the front and the judging of their points, on the given
// threads (the same numbers on each).
void BM_calibration(benchmark::State& state) {
  const std::string text = file_text(SELQUANT_EXAMPLES "/bobko_two_stage.toml") +
                           "calibration = { applicants = 200, replications = 200 }\n";
  selquant::Design d;
  selquant::ParetoPlan plan;
  if (!read_search(state, text, d, plan)) return;
  selquant::SearchOptions options;
  options.threads = static_cast<int>(state.range(0));
  options.epoch = 1772874303;
  for (auto _ : state)
    benchmark::DoNotOptimize(selquant::calibrate(d, plan, options));
}
BENCHMARK(BM_calibration)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("threads")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
