#include "engine/pool/exact.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace selquant::pool {
namespace {

// A chance this small, of a count's distribution, is left out of a sum: what
// it leaves out is below the last bits of the chances summed.
constexpr double kTiny = 1e-17;

// The count's distribution of a sum of independent counts, cut at most.
std::vector<double> convolve(const std::vector<double>& a, const std::vector<double>& b,
                             std::size_t most) {
  std::vector<double> c(std::min(a.size() + b.size() - 1, most + 1), 0.0);
  const double top = *std::max_element(a.begin(), a.end());
  for (std::size_t i = 0; i < a.size() && i < c.size(); ++i) {
    if (a[i] < top * kTiny) continue;
    for (std::size_t j = 0; j < b.size() && i + j < c.size(); ++j)
      c[i + j] += a[i] * b[j];
  }
  return c;
}

// The first and last counts whose chance is not negligible.
std::pair<int, int> support(const std::vector<double>& p) {
  // Outward from the largest: the chances of a count fall away from it.
  const auto top = static_cast<int>(std::max_element(p.begin(), p.end()) - p.begin());
  const double least = p[static_cast<std::size_t>(top)] * kTiny;
  int lo = top, hi = top;
  while (lo > 0 && p[static_cast<std::size_t>(lo - 1)] >= least)
    --lo;
  while (hi + 1 < static_cast<int>(p.size()) && p[static_cast<std::size_t>(hi + 1)] >= least)
    ++hi;
  return {lo, hi};
}

// For each test, the chance that the group is flagged given the base group's
// count xb (xb from lo to hi), the group's count distributed as pg.
struct Conditional {
  std::array<std::vector<double>, 3> flagged;  // [test][xb - lo]
};

Conditional conditional(const std::vector<double>& pg, int nb, int lo, int hi, const Tests& tests) {
  const int ng = static_cast<int>(pg.size()) - 1;
  // The chance of each count below x: below[x].
  std::vector<double> below(pg.size() + 1, 0.0);
  for (std::size_t x = 0; x < pg.size(); ++x)
    below[x + 1] = below[x] + pg[x];
  Conditional c;
  const Thresholds t = thresholds(ng, nb, tests, lo, hi);
  const std::array<const std::vector<int>*, 3> by_test = {&t.four_fifths, &t.z, &t.fisher};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::vector<int>* th = by_test[k];
    auto& f = c.flagged[k];
    f.resize(static_cast<std::size_t>(hi - lo + 1));
    for (std::size_t i = 0; i < f.size(); ++i)
      f[i] = std::min(1.0, below[static_cast<std::size_t>((*th)[i])]);
  }
  return c;
}

// The flag chances of a group of ng against a base group of nb, their counts
// independent with the distributions pg and pb.
std::array<double, 3> group_flags(const std::vector<double>& pg, const std::vector<double>& pb,
                                  const Tests& tests) {
  const auto [lo, hi] = support(pb);
  const Conditional c = conditional(pg, static_cast<int>(pb.size()) - 1, lo, hi, tests);
  std::array<double, 3> chance{};
  for (std::size_t k = 0; k < 3; ++k)
    for (int xb = lo; xb <= hi; ++xb)
      chance[k] +=
          pb[static_cast<std::size_t>(xb)] * c.flagged[k][static_cast<std::size_t>(xb - lo)];
  return chance;
}

}  // namespace

std::vector<double> binomial(int n, double p) {
  std::vector<double> f(static_cast<std::size_t>(n) + 1, 0.0);
  if (!(p > 0)) {
    f[0] = 1;
    return f;
  }
  if (!(p < 1)) {
    f.back() = 1;
    return f;
  }
  // From the mode outward by the ratio of neighbours, so that no chance
  // underflows before it is negligible.
  const int mode = std::min(n, static_cast<int>((n + 1) * p));
  const double q = 1 - p;
  f[static_cast<std::size_t>(mode)] =
      std::exp(std::lgamma(n + 1.0) - std::lgamma(mode + 1.0) - std::lgamma(n - mode + 1.0) +
               mode * std::log(p) + (n - mode) * std::log1p(-p));
  // Past a chance negligible beside the mode's, the rest are left 0.
  const double least = f[static_cast<std::size_t>(mode)] * kTiny * kTiny;
  for (int x = mode; x > 0 && f[static_cast<std::size_t>(x)] >= least; --x)
    f[static_cast<std::size_t>(x - 1)] = f[static_cast<std::size_t>(x)] * x * q / ((n - x + 1) * p);
  for (int x = mode; x < n && f[static_cast<std::size_t>(x)] >= least; ++x)
    f[static_cast<std::size_t>(x + 1)] =
        f[static_cast<std::size_t>(x)] * (n - x) * p / ((x + 1) * q);
  return f;
}

