/*
 * Maps a layout search's flat vector of variables, each in [0, 1], to every stage's weights and
 * retention rates, and back. The constructor numbers the variables: first m - 1 angles for each
 * stage block with m free predictors, then one variable for each stage whose rate range is open.
 * of() and retention() decode a vector, and from() encodes one. bent() and unbent() reshape only
 * the rate variables, and only when a cost is searched or bounded. Rates are decoded and encoded
 * from the last stage backwards, because each stage's room depends on the next stage's rate.
 */
#include "engine/search/variables.hpp"

#include <algorithm>
#include <cmath>

namespace selquant::search {

Variables::Variables(const Design& d, const ParetoPlan& plan) : d_(d), any_(plan.any_sign) {
  for (std::size_t s = 0; s < plan.free.size(); ++s) {
    // first is the running count n_, so a block's angles take variables first to first + m - 2.
    // For example, blocks of 3 and 2 free predictors take variables 0-1 and 2.
    Block b{s, n_, {}};
    for (int j : plan.free[s])
      b.free.push_back(static_cast<std::size_t>(j - 1));
    if (b.free.empty()) continue;
    // A block with one free predictor adds no variable but is still kept, so of() gives that
    // predictor weight 1 (its sines stay 1).
    n_ += b.free.size() - 1;
    blocks_.push_back(b);
  }
  for (std::size_t s = 0; s < d.stages.size(); ++s) {
    // Stages past the plan's retention lists take the design's rate as both ends, which leaves
    // their rate fixed.
    const bool given = s < plan.retention_low.size();
    low_.push_back(given ? plan.retention_low[s] : d.stages[s].retention);
    high_.push_back(given ? plan.retention_high[s] : d.stages[s].retention);
    // Only a range with low < high gets a variable, numbered after every angle variable.
    rate_.push_back(low_[s] < high_[s] ? n_++ : kFixed);
  }
  auto cost = [](const Objective& o) { return o.measure == Objective::Measure::cost; };
  bend_ = std::any_of(plan.objectives.begin(), plan.objectives.end(), cost) ||
          std::any_of(plan.constraints.begin(), plan.constraints.end(),
                      [&](const Constraint& c) { return cost(c.measure); });
}

std::vector<double> Variables::bent(std::vector<double> x) const {
  for (std::size_t v : rate_)
    if (v != kFixed && bend_) x[v] = (std::sqrt(1 + 8 * x[v]) - 1) / 2;
  return x;
}

std::vector<double> Variables::unbent(std::vector<double> y) const {
  for (std::size_t v : rate_)
    if (v != kFixed && bend_) y[v] = (y[v] + y[v] * y[v]) / 2;
  return y;
}

std::vector<double> Variables::retention(const std::vector<double>& x) const {
  std::vector<double> r(low_.size());
  double later = 0;  // the next stage's rate
  // later starts at 0, so the last stage's room begins at its own low end. For example, with later
  // 0.3, range [0.2, 0.8] and an earlier stage's high of 0.6, the room is [0.3, 0.6], and x = 0.5
  // gives 0.45.
  for (std::size_t s = low_.size(); s-- > 0;) {
    const auto [lo, hi] = room(s, later);
    r[s] = rate_[s] == kFixed ? low_[s] : lo + x[rate_[s]] * (hi - lo);
    later = r[s];
  }
  return r;
}

Weights Variables::of(const std::vector<double>& x) const {
  Weights w;
  for (const Design::Stage& st : d_.stages)
    w.push_back(st.weights);
  for (const Block& b : blocks_) {
    const std::size_t m = b.free.size();
    std::vector<double>& row = w[b.stage];
    // The whole row is zeroed, so a stage with a block keeps none of the design's weights. Only
    // stages without a block keep them.
    std::fill(row.begin(), row.end(), 0.0);
    double sines = 1;
    // Hyperspherical coordinates: weight k is the product of the earlier sines times the cosine of
    // angle k, and the last weight is the product of all the sines. For example, m = 2 and x = 0.5
    // without signs gives angle pi/4, so both weights are about 0.707 before normalizing.
    for (std::size_t k = 0; k + 1 < m; ++k) {
      const double theta = angle(x[b.first + k], k + 2 == m);
      row[b.free[k]] = sines * std::cos(theta);
      sines *= std::sin(theta);
    }
    row[b.free[m - 1]] = sines;
  }
  // The first normalize makes kNoWeight relative to the row. The second restores a sum of 1 after
  // the small weights are dropped.
  for (auto& row : w) {
    normalize(row);
    // A weight within round-off of 0 (cos(pi/2) is 6e-17) or of COBYLA's
    // last steps towards a bound is none.
    for (double& v : row)
      if (std::fabs(v) < kNoWeight) v = 0;
    normalize(row);
  }
  return w;
}

std::vector<double> Variables::from(const Weights& w) const {
  std::vector<double> retention;
  for (const Design::Stage& st : d_.stages)
    retention.push_back(st.retention);
  return from(w, retention);
}

std::vector<double> Variables::from(const Weights& w, const std::vector<double>& retention) const {
  std::vector<double> x(n_, 0.0);
  double later = 0;
  // This mirrors retention(). later takes the clamped rate, so retention(from(w, r)) gives back r
  // wherever r fits the rooms. A room of zero width encodes as 0.
  for (std::size_t s = low_.size(); s-- > 0;) {
    const auto [lo, hi] = room(s, later);
    if (rate_[s] == kFixed) {
      later = low_[s];
      continue;
    }
    const double r = std::clamp(retention[s], lo, hi);
    x[rate_[s]] = hi > lo ? (r - lo) / (hi - lo) : 0.0;
    later = r;
  }
  for (const Block& b : blocks_) {
    const std::size_t m = b.free.size();
    std::vector<double> u;
    for (std::size_t j : b.free)
      u.push_back(any_ ? w[b.stage][j] : std::fabs(w[b.stage][j]));
    for (std::size_t k = 0; k + 1 < m; ++k) {
      double rest = 0;
      for (std::size_t i = k + 1; i < m; ++i)
        rest += u[i] * u[i];
      const double theta =
          k + 2 == m ? std::atan2(u[k + 1], u[k]) : std::atan2(std::sqrt(rest), u[k]);
      x[b.first + k] = std::clamp(scaled(theta, k + 2 == m), 0.0, 1.0);
    }
  }
  return x;
}

// Every block is rewritten, even blocks without j: j gets 1 and every other free predictor gets
// 0.05. The caller's w is changed in place.
bool Variables::stressed(std::size_t j, Weights& w) const {
  bool any = false;
  for (const Block& b : blocks_)
    for (std::size_t f : b.free) {
      w[b.stage][f] = f == j ? 1.0 : 0.05;
      any = any || f == j;
    }
  return any;
}

bool Variables::alone(std::size_t j, Weights& w) const {
  bool any = false;
  for (const Block& b : blocks_) {
    // Unlike stressed(), only blocks that hold j are rewritten.
    if (std::find(b.free.begin(), b.free.end(), j) == b.free.end()) continue;
    for (std::size_t f : b.free)
      w[b.stage][f] = f == j ? 1.0 : 0.0;
    any = true;
  }
  return any;
}

std::vector<double> Variables::rates_at(std::vector<double> x, double v) const {
  for (std::size_t r : rate_)
    if (r != kFixed) x[r] = v;
  return x;
}

std::vector<bool> Variables::rate_mask() const {
  std::vector<bool> mask(n_, false);
  for (std::size_t r : rate_)
    if (r != kFixed) mask[r] = true;
  return mask;
}

bool Variables::searches_rates() const {
  return std::any_of(rate_.begin(), rate_.end(), [](std::size_t r) { return r != kFixed; });
}

// A row summing to 0 is left unchanged.
void Variables::normalize(std::vector<double>& w) {
  double sum = 0;
  for (double v : w)
    sum += std::fabs(v);
  if (sum > 0)
    for (double& v : w)
      v /= sum;
}

double Variables::angle(double v, bool last) const {
  if (!any_) return v * kPi / 2;
  return last ? 2 * kPi * v - kPi : kPi * v;
}

double Variables::scaled(double theta, bool last) const {
  if (!any_) return theta / (kPi / 2);
  return last ? (theta + kPi) / (2 * kPi) : theta / kPi;
}

// hi is the lowest high end among this stage and every earlier stage. lo is the higher of the
// stage's own low end and the next stage's rate.
std::pair<double, double> Variables::room(std::size_t s, double later) const {
  double hi = high_[s];
  for (std::size_t t = 0; t < s; ++t)
    hi = std::min(hi, high_[t]);
  return {std::max(low_[s], later), hi};
}

}  // namespace selquant::search
