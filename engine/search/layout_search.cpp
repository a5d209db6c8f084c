#include "engine/search/layout_search.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "engine/search/local.hpp"
#include "engine/search/parallel.hpp"

namespace selquant::search {
namespace {

// An optimum taken on with its objective held must lose none of it, and gain
// more than this share of another objective's span, to replace it.
constexpr double kGain = 1e-6;
// A start's short search, where a structure's starts are screened: enough
// for COBYLA's simplex and a few steps, and for a small design's constraints
// to be met (at least kScreenLeast evaluations).
constexpr int kScreenPerVariable = 8;
constexpr int kScreenLeast = 120;
// A short search that ends this near to meeting the constraints (its
// violation relative to their bounds) may be on its way to the optimum
// within them.
constexpr double kNearly = 1e-2;
// How much further inside its constraints a search is taken that ended just
// outside them: above how far COBYLA's last point strays from a constraint
// it follows on a design of many variables (about 1e-5 relative to the bound
// seen), below what a reader of the front can see.
constexpr double kRestore = 1e-5;

// The cost objectives among k (none of one objective alone).
std::vector<std::size_t> costs(const ParetoPlan& plan, std::size_t k) {
  std::vector<std::size_t> c;
  for (std::size_t i = 0; i < k && k > 1; ++i)
    if (plan.objectives[i].measure == Objective::Measure::cost) c.push_back(i);
  return c;
}

// A layout's design's weights (a structure's: 1 where a predictor may weigh).
Weights weights_of(const Design& d) {
  Weights w;
  for (const Design::Stage& st : d.stages)
    w.push_back(st.weights);
  return w;
}

// The starts of the single-objective searches: the design's weights, equal
// weights, and each predictor stressed where it is free.
std::vector<std::vector<double>> starts_of(const Layout& layout) {
  const Design& d = layout.design;
  const Variables& vars = layout.vars;
  const Weights own = weights_of(d);
  std::vector<std::vector<double>> starts;
  starts.push_back(vars.from(own));
  {
    Weights equal = own;
    for (auto& row : equal)
      std::fill(row.begin(), row.end(), 1.0);
    const std::vector<double> x = vars.from(equal);
    if (x != starts[0]) starts.push_back(x);
  }
  for (std::size_t j = 0; j < d.predictors.size() && vars.size() > 0; ++j) {
    Weights w = own;
    if (vars.stressed(j, w)) starts.push_back(vars.from(w));
  }
  return starts;
}

std::vector<std::vector<double>> lambdas_of(const ParetoPlan& plan) {
  const std::size_t k = plan.objectives.size();
  if (k > 1) return lattice(k, lattice_divisions(plan));
  return {};  // one objective: its constrained optimum alone
}

}  // namespace

std::vector<std::size_t> lattice_places(const ParetoPlan& plan) {
  const std::size_t k = plan.objectives.size();
  const std::vector<std::vector<double>> lambdas = lambdas_of(plan);
  if (k == 1) return {0};
  // candidates() puts two objectives' optima around the lattice's points,
  // more objectives' after them.
  const std::size_t first = k == 2 ? 1 : 0;
  std::vector<std::size_t> places;
  for (std::size_t l = 0; l < lambdas.size(); ++l) {
    const auto corner = std::find(lambdas[l].begin(), lambdas[l].end(), 1.0);
    const auto j = static_cast<std::size_t>(corner - lambdas[l].begin());
    if (corner == lambdas[l].end())
      places.push_back(first + l);
    else
      places.push_back(k == 2 ? (j == 0 ? 0 : lambdas.size() + 1) : lambdas.size() + j);
  }
  return places;
}

namespace {

// The corners and edges of a layout's domain, where a constraint is often
// best met: equal weights and each entered predictor alone, each at the
// design's retention rates and with every searched rate at the low and at
// the high end of its range.
std::vector<std::vector<double>> corners_of(const Layout& layout) {
  const Design& d = layout.design;
  const Variables& vars = layout.vars;
  const Weights equal = weights_of(d);
  std::vector<Weights> weights = {equal};
  for (std::size_t j = 0; j < d.predictors.size(); ++j) {
    Weights w = equal;
    if (vars.alone(j, w)) weights.push_back(w);
  }
  std::vector<std::vector<double>> corners;
  auto add = [&](const std::vector<double>& x) {
    if (std::find(corners.begin(), corners.end(), x) == corners.end()) corners.push_back(x);
  };
  for (const Weights& w : weights) {
    add(vars.from(w));
    if (vars.searches_rates()) {
      add(vars.rates_at(vars.from(w), 0.0));
      add(vars.rates_at(vars.from(w), 1.0));
    }
  }
  return corners;
}

// Where the constraints can be met: the least of their margins searched
// briefly from the corners, the nearest to meeting them first, in batches of
// kReachBatch until one finds a design within them (a fixed batch, so that
// what is searched does not depend on the threads); where none does, the
// best of those searches taken on in full. Gives the nearest design (the
// largest least margin found) and the designs found within the constraints.
constexpr std::size_t kReachBatch = 2;

struct Reach {
  Candidate nearest;
  std::vector<Candidate> within;
};

Reach reach(const Layout& layout, std::size_t k, int threads, int evaluations,
            const std::function<void()>& tell) {
  const Judge& judge = layout.judge;
  const Variables& vars = layout.vars;
  const std::vector<std::vector<double>> corners = corners_of(layout);
  std::vector<Candidate> at(corners.size());
  parallel_for(static_cast<int>(corners.size()), threads, [&](int i) {
    at[static_cast<std::size_t>(i)] = judged(judge, vars, corners[static_cast<std::size_t>(i)]);
  });
  std::vector<std::size_t> order(at.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return least_margin(at[a], k) > least_margin(at[b], k);
  });
  Reach r;
  std::vector<Candidate> tries;
  for (std::size_t b = 0; b < order.size() && r.within.empty(); b += kReachBatch) {
    const std::size_t n = std::min(kReachBatch, order.size() - b);
    std::vector<Candidate> batch(n);
    parallel_for(static_cast<int>(n), threads, [&](int i) {
      batch[static_cast<std::size_t>(i)] =
          nearest(judge, vars, at[order[b + static_cast<std::size_t>(i)]].x, k, evaluations);
    });
    for (Candidate& c : batch) {
      tell();
      if (feasible(c, k)) r.within.push_back(c);
      tries.push_back(std::move(c));
    }
  }
  for (std::size_t i = tries.size(); i < corners.size(); ++i)
    tell();  // corners left unsearched: the constraints are met
  const auto best = std::max_element(tries.begin(), tries.end(), [&](const auto& a, const auto& b) {
    return least_margin(a, k) < least_margin(b, k);
  });
  r.nearest = r.within.empty() ? nearest(judge, vars, best->x, k) : *best;
  tell();
  if (r.within.empty() && feasible(r.nearest, k)) r.within.push_back(r.nearest);
  return r;
}

}  // namespace

