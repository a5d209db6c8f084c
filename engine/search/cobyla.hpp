// COBYLA, the derivative-free local search, through NLopt's C interface:
// one optimizer, its bounds, its stopping rules, an objective to maximize and
// inequality constraints (c <= 0), each given as a C++ callable. A callable
// that throws stops the search, which keeps the best point it found.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "engine/search/nlopt_c.hpp"

namespace selquant::search {

class Cobyla {
 public:
  using Objective = std::function<double(const double* x)>;
  using Constraints = std::function<void(double* c, const double* x)>;

  explicit Cobyla(unsigned n) : opt_(nlopt_create(NLOPT_LN_COBYLA, n)) {}
  ~Cobyla() { nlopt_destroy(opt_); }
  Cobyla(const Cobyla&) = delete;
  Cobyla& operator=(const Cobyla&) = delete;

  void bounds(const std::vector<double>& lo, const std::vector<double>& hi) {
    nlopt_set_lower_bounds(opt_, lo.data());
    nlopt_set_upper_bounds(opt_, hi.data());
  }
  // Stops where a step changes no variable by more than xtol_rel of it, or
  // after most evaluations; the first steps are of length step.
  void stopping(double xtol_rel, int most, double step) {
    nlopt_set_xtol_rel(opt_, xtol_rel);
    nlopt_set_maxeval(opt_, most);
    nlopt_set_initial_step1(opt_, step);
  }
  void maximize(Objective f) {
    objective_ = std::move(f);
    nlopt_set_max_objective(opt_, &Cobyla::objective, this);
  }
  // m constraints c <= 0, each met within tolerance.
  void constrain(unsigned m, Constraints c, double tolerance) {
    constraints_ = std::move(c);
    const std::vector<double> tol(m, tolerance);
    nlopt_add_inequality_mconstraint(opt_, m, &Cobyla::constraints, this, tol.data());
  }
  // Searches from x, leaving in it the best point found (also where the
  // search ends on round-off or a callable's exception).
  void run(std::vector<double>& x) {
    double best = 0;
    nlopt_optimize(opt_, x.data(), &best);
  }

 private:
  static double objective(unsigned, const double* x, double*, void* data) {
    auto& self = *static_cast<Cobyla*>(data);
    try {
      return self.objective_(x);
    } catch (...) {
      nlopt_force_stop(self.opt_);
      return HUGE_VAL;
    }
  }
  static void constraints(unsigned, double* c, unsigned, const double* x, double*, void* data) {
    auto& self = *static_cast<Cobyla*>(data);
    try {
      self.constraints_(c, x);
    } catch (...) {
      nlopt_force_stop(self.opt_);
    }
  }

  nlopt_opt opt_;
  Objective objective_;
  Constraints constraints_;
};

}  // namespace selquant::search
