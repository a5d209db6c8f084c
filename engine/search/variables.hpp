// The variables of a layout's search, each in [0, 1], and the weights and
// retention rates they stand for: per stage the direction of its free
// weights in hyperspherical angles, m - 1 of them for m free predictors
// (non-negative weights: angles in [0, pi/2]; any signs: the last in
// [-pi, pi], the others in [0, pi]). A direction has no scale to wander in:
// the weights' sizes do not matter to the selection. Then one variable per
// stage whose retention rate is searched: the rate within the room its range
// leaves between the next stage's rate and the highest the earlier stages can
// keep, so that no rate rises from one stage to the next.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "engine/design.hpp"
#include "engine/search/judge.hpp"
#include "engine/search/plan.hpp"

namespace selquant::search {

class Variables {
 public:
  Variables(const Design& d, const ParetoPlan& plan);
  std::size_t size() const { return n_; }

  // The variables as a front point's search moves them where a cost is
  // searched or bounded: a rate's variable v as (v + v^2) / 2, so that the
  // cost, linear in the rates, is not affine in what is searched (COBYLA's
  // linear steps can cycle without end on an affine constraint next to a
  // bound); and back.
  std::vector<double> bent(std::vector<double> x) const;
  std::vector<double> unbent(std::vector<double> y) const;

  // Every stage's retention rate from the variables.
  std::vector<double> retention(const std::vector<double>& x) const;
  // Every stage's weights from the variables, normalized to absolute values
  // summing to 1.
  Weights of(const std::vector<double>& x) const;
  // The variables of given weights (their free parts) and of the design's
  // retention rates, where its ranges hold them (else the nearest end).
  std::vector<double> from(const Weights& w) const;
  // The same with the given retention rates.
  std::vector<double> from(const Weights& w, const std::vector<double>& retention) const;
  // The weights with predictor j stressed where it is free, and whether it is.
  bool stressed(std::size_t j, Weights& w) const;
  // The weights with predictor j alone where it is free (the others 0 there),
  // and whether it is.
  bool alone(std::size_t j, Weights& w) const;
  // The variables with every searched rate at the same place in its room: 0
  // its lowest, 1 its highest.
  std::vector<double> rates_at(std::vector<double> x, double v) const;
  bool searches_rates() const;
  // Which variables are retention rates.
  std::vector<bool> rate_mask() const;

  static void normalize(std::vector<double>& w);

 private:
  static constexpr double kPi = 3.141592653589793;
  // A weight below a millionth of its stage's (the weights' absolute values
  // sum to 1) is none: it moves no composite's ranking a reader could see.
  static constexpr double kNoWeight = 1e-6;
  // A variable in [0, 1] as an angle, and back.
  double angle(double v, bool last) const;
  double scaled(double theta, bool last) const;
  // The room of stage s's rate: above its low end and the next stage's rate,
  // below its high end and every earlier stage's.
  std::pair<double, double> room(std::size_t s, double later) const;

  struct Block {
    std::size_t stage;
    std::size_t first;  // its first variable
    std::vector<std::size_t> free;
  };
  static constexpr std::size_t kFixed = static_cast<std::size_t>(-1);
  const Design& d_;
  bool any_;
  std::size_t n_ = 0;
  std::vector<Block> blocks_;
  std::vector<double> low_, high_;  // per stage, the range of its rate
  std::vector<std::size_t> rate_;   // per stage its variable, or kFixed
  bool bend_ = false;
};

}  // namespace selquant::search