std::pair<FrontPoint, std::vector<double>> point_of(const Layout& layout, const Candidate& found) {
  const std::size_t k = layout.plan.objectives.size();
  const Judge& judge = layout.judge;
  FrontPoint p;
  p.weights = layout.vars.of(found.x);
  p.retention = layout.vars.retention(found.x);
  p.objectives = judge.expected(p.weights, p.retention);
  p.constrained.assign(p.objectives.begin() + static_cast<std::ptrdiff_t>(k), p.objectives.end());
  p.objectives.resize(k);
  std::tie(p.cost, p.utility) = judge.economics(p.weights, p.retention);
  // The objectives searched decide which are kept.
  std::vector<double> searched = layout.plan.mean ? found.f : judge.maximized(p.objectives);
  searched.resize(k);
  return {std::move(p), std::move(searched)};
}

int searches(const Layout& layout) {
  const ParetoPlan& plan = layout.plan;
  const std::size_t k = plan.objectives.size();
  const std::size_t nc = plan.constraints.size();
  const std::size_t reach_searches = nc == 0 ? 0 : corners_of(layout).size() + 1;
  return static_cast<int>(reach_searches + k * starts_of(layout).size() + lambdas_of(plan).size() +
                          costs(plan, k).size());
}

Candidates candidates(const Layout& layout, int threads, bool screen,
                      const std::function<void()>& tell) {
  const ParetoPlan& plan = layout.plan;
  const Judge& judge = layout.judge;
  const Variables& vars = layout.vars;
  const std::size_t k = plan.objectives.size();
  const std::size_t nc = plan.constraints.size();
  const std::size_t n = vars.size();

  std::vector<std::vector<double>> starts = starts_of(layout);
  const std::size_t first_starts = starts.size();
  const std::vector<std::vector<double>> lambdas = lambdas_of(plan);
  // Of a structure among several, each start is a short search and only the
  // best of them goes on to the full one.
  const int full = kEvaluationsPerVariable * static_cast<int>(n + 1);
  const int short_search = std::max(kScreenPerVariable * static_cast<int>(n + 1), kScreenLeast);
  screen = screen && short_search < full;
  const int evaluations = screen ? short_search : full;
  // With constraints, first where they can be met: the designs found within
  // them start the objectives' searches, and the nearest design stands for
  // the layout where none is.
  std::optional<Candidate> nearest_design;
  if (nc > 0) {
    const Reach r = reach(layout, k, threads, short_search, tell);
    // Of the designs within them, the nearest (the farthest inside) and the
    // best in each objective.
    std::vector<const Candidate*> from;
    if (feasible(r.nearest, k)) from.push_back(&r.nearest);
    for (std::size_t i = 0; i < k && !r.within.empty(); ++i)
      from.push_back(&*std::max_element(
          r.within.begin(), r.within.end(),
          [&](const Candidate& a, const Candidate& b) { return a.f[i] < b.f[i]; }));
    for (const Candidate* c : from)
      if (std::find(starts.begin(), starts.end(), c->x) == starts.end()) starts.push_back(c->x);
    if (!feasible(r.nearest, k)) nearest_design = r.nearest;
    // Each constraint met as well as it can be alone: starts from which the
    // others are met more easily, and from other sides of the domain.
    std::vector<Candidate> meet(nc);
    parallel_for(static_cast<int>(nc), threads, [&](int c) {
      meet[static_cast<std::size_t>(c)] =
          single(judge, vars, k + static_cast<std::size_t>(c), starts[0], k, 0);
      tell();
    });
    for (const Candidate& m : meet)
      if (std::find(starts.begin(), starts.end(), m.x) == starts.end()) starts.push_back(m.x);
  }
  std::vector<Candidate> tries(k * starts.size());
  parallel_for(static_cast<int>(tries.size()), threads, [&](int t) {
    const auto T = static_cast<std::size_t>(t);
    tries[T] =
        single(judge, vars, T / starts.size(), starts[T % starts.size()], k, nc, evaluations);
    if (T % starts.size() < first_starts) tell();  // the starts searches() counts
  });
  // The starts themselves, where the search is within constraints: a search
  // from a start within them may end outside.
  std::vector<Candidate> at_start;
  if (nc > 0) {
    at_start.resize(starts.size());
    parallel_for(static_cast<int>(starts.size()), threads, [&](int s) {
      at_start[static_cast<std::size_t>(s)] =
          judged(judge, vars, starts[static_cast<std::size_t>(s)]);
    });
  }
  // The best of each objective's tries.
  std::vector<Candidate> best(k);
  for (std::size_t i = 0; i < k; ++i) {
    const auto these = tries.begin() + static_cast<std::ptrdiff_t>(i * starts.size());
    best[i] = *these;
    for (auto t = these; t != these + static_cast<std::ptrdiff_t>(starts.size()); ++t)
      if (better(*t, best[i], i, k)) best[i] = *t;
    for (const Candidate& c : at_start)
      if (better(c, best[i], i, k)) best[i] = c;
    // What the searches in full end at; of those just outside the
    // constraints, the best in the objective.
    std::optional<Candidate> outside;
    auto note = [&](const Candidate& f) {
      if (!feasible(f, k) && violation(f, k) <= kNearly && (!outside || f.f[i] > outside->f[i]))
        outside = f;
    };
    if (screen) {
      // The best goes on in full; with constraints, so does the try best in
      // the objective of those that come near to meeting them: a short search
      // may end just outside them on its way to the optimum.
      std::vector<Candidate> from = {best[i]};
      if (nc > 0) {
        const Candidate* top = nullptr;
        for (auto t = these; t != these + static_cast<std::ptrdiff_t>(starts.size()); ++t)
          if (violation(*t, k) <= kNearly && (top == nullptr || t->f[i] > top->f[i])) top = &*t;
        if (top != nullptr && top->x != best[i].x) from.push_back(*top);
      }
      for (const Candidate& c : from) {
        const Candidate f = single(judge, vars, i, c.x, k, nc);
        note(f);
        if (!better(best[i], f, i, k)) best[i] = f;
      }
    } else {
      for (auto t = these; t != these + static_cast<std::ptrdiff_t>(starts.size()); ++t)
        note(*t);
    }
    // A search stopped by its budget goes on once from where it ended, with
    // a new simplex: many variables take more than one budget.
    const Candidate again = single(judge, vars, i, best[i].x, k, nc);
    note(again);
    if (better(again, best[i], i, k)) best[i] = again;
    // COBYLA's last point may lie a little outside a constraint it follows:
    // from the best such, once more with every constraint taken further
    // inside.
    if (outside && outside->f[i] > best[i].f[i]) {
      const Candidate inside = single(judge, vars, i, outside->x, k, nc, 0, kRestore);
      if (better(inside, best[i], i, k)) best[i] = inside;
    }
  }
  std::vector<std::vector<double>> optimum;
  for (const Candidate& b : best)
    optimum.push_back(b.f);
  const Extremes e = extremes(optimum);
  // The scaled optima span the hull; each lattice point gives a front point.
  std::vector<std::vector<double>> hull;
  for (const Candidate& b : best)
    hull.push_back(e.scaled(b.f));
  std::vector<Candidate> found(lambdas.size());
  parallel_for(static_cast<int>(lambdas.size()), threads, [&](int l) {
    const std::vector<double>& lambda = lambdas[static_cast<std::size_t>(l)];
    std::vector<double> q(k, 0.0), x(n, 0.0);
    for (std::size_t j = 0; j < k; ++j) {
      for (std::size_t i = 0; i < k; ++i)
        q[i] += lambda[j] * hull[j][i];
      for (std::size_t v = 0; v < n; ++v)
        x[v] += lambda[j] * best[j].x[v];
    }
    found[static_cast<std::size_t>(l)] = boundary(judge, vars, q, e, e.trading, x, nc);
    tell();
  });
  // The optimum of a cost leaves the others short: it is flat (any weights
  // at the cheapest rates), and the search stops anywhere on it. It is taken
  // on with its rates held (a cost is of the rates alone), and replaced
  // where the others gain.
  const std::vector<std::size_t> flat = costs(plan, k);
  std::vector<Candidate> polished(flat.size());
  parallel_for(static_cast<int>(flat.size()), threads, [&](int o) {
    const std::size_t i = flat[static_cast<std::size_t>(o)];
    const std::vector<double> q = e.scaled(best[i].f);
    std::vector<std::size_t> others;
    for (std::size_t j : e.trading)
      if (j != i) others.push_back(j);
    polished[static_cast<std::size_t>(o)] =
        boundary(judge, vars, q, e, others, best[i].x, nc, {i}, 0, true);
    tell();
  });
  for (std::size_t o = 0; o < flat.size(); ++o) {
    const std::size_t i = flat[o];
    const Candidate& f = polished[o];
    bool gains = feasible(f, k) || !feasible(best[i], k);
    gains = gains && f.f[i] >= best[i].f[i];
    bool some = false;
    for (std::size_t j = 0; j < k && gains; ++j)
      if (j != i) {
        gains = f.f[j] >= best[i].f[j];
        some = some || f.f[j] > best[i].f[j] + kGain * (e.ideal[j] - e.nadir[j]);
      }
    if (gains && some) best[i] = f;
  }
  // The single-objective optima belong to the front too (for two objectives
  // at its ends).
  if (k == 1) {
    found.push_back(best[0]);
  } else if (k == 2) {
    found.insert(found.begin(), best[0]);
    found.push_back(best[1]);
  } else {
    found.insert(found.end(), best.begin(), best.end());
  }
  // Where nothing found keeps the constraints, the nearest design stands for
  // the layout: the join names the constraint it comes nearest to.
  if (nearest_design &&
      std::none_of(found.begin(), found.end(), [&](const Candidate& f) { return feasible(f, k); }))
    found.push_back(*nearest_design);

  Candidates c;
  c.points.resize(found.size());
  c.searched.resize(found.size());
  parallel_for(static_cast<int>(found.size()), threads, [&](int i) {
    const auto I = static_cast<std::size_t>(i);
    std::tie(c.points[I], c.searched[I]) = point_of(layout, found[I]);
  });
  return c;
}

}  // namespace selquant::search