Thresholds thresholds(int ng, int nb, const Tests& tests, int lo, int hi, Wanted wanted) {
  if (hi < 0) hi = nb;
  Thresholds t;
  t.lo = lo;
  const std::size_t size = static_cast<std::size_t>(hi - lo) + 1;
  t.four_fifths.assign(size, 0);
  t.z.assign(size, 0);
  t.fisher.assign(size, 0);
  if (ng <= 0 || nb <= 0) return t;
  // The first threshold by bisection, the others from the one before.
  auto first = [&](auto flagged) {
    int a = 0, b = ng + 1;  // flagged(a - 1), not flagged(b)
    while (a < b) {
      const int mid = (a + b) / 2;
      if (flagged(mid))
        a = mid + 1;
      else
        b = mid;
    }
    return a;
  };
  int z = wanted[1] ? first([&](int x) { return tests.z({x, ng, lo, nb}); }) : 0;
  int fisher = wanted[2] ? first([&](int x) { return tests.fisher({x, ng, lo, nb}); }) : 0;
  for (int xb = lo; xb <= hi; ++xb) {
    const auto i = static_cast<std::size_t>(xb - lo);
    // The smallest xg with 5 xg nb >= 4 xb ng.
    t.four_fifths[i] = static_cast<int>((4LL * xb * ng + 5LL * nb - 1) / (5LL * nb));
    while (wanted[1] && z <= ng && tests.z({z, ng, xb, nb}))
      ++z;
    while (wanted[2] && fisher <= ng && tests.fisher({fisher, ng, xb, nb}))
      ++fisher;
    t.z[i] = z;
    t.fisher[i] = fisher;
  }
  return t;
}

StageChances cutoffs_fixed(const RoundInputs& in, int stage, const std::array<int, kMaxGroups>& n,
                           const Tests& tests) {
  const int G = in.ngroup;
  StageChances out;
  std::vector<double> all{1.0};
  for (int g = 1; g <= G; ++g) {
    out.passing.push_back(binomial(n[static_cast<std::size_t>(g - 1)], in.ppass(g, stage)));
    all = convolve(all, out.passing.back(),
                   static_cast<std::size_t>(n[0] + n[1] + n[2] + n[3] + n[4]));
  }
  out.passing.push_back(all);
  const std::vector<double>& pb = out.passing[static_cast<std::size_t>(G - 1)];
  const auto [lo, hi] = support(pb);
  // Given the base group's count the groups' counts are independent: none of
  // them flagged with the product of their chances of not being flagged.
  std::array<std::vector<double>, 3> clear;
  for (auto& c : clear)
    c.assign(static_cast<std::size_t>(hi - lo + 1), 1.0);
  out.flags.assign(static_cast<std::size_t>(G) + 1, {0.0, 0.0, 0.0});
  for (int g = 1; g < G; ++g) {
    const Conditional c = conditional(out.passing[static_cast<std::size_t>(g - 1)],
                                      n[static_cast<std::size_t>(G - 1)], lo, hi, tests);
    for (std::size_t k = 0; k < 3; ++k)
      for (int xb = lo; xb <= hi; ++xb) {
        const auto i = static_cast<std::size_t>(xb - lo);
        out.flags[static_cast<std::size_t>(g - 1)][k] +=
            pb[static_cast<std::size_t>(xb)] * c.flagged[k][i];
        clear[k][i] *= 1 - c.flagged[k][i];
      }
  }
  for (std::size_t k = 0; k < 3; ++k)
    for (int xb = lo; xb <= hi; ++xb)
      out.flags[static_cast<std::size_t>(G)][k] +=
          pb[static_cast<std::size_t>(xb)] * (1 - clear[k][static_cast<std::size_t>(xb - lo)]);
  return out;
}

