#include "engine/search/join.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/search/cover.hpp"
#include "engine/search/front_tools.hpp"
#include "engine/search/parallel.hpp"

namespace selquant::search {

std::vector<std::size_t> reported(const ParetoPlan& plan, const Candidates& all,
                                  const std::vector<bool>& first) {
  const std::size_t k = plan.objectives.size();
  const std::size_t nc = plan.constraints.size();
  const std::size_t ns = plan.structures.size();
  const std::vector<FrontPoint>& points = all.points;
  const std::vector<std::vector<double>>& searched = all.searched;
  // A point whose objectives are not all numbers (no cutoff, nobody selected)
  // or that breaks a constraint (evaluated again) is no point of the front,
  // and no judge of the others.
  std::vector<bool> finite_point(points.size(), true);
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t o = 0; o < k; ++o)
      finite_point[i] = finite_point[i] && std::isfinite(points[i].objectives[o]) &&
                        std::isfinite(searched[i][o]);
    for (std::size_t c = 0; c < nc; ++c)
      finite_point[i] = finite_point[i] && plan.constraints[c].met(points[i].constrained[c]);
  }
  // Not dominated, not repeated; of one objective, each structure's best.
  const std::vector<bool> dominated =
      k > 1 ? dominated_among(searched, finite_point) : std::vector<bool>(points.size(), false);
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < points.size(); ++i) {
    bool keep = finite_point[i] && !dominated[i];
    for (std::size_t j : kept)  // a repeat of a kept one (of one objective, in its structure)
      if (keep && (k > 1 || points[j].structure == points[i].structure) &&
          same(searched[j], searched[i]))
        keep = false;
    if (keep) kept.push_back(i);
  }
  // Of several structures, or of two objectives (along the front), in order
  // of the first objective, best first.
  if (ns > 0 || k == 2)
    std::stable_sort(kept.begin(), kept.end(),
                     [&](std::size_t a, std::size_t b) { return searched[a][0] > searched[b][0]; });
  // The union of several structures' fronts is as dense as one structure's:
  // in that order, a point nearer to a kept one than a lattice step (of
  // the objectives' spans over the union, in every objective) adds nothing.
  if (ns > 0 && k > 1) {
    std::vector<double> low(k, std::numeric_limits<double>::infinity()), high(k, -low[0]);
    for (std::size_t i : kept)
      for (std::size_t o = 0; o < k; ++o) {
        low[o] = std::min(low[o], searched[i][o]);
        high[o] = std::max(high[o], searched[i][o]);
      }
    const double step = 1.0 / lattice_divisions(plan);
    // The points taken first, then the others, each in that order.
    std::vector<std::size_t> order;
    for (const bool preferred : {true, false})
      for (std::size_t i : kept)
        if ((i < first.size() && first[i]) == preferred) order.push_back(i);
    std::vector<std::size_t> spread;
    for (std::size_t i : order) {
      const bool apart = std::all_of(spread.begin(), spread.end(), [&](std::size_t j) {
        for (std::size_t o = 0; o < k; ++o)
          if (std::fabs(searched[i][o] - searched[j][o]) >= step * (high[o] - low[o])) return true;
        return false;
      });
      if (apart) spread.push_back(i);
    }
    std::stable_sort(spread.begin(), spread.end(),
                     [&](std::size_t a, std::size_t b) { return searched[a][0] > searched[b][0]; });
    kept = spread;
  }
  return kept;
}

// The flag chances of the reported points as the pool's own rule gives them,
// where it is not the search's stand-in: their values replaced, and a point
// that misses a constraint on one left out.
void by_rule(const Design& d, const ParetoPlan& plan, const SearchOptions& options, Front& front) {
  const std::size_t k = plan.objectives.size();
  std::vector<Objective> outputs = plan.objectives;
  for (const Constraint& c : plan.constraints)
    outputs.push_back(c.measure);
  const bool flags = std::any_of(outputs.begin(), outputs.end(), [](const Objective& o) {
    return o.measure == Objective::Measure::flagged && o.statistic == Objective::kExpected;
  });
  if (!flags || !d.pool ||
      (d.pool->rule == PoolPlan::Rule::cutoffs &&
       d.pool->composition == PoolPlan::Composition::fixed))
    return;
  const int groups = static_cast<int>(d.groups.size());
  std::vector<FrontPoint> kept;
  for (FrontPoint& p : front.points) {
    const FlagChances f = rule_flag_chances(point_design(d, p), options.epoch, options.threads);
    bool met = true;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const Objective& o = outputs[i];
      if (o.measure != Objective::Measure::flagged || o.statistic != Objective::kExpected) continue;
      const double v = flag_of(f, o, groups);
      if (i < k) {
        p.objectives[i] = v;
      } else {
        p.constrained[i - k] = v;
        met = met && plan.constraints[i - k].met(v);
      }
    }
    if (met) kept.push_back(std::move(p));
  }
  front.left_out = static_cast<int>(front.points.size() - kept.size());
  front.points = std::move(kept);
}

