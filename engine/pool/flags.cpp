#include "engine/pool/flags.hpp"

#include <algorithm>
#include <cmath>

namespace selquant::pool {
namespace {

// The standard normal quantile at 1 - alpha / 2, by bisection on the upper
// tail (to the last bits of the normal distribution function).
double upper_quantile(double tail) {
  double lo = 0, hi = 40;
  for (int i = 0; i < 200 && hi - lo > 0; ++i) {
    const double mid = (lo + hi) / 2;
    if (0.5 * std::erfc(mid / std::sqrt(2.0)) > tail)
      lo = mid;
    else
      hi = mid;
    if (mid == lo && mid == hi) break;
  }
  return (lo + hi) / 2;
}

}  // namespace

bool four_fifths(const Table& t) {
  if (t.ng <= 0 || t.nb <= 0) return false;
  // xg / ng < 0.8 xb / nb, in whole numbers: 5 xg nb < 4 xb ng.
  return 5LL * t.xg * t.nb < 4LL * t.xb * t.ng;
}

Tests::Tests(double alpha, int most) : alpha_(alpha), z_critical_(upper_quantile(alpha / 2)) {
  lf_.assign(static_cast<std::size_t>(std::max(most, 1)) + 1, 0.0);
  for (std::size_t n = 1; n < lf_.size(); ++n)
    lf_[n] = lf_[n - 1] + std::log(static_cast<double>(n));
}

bool Tests::z(const Table& t) const {
  if (t.ng <= 0 || t.nb <= 0) return false;
  const double n = t.ng + t.nb;
  const double p = (t.xg + t.xb) / n;
  if (p <= 0 || p >= 1) return false;
  const double rg = static_cast<double>(t.xg) / t.ng, rb = static_cast<double>(t.xb) / t.nb;
  const double z = (rg - rb) / std::sqrt(p * (1 - p) * (1.0 / t.ng + 1.0 / t.nb));
  return z < -z_critical_;
}

double Tests::fisher_p(const Table& t) const {
  const int passing = t.xg + t.xb, n = t.ng + t.nb;
  const int lo = std::max(0, passing - t.nb), hi = std::min(t.ng, passing);
  // P(x) = C(ng, x) C(nb, passing - x) / C(n, passing), unimodal in x: summed
  // outward from its mode by the ratio of neighbours, P(x + 1) / P(x) =
  // (ng - x)(passing - x) / ((x + 1)(nb - passing + x + 1)), until the terms
  // are too small to count.
  const double total = log_choose(n, passing);
  auto log_p = [&](int x) { return log_choose(t.ng, x) + log_choose(t.nb, passing - x) - total; };
  const int mode =
      std::clamp(static_cast<int>(static_cast<double>(t.ng + 1) * (passing + 1) / (n + 2)), lo, hi);
  const double observed = std::exp(log_p(t.xg));
  constexpr double kRelative = 1e-7;  // ties, as the usual implementations take them
  const double limit = observed * (1 + kRelative);
  constexpr double kNegligible = 1e-18;  // of the observed table's chance
  const double at_mode = std::exp(log_p(mode));
  double p = at_mode <= limit ? at_mode : 0;
  double term = at_mode;
  for (int x = mode; x > lo; --x) {
    term *= static_cast<double>(x) * (t.nb - passing + x) /
            (static_cast<double>(t.ng - x + 1) * (passing - x + 1));
    if (term <= limit) p += term;
    if (term < observed * kNegligible) break;
  }
  term = at_mode;
  for (int x = mode; x < hi; ++x) {
    term *= static_cast<double>(t.ng - x) * (passing - x) /
            (static_cast<double>(x + 1) * (t.nb - passing + x + 1));
    if (term <= limit) p += term;
    if (term < observed * kNegligible) break;
  }
  return std::min(1.0, p);
}

bool Tests::fisher(const Table& t) const {
  if (t.ng <= 0 || t.nb <= 0) return false;
  // The group's rate the lower: xg / ng < xb / nb.
  if (static_cast<long long>(t.xg) * t.nb >= static_cast<long long>(t.xb) * t.ng) return false;
  return fisher_p(t) < alpha_;
}

}  // namespace selquant::pool
