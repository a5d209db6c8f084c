// NLopt's C interface, from where the build finds it: the system's library
// (nlopt.h) for the program and the Python module, or, inside the R package,
// the NLopt that the nloptr package carries (nloptrAPI.h, the same functions
// reached through R's table of registered routines).
#pragma once

#if defined(SELQUANT_NLOPT_FROM_R)
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#ifndef STRICT_R_HEADERS
#define STRICT_R_HEADERS
#endif
#include <nloptrAPI.h>
#else
#include <nlopt.h>
#endif

namespace selquant::search {

// Through nloptr each function looks its routine up the first time it is
// called, in R, which only R's own thread may enter: the R package calls this
// once, when it is loaded, so that the search's threads find every routine
// already looked up. Anywhere else it does nothing that matters.
inline void nlopt_ready() {
  nlopt_opt opt = nlopt_create(NLOPT_LN_COBYLA, 1);
  const double lo = 0, hi = 1, tol = 0;
  nlopt_set_lower_bounds(opt, &lo);
  nlopt_set_upper_bounds(opt, &hi);
  nlopt_set_xtol_rel(opt, 0.5);
  nlopt_set_maxeval(opt, 1);
  nlopt_set_initial_step1(opt, 0.5);
  nlopt_set_max_objective(
      opt, [](unsigned, const double*, double*, void*) { return 0.0; }, nullptr);
  nlopt_add_inequality_mconstraint(
      opt, 1, [](unsigned, double* c, unsigned, const double*, double*, void*) { c[0] = -1; },
      nullptr, &tol);
  double x = 0.5, f = 0;
  nlopt_force_stop(opt);
  nlopt_optimize(opt, &x, &f);
  nlopt_destroy(opt);
}

}  // namespace selquant::search
