// The local searches of a layout, by COBYLA (NLopt's derivative-free solver
// with inequality constraints) in the layout's variables: one objective
// within the constraints, and a front point of the decomposition.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/search/candidate.hpp"
#include "engine/search/front_tools.hpp"
#include "engine/search/judge.hpp"
#include "engine/search/variables.hpp"

namespace selquant::search {

// COBYLA: the first steps span a tenth of a weight's range; the search stops
// when the weights move by less than this relative amount.
inline constexpr double kFirstStep = 0.1;
inline constexpr double kWeightTolerance = 1e-5;
// Evaluations per search, per variable: enough for COBYLA's simplex and a
// good deal of refinement, a bound on the cost of a large design.
inline constexpr int kEvaluationsPerVariable = 30;

// The candidate at x, judged.
Candidate judged(const Judge& judge, const Variables& vars, const std::vector<double>& x);

// Maximizes objective i (of k; i >= k: the least excess of constraint i - k)
// from a start, within the first `constraints` constraints, each taken
// `margin` further inside (relative to its bound); at most `evaluations`
// evaluations (0: the full number for the variables).
Candidate single(const Judge& judge, const Variables& vars, std::size_t i, std::vector<double> x,
                 std::size_t k, std::size_t constraints, int evaluations = 0, double margin = 0);

// The design nearest to meeting every constraint from a start: maximizes the
// least of the constraints' margins (their negated excesses after k
// objectives, each relative to its bound), as t with every margin at least t.
Candidate nearest(const Judge& judge, const Variables& vars, std::vector<double> x, std::size_t k,
                  int evaluations = 0);

// The front point for the hull point q (scaled by the extremes): maximize t
// with u(x) >= q + t in the objectives that trade off (an objective the same
// at every optimum, such as the cost of a layout with fixed rates, would
// leave t bounded by itself and the others free); the held objectives keep
// at least q, without t; and the constraints. At most `evaluations`
// evaluations (0: the full number for the variables); the retention rates
// held where asked.
Candidate boundary(const Judge& judge, const Variables& vars, const std::vector<double>& q,
                   const Extremes& e, const std::vector<std::size_t>& trading,
                   std::vector<double> x, std::size_t constraints,
                   const std::vector<std::size_t>& held = {}, int evaluations = 0,
                   bool hold_rates = false);

}  // namespace selquant::search
