/*
 * Simulates rounds of a finite pool one applicant at a time. Per round, stage and group (then all)
 * it tallies how many pass and their mean standardized criterion, and per stage how many rounds
 * each test flags. Round r uses the inputs and the precomputed correlation factor of pass r mod
 * passes. Threads take blocks of kBlock rounds from a shared atomic counter, and each round draws
 * from its own stream seeded by the epoch and r. Each round writes only its own slots, and each
 * block counts flags apart, summed in block order afterwards, so the output does not depend on the
 * thread count.
 */
#include "engine/pool/simulate.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "numeric/stream.hpp"

namespace selquant::pool {
namespace {

// The lower triangular factor of a correlation matrix that may be singular
// (two stages with the same composite): a pivot at or below zero is a
// variable fixed by those before it.
Corr6 factor(const Corr6& r, int n) {
  // Cholesky by columns over n = stages + 1 variables, 1-based: the criterion first, then each
  // stage's composite. A zero pivot also zeroes its column below, so a variable fixed by earlier
  // ones adds no new random term; two identical composites get identical rows.
  Corr6 l;
  for (int j = 1; j <= n; ++j) {
    double d = r(j, j);
    for (int k = 1; k < j; ++k)
      d -= l(j, k) * l(j, k);
    constexpr double kSingular = 1e-12;  // a pivot this small is rounding of 0
    const double pivot = d > kSingular ? std::sqrt(d) : 0.0;
    l(j, j) = pivot;
    for (int i = j + 1; i <= n; ++i) {
      double v = r(i, j);
      for (int k = 1; k < j; ++k)
        v -= l(i, k) * l(j, k);
      l(i, j) = pivot > 0 ? v / pivot : 0.0;
    }
  }
  return l;
}

// Rounds are dealt out in blocks of this many, whatever the threads.
constexpr int kBlock = 64;

// group is 1-based with G the base group; criterion is standardized on the pool's mean and SD;
// stage s's composite sits at index s - 1.
struct Applicant {
  int group;
  double criterion;
  std::array<double, kMaxStages> composite;
};

}  // namespace

Simulated simulate(std::span<const RoundInputs> passes, const PoolPlan& plan, const Tests& tests,
                   std::int64_t epoch, int threads) {
  Simulated out;
  // passes must not be empty: the stage and group counts are read from the first pass and used for
  // all.
  const RoundInputs& first = passes.front();
  const int S = first.nstage, G = first.ngroup, N = plan.applicants;
  out.rounds = plan.rounds;
  out.stages = S;
  out.columns = G + 1;
  const std::size_t cells = static_cast<std::size_t>(S) * static_cast<std::size_t>(G + 1);
  out.passing.assign(static_cast<std::size_t>(plan.rounds) * cells, 0);
  out.quality.assign(out.passing.size(), 0.0f);
  std::vector<Corr6> factors;
  for (const RoundInputs& in : passes)
    factors.push_back(factor(in.rx, S + 1));

  // ceil(rounds / kBlock): 130 rounds give 3 blocks, the last holding 2 rounds.
  const int blocks = (plan.rounds + kBlock - 1) / kBlock;
  std::vector<std::vector<std::array<long long, 3>>> block_flags(static_cast<std::size_t>(blocks));
  auto run_block = [&](int b) {
    std::vector<Applicant> pool(static_cast<std::size_t>(N));
    std::vector<int> left;
    std::vector<char> in_stage(static_cast<std::size_t>(N));
    auto& flags = block_flags[static_cast<std::size_t>(b)];
    flags.assign(cells, {0, 0, 0});
    for (int r = b * kBlock; r < std::min(plan.rounds, (b + 1) * kBlock); ++r) {
      const std::size_t p = static_cast<std::size_t>(r) % passes.size();
      const RoundInputs& in = passes[p];
      const Corr6& l = factors[p];
      numeric::Stream stream(epoch, r);  // the round's own: the same on any thread
      std::array<int, kMaxGroups> size{};
      const std::array<int, kMaxGroups> fixed = fixed_composition(in, N);
      // Fixed composition assigns applicants in order: the first fixed[0] go to group 1, the next
      // fixed[1] to group 2, and so on. Groups of size 0 are skipped, and once group G - 1's run
      // ends every remaining applicant joins the base group G.
      int g = 0, end = fixed[0];
      for (int i = 0; i < N; ++i) {
        Applicant& a = pool[static_cast<std::size_t>(i)];
        if (plan.composition == PoolPlan::Composition::fixed) {
          while (g < G - 1 && i >= end)
            end += fixed[static_cast<std::size_t>(++g)];
          a.group = g + 1;
        } else {
          // Random composition compares one uniform draw against the cumulative shares of groups 1
          // .. G - 1, and anything past them is the base group. With shares 0.2 and 0.8, u = 0.5
          // gives group 2.
          const double u = stream.uniform();
          double c = 0;
          a.group = G;
          for (int h = 1; h < G; ++h) {
            c += in.share(h);
            if (u < c) {
              a.group = h;
              break;
            }
          }
        }
        ++size[static_cast<std::size_t>(a.group - 1)];
        // z = L e gives standard normals with the pass's correlations rx; the group's means are
        // added after.
        std::array<double, kMaxStages + 1> e{}, z{};
        for (int j = 1; j <= S + 1; ++j)
          e[static_cast<std::size_t>(j - 1)] = stream.normal();
        for (int j = 1; j <= S + 1; ++j) {
          double v = 0;
          for (int k = 1; k <= j; ++k)
            v += l(j, k) * e[static_cast<std::size_t>(k - 1)];
          z[static_cast<std::size_t>(j - 1)] = v;
        }
        a.criterion = (in.dcrit(a.group) + z[0] - in.mbar) / in.stot;
        for (int s = 1; s <= S; ++s)
          a.composite[static_cast<std::size_t>(s - 1)] =
              in.dcomp(a.group, s) + z[static_cast<std::size_t>(s)];
      }
      // Each stage's passing: the population cutoffs, or the highest
      // composites of those left.
      left.resize(static_cast<std::size_t>(N));
      for (int i = 0; i < N; ++i)
        left[static_cast<std::size_t>(i)] = i;
      for (int s = 1; s <= S; ++s) {
        const auto si = static_cast<std::size_t>(s - 1);
        if (plan.rule == PoolPlan::Rule::cutoffs) {
          // Cutoffs keep only composites strictly above the stage's cutoff, among those the
          // previous stage left.
          std::erase_if(left, [&](int i) {
            return !(pool[static_cast<std::size_t>(i)].composite[si] > in.cut(s));
          });
        } else {
          // Top-down keeps round(N x cumulative retention), capped at those left: N = 100 and rr =
          // 0.3 keep 30.
          const auto kept = static_cast<std::size_t>(
              std::clamp(static_cast<long long>(std::llround(N * in.rr(s))), 0LL,
                         static_cast<long long>(left.size())));
          // Breaking ties by index makes the order strict, so the kept set is the same on every
          // run.
          auto higher = [&](int i, int j) {
            const double ci = pool[static_cast<std::size_t>(i)].composite[si];
            const double cj = pool[static_cast<std::size_t>(j)].composite[si];
            return ci > cj || (ci == cj && i < j);
          };
          if (kept < left.size())
            std::nth_element(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(kept),
                             left.end(), higher);
          left.resize(kept);
        }
        std::array<int, kMaxGroups + 1> count{};
        std::array<double, kMaxGroups + 1> sum{};
        for (const int i : left) {
          const Applicant& a = pool[static_cast<std::size_t>(i)];
          ++count[static_cast<std::size_t>(a.group - 1)];
          sum[static_cast<std::size_t>(a.group - 1)] += a.criterion;
        }
        // The groups' sums in order, so that all's is the same sum every time.
        for (int h = 0; h < G; ++h) {
          count[static_cast<std::size_t>(G)] += count[static_cast<std::size_t>(h)];
          sum[static_cast<std::size_t>(G)] += sum[static_cast<std::size_t>(h)];
        }
        for (int h = 0; h <= G; ++h) {
          const std::size_t at = static_cast<std::size_t>(out.at(r, s - 1, h));
          const auto hi = static_cast<std::size_t>(h);
          out.passing[at] = count[hi];
          out.quality[at] = count[hi] > 0 ? static_cast<float>(sum[hi] / count[hi])
                                          : std::numeric_limits<float>::quiet_NaN();
        }
        std::array<bool, 3> any{};
        // Each non-base group is tested against the base group (index G - 1) on passing and
        // applicant counts, so the base column's flags stay 0. any counts a round once if some
        // group is flagged.
        for (int h = 0; h + 1 < G; ++h) {
          const Table t{count[static_cast<std::size_t>(h)], size[static_cast<std::size_t>(h)],
                        count[static_cast<std::size_t>(G - 1)],
                        size[static_cast<std::size_t>(G - 1)]};
          const std::array<bool, 3> f = {four_fifths(t), tests.z(t), tests.fisher(t)};
          auto& cell = flags[static_cast<std::size_t>((s - 1) * (G + 1) + h)];
          for (std::size_t k = 0; k < 3; ++k) {
            cell[k] += f[k] ? 1 : 0;
            any[k] = any[k] || f[k];
          }
        }
        auto& cell = flags[static_cast<std::size_t>((s - 1) * (G + 1) + G)];
        for (std::size_t k = 0; k < 3; ++k)
          cell[k] += any[k] ? 1 : 0;
      }
    }
  };
  // The calling thread also works, so only threads - 1 more are started, and never more than there
  // are blocks.
  std::atomic<int> next{0};
  auto worker = [&] {
    for (int b; (b = next++) < blocks;)
      run_block(b);
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < std::min(threads, blocks); ++t)
    pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool)
    t.join();

  out.flagged.assign(cells, {0, 0, 0});
  for (const auto& f : block_flags)
    for (std::size_t c = 0; c < cells; ++c)
      for (std::size_t k = 0; k < 3; ++k)
        out.flagged[c][k] += f[c][k];
  // For each cell, the rounds in which nobody of that column passed that stage.
  out.none.assign(cells, 0);
  for (int r = 0; r < plan.rounds; ++r)
    for (std::size_t c = 0; c < cells; ++c)
      out.none[c] += out.passing[static_cast<std::size_t>(r) * cells + c] == 0 ? 1 : 0;
  return out;
}

}  // namespace selquant::pool