StageChances cutoffs_random(const RoundInputs& in, int stage, int applicants, const Tests& tests) {
  const int G = in.ngroup, N = applicants;
  StageChances out;
  out.any_exact = false;
  double all = 0;
  // Each applicant is of group g and passes with the chance share x passing.
  for (int g = 1; g <= G; ++g) {
    out.passing.push_back(binomial(N, in.share(g) * in.ppass(g, stage)));
    all += in.share(g) * in.ppass(g, stage);
  }
  out.passing.push_back(binomial(N, all));
  out.flags.assign(static_cast<std::size_t>(G) + 1, {0.0, 0.0, 0.0});
  // The tables the sum takes: the sizes' and the base group's count's spreads.
  const double wb = in.share(G);
  auto spread = [](double n, double p) { return 17 * std::sqrt(n * p * (1 - p)) + 1; };
  double tables = 0;
  for (int g = 1; g < G; ++g)
    tables += spread(N, wb) * spread(N * (1 - wb), std::min(1.0, in.share(g) / (1 - wb))) *
              spread(N * wb, in.ppass(G, stage));
  if (tables > kMostTables) {
    out.groups_exact = false;
    return out;
  }
  // The base group's size, then each group's given it: a multinomial of the
  // group, the base group and the rest.
  const std::vector<double> sizes_b = binomial(N, wb);
  const auto [blo, bhi] = support(sizes_b);
  std::vector<std::vector<double>> pass_b(static_cast<std::size_t>(bhi - blo + 1));
  for (int nb = blo; nb <= bhi; ++nb)
    pass_b[static_cast<std::size_t>(nb - blo)] = binomial(nb, in.ppass(G, stage));
  for (int g = 1; g < G; ++g) {
    const double wg = wb < 1 ? std::min(1.0, in.share(g) / (1 - wb)) : 0.0;
    for (int nb = blo; nb <= bhi; ++nb) {
      const std::vector<double> sizes_g = binomial(N - nb, wg);
      const auto [glo, ghi] = support(sizes_g);
      const std::vector<double>& pb = pass_b[static_cast<std::size_t>(nb - blo)];
      for (int ng = glo; ng <= ghi; ++ng) {
        const double weight =
            sizes_b[static_cast<std::size_t>(nb)] * sizes_g[static_cast<std::size_t>(ng)];
        if (ng == 0 || nb == 0) continue;
        const std::array<double, 3> f = group_flags(binomial(ng, in.ppass(g, stage)), pb, tests);
        for (std::size_t k = 0; k < 3; ++k)
          out.flags[static_cast<std::size_t>(g - 1)][k] += weight * f[k];
      }
    }
  }
  // Of one group and the base group, any group flagged is that group.
  if (G == 2) {
    out.flags[2] = out.flags[0];
    out.any_exact = true;
  }
  return out;
}

namespace {

// Binomial(n, p) where its chances are not negligible: those of lo, lo + 1, ...
struct Support {
  int lo = 0;
  std::vector<double> p;
  int hi() const { return lo + static_cast<int>(p.size()) - 1; }
};

Support binomial_support(int n, double p) {
  Support s;
  if (!(p > 0) || !(p < 1)) {
    s.lo = p > 0 ? n : 0;
    s.p = {1.0};
    return s;
  }
  const int mode = std::min(n, static_cast<int>((n + 1) * p));
  const double q = 1 - p;
  const double top =
      std::exp(std::lgamma(n + 1.0) - std::lgamma(mode + 1.0) - std::lgamma(n - mode + 1.0) +
               mode * std::log(p) + (n - mode) * std::log1p(-p));
  std::vector<double> down;  // mode - 1, mode - 2, ...
  for (int x = mode; x > 0;) {
    const double v = (down.empty() ? top : down.back()) * x * q / ((n - x + 1) * p);
    if (v < top * kTiny) break;
    down.push_back(v);
    --x;
  }
  s.lo = mode - static_cast<int>(down.size());
  s.p.assign(down.rbegin(), down.rend());
  s.p.push_back(top);
  for (int x = mode; x < n;) {
    const double v = s.p.back() * (n - x) * p / ((x + 1) * q);
    if (v < top * kTiny) break;
    s.p.push_back(v);
    ++x;
  }
  return s;
}

}  // namespace