Front join(const Design& d, const ParetoPlan& plan, const SearchOptions& options,
           const std::vector<std::unique_ptr<Layout>>& layouts, std::vector<Candidates>& each) {
  const std::size_t k = plan.objectives.size();
  const std::size_t nc = plan.constraints.size();
  const Judge& judge = layouts[0]->judge;
  Candidates all;
  for (Candidates& c : each) {
    all.points.insert(all.points.end(), c.points.begin(), c.points.end());
    all.searched.insert(all.searched.end(), c.searched.begin(), c.searched.end());
  }
  const std::vector<bool> checked = cover(plan, layouts, options.threads, all,
                                          [&](const Candidates& c, const std::vector<bool>& first) {
                                            return reported(plan, c, first);
                                          });
  const std::vector<FrontPoint>& points = all.points;
  Front front;
  front.bands = d.sampling != kExact;
  for (std::size_t i : reported(plan, all, checked))
    front.points.push_back(points[i]);
  by_rule(d, plan, options, front);
  // No design within the constraints: the constraint nearest to being met,
  // by the design nearest to meeting them all (its largest excess relative
  // to the bounds the smallest).
  if (front.points.empty() && nc > 0) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const FrontPoint& p : points) {
      double worst_excess = -1;
      std::size_t worst_c = 0;
      for (std::size_t c = 0; c < nc; ++c) {
        const Constraint& con = plan.constraints[c];
        const double v = p.constrained[c];
        const double excess = !std::isfinite(v) ? std::numeric_limits<double>::infinity()
                                                : (con.at_least ? con.bound - v : v - con.bound) /
                                                      (1 + std::fabs(con.bound));
        if (excess > worst_excess) {
          worst_excess = excess;
          worst_c = c;
        }
      }
      if (worst_excess < nearest) {
        nearest = worst_excess;
        front.unmet = std::pair{plan.constraints[worst_c].text, p.constrained[worst_c]};
        front.unmet_also.clear();
        for (std::size_t c = 0; c < nc; ++c)
          if (c != worst_c && !plan.constraints[c].met(p.constrained[c]))
            front.unmet_also.emplace_back(plan.constraints[c].text, p.constrained[c]);
      }
    }
  }
  // The design's own point.
  {
    Weights w;
    for (const Design::Stage& s : d.stages)
      w.push_back(s.weights);
    for (auto& row : w)
      Variables::normalize(row);
    front.design.weights = w;
    for (const Design::Stage& s : d.stages)
      front.design.retention.push_back(s.retention);
    front.design.objectives = judge.expected(w, front.design.retention);
    front.design.constrained.assign(
        front.design.objectives.begin() + static_cast<std::ptrdiff_t>(k),
        front.design.objectives.end());
    front.design.objectives.resize(k);
    std::tie(front.design.cost, front.design.utility) = judge.economics(w, front.design.retention);
  }
  // Bands over the draws, each point judged by its layout's judge (a cost
  // is of the layout), of every measure shown once.
  if (front.bands) {
    std::vector<std::size_t> output;  // per measure banded, its place among the judges' outputs
    std::vector<Objective> outputs = plan.objectives;
    for (const Constraint& c : plan.constraints)
      outputs.push_back(c.measure);
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      Objective m = outputs[o];
      m.statistic = Objective::kExpected;
      if (front.band_of(m)) continue;
      front.banded.push_back(m);
      output.push_back(o);
    }
    const std::vector<Model> draws = draws_of(d, plan.band_samples(), options.epoch);
    std::vector<FrontPoint*> all;
    for (FrontPoint& p : front.points)
      all.push_back(&p);
    all.push_back(&front.design);
    parallel_for(static_cast<int>(all.size()), options.threads, [&](int i) {
      FrontPoint& p = *all[static_cast<std::size_t>(i)];
      const Judge& by = layouts[static_cast<std::size_t>(p.structure + 1)]->judge;
      std::vector<std::vector<double>> series(output.size());
      for (const Model& m : draws) {
        const std::vector<double> f = by.on(m, p.weights, p.retention);
        for (std::size_t b = 0; b < output.size(); ++b)
          series[b].push_back(f[output[b]]);
      }
      for (std::vector<double>& s : series) {
        std::sort(s.begin(), s.end());
        double sum = 0;
        for (double v : s)
          sum += v;
        p.mean.push_back(sum / static_cast<double>(s.size()));
        p.p5.push_back(percentile(s, 5));
        p.p95.push_back(percentile(s, 95));
      }
    });
  }
  for (const auto& l : layouts)
    front.evaluations += l->judge.evaluations();
  return front;
}

}  // namespace selquant::search
