#include "engine/search/layout_search.hpp"

#include <algorithm>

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

// The cost objectives among k (none of one objective alone).
std::vector<std::size_t> costs(const ParetoPlan& plan, std::size_t k) {
  std::vector<std::size_t> c;
  for (std::size_t i = 0; i < k && k > 1; ++i)
    if (plan.objectives[i].measure == Objective::Measure::cost) c.push_back(i);
  return c;
}

// The starts of the single-objective searches: the design's weights, equal
// weights, and each predictor stressed where it is free.
std::vector<std::vector<double>> starts_of(const Layout& layout) {
  const Design& d = layout.design;
  const Variables& vars = layout.vars;
  Weights own;
  for (const Design::Stage& st : d.stages)
    own.push_back(st.weights);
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

int searches(const Layout& layout) {
  const ParetoPlan& plan = layout.plan;
  const std::size_t k = plan.objectives.size();
  const std::size_t nc = plan.constraints.size();
  return static_cast<int>(nc + k * (starts_of(layout).size() + nc) + lambdas_of(plan).size() +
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
  const std::vector<std::vector<double>> lambdas = lambdas_of(plan);
  // With constraints, first for each the point that meets it best, from the
  // design's weights: starts from which the others are met more easily.
  {
    std::vector<Candidate> meet(nc);
    parallel_for(static_cast<int>(nc), threads, [&](int c) {
      meet[static_cast<std::size_t>(c)] =
          single(judge, vars, k + static_cast<std::size_t>(c), starts[0], k, 0);
      tell();
    });
    for (const Candidate& m : meet)
      starts.push_back(m.x);
  }
  // Of a structure among several, each start is a short search and only the
  // best of them goes on to the full one.
  const int full = kEvaluationsPerVariable * static_cast<int>(n + 1);
  const int short_search = std::max(kScreenPerVariable * static_cast<int>(n + 1), kScreenLeast);
  screen = screen && short_search < full;
  const int evaluations = screen ? short_search : full;
  std::vector<Candidate> tries(k * starts.size());
  parallel_for(static_cast<int>(tries.size()), threads, [&](int t) {
    const auto T = static_cast<std::size_t>(t);
    tries[T] =
        single(judge, vars, T / starts.size(), starts[T % starts.size()], k, nc, evaluations);
    tell();
  });
  // The best of each objective's tries.
  std::vector<Candidate> best(k);
  for (std::size_t i = 0; i < k; ++i) {
    best[i] = tries[i * starts.size()];
    for (std::size_t s = 1; s < starts.size(); ++s)
      if (better(tries[i * starts.size() + s], best[i], i, k))
        best[i] = tries[i * starts.size() + s];
    if (screen) {
      const Candidate f = single(judge, vars, i, best[i].x, k, nc);
      if (!better(best[i], f, i, k)) best[i] = f;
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
  // on with the cost held, and replaced where the others gain.
  const std::vector<std::size_t> flat = costs(plan, k);
  std::vector<Candidate> polished(flat.size());
  parallel_for(static_cast<int>(flat.size()), threads, [&](int o) {
    const std::size_t i = flat[static_cast<std::size_t>(o)];
    const std::vector<double> q = e.scaled(best[i].f);
    std::vector<std::size_t> others;
    for (std::size_t j : e.trading)
      if (j != i) others.push_back(j);
    polished[static_cast<std::size_t>(o)] = boundary(judge, vars, q, e, others, best[i].x, nc, {i});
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

  Candidates c;
  c.points.resize(found.size());
  parallel_for(static_cast<int>(found.size()), threads, [&](int i) {
    FrontPoint& p = c.points[static_cast<std::size_t>(i)];
    p.weights = vars.of(found[static_cast<std::size_t>(i)].x);
    p.retention = vars.retention(found[static_cast<std::size_t>(i)].x);
    p.objectives = judge.expected(p.weights, p.retention);
    p.constrained.assign(p.objectives.begin() + static_cast<std::ptrdiff_t>(k), p.objectives.end());
    p.objectives.resize(k);
    std::tie(p.cost, p.utility) = judge.economics(p.weights, p.retention);
  });
  // The objectives searched decide which are kept.
  c.searched.resize(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    c.searched[i] = plan.mean ? found[i].f : judge.maximized(c.points[i].objectives);
    c.searched[i].resize(k);
  }
  return c;
}

}  // namespace selquant::search