std::vector<std::array<double, 3>> fixed_flags(const std::array<int, kMaxGroups>& n,
                                               const std::array<double, kMaxGroups>& pass,
                                               int groups, const Tests& tests, Wanted wanted) {
  const int G = groups;
  const auto base = static_cast<std::size_t>(G - 1);
  std::vector<std::array<double, 3>> out(static_cast<std::size_t>(G) + 1, {0.0, 0.0, 0.0});
  const int nb = n[base];
  const Support pb = binomial_support(nb, pass[base]);
  const std::size_t range = pb.p.size();
  std::array<std::vector<double>, 3> clear;  // of any, given the base group's count
  for (auto& c : clear)
    c.assign(range, 1.0);
  for (int g = 1; g < G; ++g) {
    const int ng = n[static_cast<std::size_t>(g - 1)];
    const Support pg = binomial_support(ng, pass[static_cast<std::size_t>(g - 1)]);
    // The chance of each count below x, from pg.lo on.
    std::vector<double> below(pg.p.size() + 1, 0.0);
    for (std::size_t i = 0; i < pg.p.size(); ++i)
      below[i + 1] = below[i] + pg.p[i];
    auto less_than = [&](int x) {
      return x <= pg.lo    ? 0.0
             : x > pg.hi() ? 1.0
                           : std::min(1.0, below[static_cast<std::size_t>(x - pg.lo)]);
    };
    const Thresholds t = thresholds(ng, nb, tests, pb.lo, pb.hi(), wanted);
    const std::array<const std::vector<int>*, 3> by_test = {&t.four_fifths, &t.z, &t.fisher};
    for (std::size_t k = 0; k < 3; ++k) {
      if (!wanted[k]) continue;
      for (std::size_t i = 0; i < range; ++i) {
        const double f = less_than((*by_test[k])[i]);
        out[static_cast<std::size_t>(g - 1)][k] += pb.p[i] * f;
        clear[k][i] *= 1 - f;
      }
    }
  }
  if (G == 2) {
    out[2] = out[0];
    return out;
  }
  for (std::size_t k = 0; k < 3; ++k)
    if (wanted[k])
      for (std::size_t i = 0; i < range; ++i)
        out[static_cast<std::size_t>(G)][k] += pb.p[i] * (1 - clear[k][i]);
  return out;
}

namespace {

// Gauss-Legendre rule of 8 points on [-1, 1]: nodes and weights, the
// positive half.
constexpr std::array<double, 4> kNode = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                         0.9602898564975363};
constexpr std::array<double, 4> kWeight = {0.3626837833783620, 0.3137066458778873,
                                           0.2223810344533745, 0.1012285362903763};
// Panels of the rule between the threshold's negligible tails: enough that
// the joint chances sum to 1 within 1e-12 for pools up to the limit.
constexpr int kPanels = 48;
// The threshold's chance left out in each tail.
constexpr double kTail = 1e-15;

double upper(double x) {
  return 0.5 * std::erfc(x / std::sqrt(2.0));
}
double density(double x) {
  return std::exp(-x * x / 2) / std::sqrt(2 * 3.141592653589793);
}

}  // namespace

