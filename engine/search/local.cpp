#include "engine/search/local.hpp"

#include <algorithm>
#include <functional>

#include "engine/search/cobyla.hpp"

namespace selquant::search {
namespace {

// The range of the least margin's variable: margins are excesses relative to
// their bounds, of the order of 1 where the measures can be met at all.
constexpr double kMarginRange = 10;
// The range of a front point's t: the objectives are scaled from their
// nadir (0) to their ideal (1), and a point's gain over its hull point lies
// within [-2, 2].
constexpr double kTradeRange = 2;

// The searched values at a point, kept for the next call at the same point
// (COBYLA asks for the objective and the constraints apart).
class Evaluated {
 public:
  Evaluated(const Judge& judge, const Variables& vars) : judge_(judge), vars_(vars) {}
  const std::vector<double>& operator()(const std::vector<double>& x) {
    if (x != x_ || f_.empty()) {
      x_ = x;
      f_ = judge_.searched(vars_.of(x), vars_.retention(x));
    }
    return f_;
  }

 private:
  const Judge& judge_;
  const Variables& vars_;
  std::vector<double> x_, f_;
};

}  // namespace

Candidate judged(const Judge& judge, const Variables& vars, const std::vector<double>& x) {
  return {x, judge.searched(vars.of(x), vars.retention(x))};
}

Candidate single(const Judge& judge, const Variables& vars, std::size_t i, std::vector<double> x,
                 std::size_t k, std::size_t constraints, int evaluations, double margin) {
  const std::size_t n = vars.size();
  Evaluated at(judge, vars);
  // Objective i, or (i >= k) the least excess of constraint i - k.
  auto value = [&](const std::vector<double>& v) { return i < k ? at(v)[i] : -at(v)[i]; };
  if (n > 0) {
    Cobyla opt(static_cast<unsigned>(n));
    opt.bounds(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0));
    opt.stopping(kWeightTolerance,
                 evaluations > 0 ? evaluations : kEvaluationsPerVariable * static_cast<int>(n + 1),
                 kFirstStep);
    opt.maximize([&](const double* v) { return value(std::vector<double>(v, v + n)); });
    // The constraints' excesses among the searched values, after k
    // objectives, as COBYLA's inequality constraints (c <= 0).
    if (constraints > 0)
      opt.constrain(
          static_cast<unsigned>(constraints),
          [&](double* c, const double* v) {
            const std::vector<double>& f = at(std::vector<double>(v, v + n));
            for (std::size_t j = 0; j < constraints; ++j)
              c[j] = f[k + j] + margin;
          },
          1e-9);
    opt.run(x);
  }
  return judged(judge, vars, x);
}

// Maximizes t over (x, t) from (x, t0), x bent and t within [-range, range],
// with the m constraints c <= 0 that `of` gives from t and the searched
// values at x: the form of both the nearest design and a front point. Gives
// the variables found.
using Lifted = std::function<void(const std::vector<double>& f, double t, double* c)>;

std::vector<double> lifted(const Judge& judge, const Variables& vars, const std::vector<double>& x,
                           double t0, double range, int evaluations, std::size_t m,
                           const Lifted& of, const std::vector<bool>& held = {}) {
  const std::size_t n = vars.size();
  std::vector<double> y = vars.bent(x);
  y.push_back(t0);
  Cobyla opt(static_cast<unsigned>(n + 1));
  std::vector<double> lo(n + 1, 0.0), hi(n + 1, 1.0);
  lo[n] = -range;
  hi[n] = range;
  for (std::size_t v = 0; v < held.size(); ++v)
    if (held[v]) lo[v] = hi[v] = y[v];  // NLopt leaves such a variable where it is
  opt.bounds(lo, hi);
  opt.stopping(kWeightTolerance,
               evaluations > 0 ? evaluations : kEvaluationsPerVariable * static_cast<int>(n + 2),
               kFirstStep);
  opt.maximize([n](const double* v) { return v[n]; });
  opt.constrain(
      static_cast<unsigned>(m),
      [&](double* c, const double* v) {
        const std::vector<double> xs = vars.unbent(std::vector<double>(v, v + n));
        of(judge.searched(vars.of(xs), vars.retention(xs)), v[n], c);
      },
      1e-9);
  opt.run(y);
  y.pop_back();
  return vars.unbent(y);
}

Candidate nearest(const Judge& judge, const Variables& vars, std::vector<double> x, std::size_t k,
                  int evaluations) {
  const Candidate start = judged(judge, vars, x);
  const std::size_t nc = start.f.size() - k;
  if (vars.size() == 0 || nc == 0) return start;
  // c_j = t + excess_j(x) <= 0: every margin at least t.
  const std::vector<double> y =
      lifted(judge, vars, x, std::clamp(least_margin(start, k), -kMarginRange, kMarginRange),
             kMarginRange, evaluations, nc, [&](const std::vector<double>& f, double t, double* c) {
               for (std::size_t j = 0; j < nc; ++j)
                 c[j] = t + f[k + j];
             });
  Candidate found = judged(judge, vars, y);
  // COBYLA may end off its best; the start is kept where it was nearer.
  return least_margin(found, k) >= least_margin(start, k) ? found : start;
}

Candidate boundary(const Judge& judge, const Variables& vars, const std::vector<double>& q,
                   const Extremes& e, const std::vector<std::size_t>& trading,
                   std::vector<double> x, std::size_t constraints,
                   const std::vector<std::size_t>& held, int evaluations, bool hold_rates) {
  if (vars.size() == 0 || trading.empty()) return judged(judge, vars, x);
  const std::vector<double> u = e.scaled(judge.searched(vars.of(x), vars.retention(x)));
  double t = 1e9;
  for (std::size_t i : trading)
    t = std::min(t, u[i] - q[i]);
  // c_i = q_i + t - u_i(x) <= 0 for the objectives that trade off, then
  // q_i - u_i(x) <= 0 for those held, then the constraints' excesses, all
  // from one evaluation.
  const std::size_t nt = trading.size(), nh = held.size();
  const std::vector<double> y = lifted(
      judge, vars, x, t, kTradeRange, evaluations, nt + nh + constraints,
      [&](const std::vector<double>& f, double t, double* c) {
        const std::vector<double> v = e.scaled(f);
        for (std::size_t i = 0; i < nt; ++i)
          c[i] = q[trading[i]] + t - v[trading[i]];
        for (std::size_t i = 0; i < nh; ++i)
          c[nt + i] = q[held[i]] - v[held[i]];
        for (std::size_t j = 0; j < constraints; ++j)
          c[nt + nh + j] = f[q.size() + j];
      },
      hold_rates ? vars.rate_mask() : std::vector<bool>{});
  return judged(judge, vars, y);
}

}  // namespace selquant::search
