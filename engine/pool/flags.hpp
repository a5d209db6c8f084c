// The tests a round's counts are put to, group against base group, of those
// passing a stage of those assessed (a 2 x 2 table): the four-fifths rule of
// the Uniform Guidelines, the Z test of the difference in selection rates
// (pooled variance) and Fisher's exact test, both two-sided at a level and
// flagging only where the group's rate is the lower. Where a rate is not
// defined (nobody of the group, or of the base group, assessed) nothing is
// flagged.
#pragma once

#include <vector>

namespace selquant::pool {

// Passing of assessed: the group's (xg of ng) and the base group's (xb of nb).
struct Table {
  int xg = 0, ng = 0, xb = 0, nb = 0;
};

bool four_fifths(const Table& t);

// The tests at one level, and what they keep between calls: the logarithms
// of the factorials up to the largest table.
class Tests {
 public:
  // most: the most applicants a table holds (ng + nb).
  Tests(double alpha, int most);
  bool z(const Table& t) const;
  bool fisher(const Table& t) const;
  // Fisher's two-sided p value: the hypergeometric chance of the tables with
  // the same margins no more likely than this one (within a relative 1e-7).
  double fisher_p(const Table& t) const;
  double alpha() const { return alpha_; }

 private:
  double log_choose(int n, int k) const { return lf_[n] - lf_[k] - lf_[n - k]; }
  double alpha_;
  double z_critical_;
  std::vector<double> lf_;  // log n!
};

}  // namespace selquant::pool
