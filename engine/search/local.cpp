#include "engine/search/local.hpp"

#include <exception>
#include <nlopt.hpp>

namespace selquant::search {
namespace {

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

// The constraints' excesses among the searched values, after k objectives,
// as COBYLA's inequality constraints (c <= 0).
struct Excesses {
  Evaluated& at;
  std::size_t k;
  static void of(unsigned m, double* c, unsigned n, const double* v, double*, void* data) {
    auto& e = *static_cast<Excesses*>(data);
    const std::vector<double>& f = e.at(std::vector<double>(v, v + n));
    for (unsigned j = 0; j < m; ++j)
      c[j] = f[e.k + j];
  }
};

}  // namespace

Candidate judged(const Judge& judge, const Variables& vars, const std::vector<double>& x) {
  return {x, judge.searched(vars.of(x), vars.retention(x))};
}

Candidate single(const Judge& judge, const Variables& vars, std::size_t i, std::vector<double> x,
                 std::size_t k, std::size_t constraints, int evaluations) {
  const std::size_t n = vars.size();
  Evaluated at(judge, vars);
  // Objective i, or (i >= k) the least excess of constraint i - k.
  auto value = [&](const std::vector<double>& v) { return i < k ? at(v)[i] : -at(v)[i]; };
  if (n > 0) {
    nlopt::opt opt(nlopt::LN_COBYLA, static_cast<unsigned>(n));
    opt.set_lower_bounds(0.0);
    opt.set_upper_bounds(1.0);
    opt.set_xtol_rel(kWeightTolerance);
    opt.set_maxeval(evaluations > 0 ? evaluations
                                    : kEvaluationsPerVariable * static_cast<int>(n + 1));
    opt.set_initial_step(kFirstStep);
    auto f = [](const std::vector<double>& v, std::vector<double>&, void* data) {
      return (*static_cast<decltype(value)*>(data))(v);
    };
    opt.set_max_objective(f, &value);
    Excesses excesses{at, k};
    if (constraints > 0)
      opt.add_inequality_mconstraint(&Excesses::of, &excesses,
                                     std::vector<double>(constraints, 1e-9));
    double best = 0;
    try {
      opt.optimize(x, best);
    } catch (const std::exception&) {
      // A search stopped by round-off keeps the best point it found.
    }
  }
  return judged(judge, vars, x);
}

Candidate boundary(const Judge& judge, const Variables& vars, const std::vector<double>& q,
                   const Extremes& e, const std::vector<std::size_t>& trading,
                   std::vector<double> x, std::size_t constraints,
                   const std::vector<std::size_t>& held) {
  const std::size_t n = vars.size();
  if (n == 0 || trading.empty()) return judged(judge, vars, x);
  struct Boundary {
    const Judge& judge;
    const Variables& vars;
    const std::vector<double>& q;
    const Extremes& e;
    const std::vector<std::size_t>& trading;
    const std::vector<std::size_t>& held;
    std::size_t n;
  } problem{judge, vars, q, e, trading, held, n};
  // Variables: x bent, then t.
  std::vector<double> y = vars.bent(x);
  {
    const std::vector<double> u = e.scaled(judge.searched(vars.of(x), vars.retention(x)));
    double t = 1e9;
    for (std::size_t i : trading)
      t = std::min(t, u[i] - q[i]);
    y.push_back(t);
  }
  nlopt::opt opt(nlopt::LN_COBYLA, static_cast<unsigned>(n + 1));
  std::vector<double> lo(n + 1, 0.0), hi(n + 1, 1.0);
  lo[n] = -2;
  hi[n] = 2;
  opt.set_lower_bounds(lo);
  opt.set_upper_bounds(hi);
  opt.set_xtol_rel(kWeightTolerance);
  opt.set_maxeval(kEvaluationsPerVariable * static_cast<int>(n + 2));
  opt.set_initial_step(kFirstStep);
  opt.set_max_objective(
      [](const std::vector<double>& v, std::vector<double>&, void*) { return v.back(); }, nullptr);
  // c_i = q_i + t - u_i(x) <= 0 for the objectives that trade off, then the
  // constraints' excesses, all from one evaluation.
  opt.add_inequality_mconstraint(
      [](unsigned m, double* c, unsigned, const double* v, double*, void* data) {
        const auto& p = *static_cast<Boundary*>(data);
        const std::vector<double> xs = p.vars.unbent(std::vector<double>(v, v + p.n));
        const std::vector<double> f = p.judge.searched(p.vars.of(xs), p.vars.retention(xs));
        const std::vector<double> u = p.e.scaled(f);
        const std::size_t k = p.trading.size();
        const std::size_t h = p.held.size();
        for (unsigned i = 0; i < m; ++i) {
          if (i < k) {
            c[i] = p.q[p.trading[i]] + v[p.n] - u[p.trading[i]];
          } else if (i < k + h) {
            c[i] = p.q[p.held[i - k]] - u[p.held[i - k]];  // held where q has it
          } else {
            c[i] = f[p.q.size() + i - k - h];
          }
        }
      },
      &problem, std::vector<double>(trading.size() + held.size() + constraints, 1e-9));
  double best = 0;
  try {
    opt.optimize(y, best);
  } catch (const std::exception&) {
  }
  y.pop_back();
  return judged(judge, vars, vars.unbent(y));
}

}  // namespace selquant::search