StageChances top_down_fixed(const RoundInputs& in, const std::array<int, kMaxGroups>& n, int kept,
                            const Tests& tests) {
  const int G = in.ngroup;
  int N = 0;
  for (int g = 0; g < G; ++g)
    N += n[static_cast<std::size_t>(g)];
  const int k = std::clamp(kept, 0, N);
  const auto K = static_cast<std::size_t>(k);
  StageChances out;
  out.any_exact = false;
  out.flags.assign(static_cast<std::size_t>(G) + 1, {0.0, 0.0, 0.0});
  auto d = [&](int j) { return in.dcomp(j, 1); };
  auto size = [&](int j) { return n[static_cast<std::size_t>(j - 1)]; };
  // The joint distribution of the counts of group g and the base group among
  // the k kept, per group g (the base group's own when it is the only one).
  if (G == 1) {
    std::vector<double> p(static_cast<std::size_t>(N) + 1, 0.0);
    p[K] = 1;
    out.passing = {p, p};
    return out;
  }
  std::vector<std::vector<std::vector<double>>> joint;
  for (int g = 1; g < G; ++g) {
    const int ng = size(g), nb = size(G);
    std::vector<std::vector<double>> J(static_cast<std::size_t>(ng) + 1,
                                       std::vector<double>(static_cast<std::size_t>(nb) + 1, 0.0));
    if (k == 0 || k == N) {
      J[k == 0 ? 0 : static_cast<std::size_t>(ng)][k == 0 ? 0 : static_cast<std::size_t>(nb)] = 1;
      joint.push_back(std::move(J));
      continue;
    }
    // The k-th highest composite T: given T = t, of one applicant of group h,
    // the others are each above t on their own, k - 1 of them in all.
    auto above = [&](double t, int less) {  // counts above t of the groups other than g and G
      std::vector<double> c{1.0};
      for (int j = 1; j < G; ++j)
        if (j != g) c = convolve(c, binomial(size(j) - (j == less ? 1 : 0), upper(t - d(j))), K);
      return c;
    };
    // P(T <= t): at most k - 1 of all above t.
    auto at_most = [&](double t) {
      std::vector<double> c{1.0};
      for (int j = 1; j <= G; ++j)
        c = convolve(c, binomial(size(j), upper(t - d(j))), K);
      double s = 0;
      for (std::size_t m = 0; m < std::min(K, c.size()); ++m)
        s += c[m];
      return s;
    };
    double dlo = d(1), dhi = d(1);
    for (int j = 2; j <= G; ++j) {
      dlo = std::min(dlo, d(j));
      dhi = std::max(dhi, d(j));
    }
    auto solve = [&](double target) {
      double lo = dlo - 12, hi = dhi + 12;
      for (int i = 0; i < 100 && hi - lo > 1e-12; ++i) {
        const double mid = (lo + hi) / 2;
        (at_most(mid) < target ? lo : hi) = mid;
      }
      return (lo + hi) / 2;
    };
    const double a = solve(kTail), b = solve(1 - kTail);
    const double width = (b - a) / kPanels;
    for (int panel = 0; panel < kPanels; ++panel) {
      const double mid = a + (panel + 0.5) * width;
      for (int node = 0; node < 8; ++node) {
        const std::size_t i = static_cast<std::size_t>(node % 4);
        const double t = mid + (node < 4 ? -1 : 1) * kNode[i] * width / 2;
        const double w = kWeight[i] * width / 2;
        for (int h = 1; h <= G; ++h) {
          if (size(h) == 0) continue;
          const double c = size(h) * density(t - d(h)) * w;
          const int hg = h == g ? 1 : 0, hb = h == G ? 1 : 0;
          const std::vector<double> pg = binomial(ng - hg, upper(t - d(g)));
          const std::vector<double> pb = binomial(nb - hb, upper(t - d(G)));
          const std::vector<double> po = above(t, h);
          for (std::size_t x = 0; x < pg.size() && x < K; ++x) {
            if (pg[x] < kTiny) continue;
            for (std::size_t y = 0; y < pb.size() && x + y < K; ++y) {
              const std::size_t o = K - 1 - x - y;
              if (o < po.size())
                J[x + static_cast<std::size_t>(hg)][y + static_cast<std::size_t>(hb)] +=
                    c * pg[x] * pb[y] * po[o];
            }
          }
        }
      }
    }
    joint.push_back(std::move(J));
  }
  // The counts' distributions, and the flags.
  for (int g = 1; g <= G; ++g) {
    const auto& J = joint[static_cast<std::size_t>(g < G ? g - 1 : 0)];
    std::vector<double> p(static_cast<std::size_t>(size(g)) + 1, 0.0);
    for (std::size_t x = 0; x < J.size(); ++x)
      for (std::size_t y = 0; y < J[x].size(); ++y)
        p[g < G ? x : y] += J[x][y];
    out.passing.push_back(std::move(p));
  }
  std::vector<double> all(static_cast<std::size_t>(N) + 1, 0.0);
  all[K] = 1;
  out.passing.push_back(std::move(all));
  for (int g = 1; g < G; ++g) {
    const auto& J = joint[static_cast<std::size_t>(g - 1)];
    const Thresholds t = thresholds(size(g), size(G), tests);
    for (std::size_t x = 0; x < J.size(); ++x)
      for (std::size_t y = 0; y < J[x].size(); ++y) {
        const auto xi = static_cast<int>(x);
        auto& f = out.flags[static_cast<std::size_t>(g - 1)];
        if (xi < t.four_fifths[y]) f[0] += J[x][y];
        if (xi < t.z[y]) f[1] += J[x][y];
        if (xi < t.fisher[y]) f[2] += J[x][y];
      }
  }
  if (G == 2) {
    out.flags[2] = out.flags[0];
    out.any_exact = true;
  }
  return out;
}

}  // namespace selquant::pool
