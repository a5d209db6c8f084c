/*
 * Runs the whole front search and its split form. pareto() checks the objective count, builds
 * every layout (the design's own first, then one per structure), gathers each layout's candidates
 * and joins them into one front. search_layout() runs one of those layouts alone, and join_found()
 * joins such pieces through the same join. Both paths search a layout the same way, so a split
 * search gives the same front. Objectives wraps a judge over an exact copy of the design and its
 * own heap copy of the plan, for judging weight vectors one by one.
 */
#include "engine/search/pareto.hpp"

#include <mutex>
#include <stdexcept>

#include "engine/search/join.hpp"
#include "engine/search/layout_search.hpp"
#include "engine/search/parallel.hpp"
#include "engine/search/structures.hpp"

namespace selquant {
namespace {

using search::Candidates;
using search::Layout;

void check_objectives(const ParetoPlan& plan) {
  const std::size_t k = plan.objectives.size();
  // Needs 2 to 5 objectives, or at least 1 when the plan has constraints or a calibration; for
  // example one objective with neither throws.
  if (k < (plan.constraints.empty() && !plan.calibration ? 2u : 1u) || k > 5)
    throw std::invalid_argument("2 to 5 objectives (1 with constraints or a calibration)");
}

}  // namespace

Design point_design(const Design& d, const FrontPoint& p) {
  // The point's weights and rates replace each stage's, over the expected-value design's stages.
  Design e = expected_design(d);
  for (std::size_t s = 0; s < e.stages.size(); ++s) {
    e.stages[s].weights = p.weights[s];
    e.stages[s].retention = p.retention[s];
  }
  return e;
}

Objectives::Objectives(const Design& d, const ParetoPlan& plan, mvn::Kernel kernel)
    : plan_(std::make_unique<ParetoPlan>(plan)) {
  SearchOptions o;
  o.kernel = kernel;
  // Mean off, so the judge gives each measure at the expected values rather than a mean over
  // draws.
  plan_->mean = false;
  Design exact = d;
  exact.sampling = kExact;
  // Built on the heap copy of the plan, whose address stays fixed for the judge's life even if
  // this object moves.
  judge_ = std::make_unique<search::Judge>(exact, *plan_, o);
  for (const Design::Stage& s : d.stages)
    retention_.push_back(s.retention);
}

Objectives::~Objectives() = default;

std::vector<double> Objectives::at(const std::vector<std::vector<double>>& weights) const {
  return judge_->expected(weights, retention_);
}

std::vector<double> Objectives::at(const std::vector<std::vector<double>>& weights,
                                   const std::vector<double>& retention) const {
  return judge_->expected(weights, retention);
}

std::vector<double> objectives_at(const Design& d, const ParetoPlan& plan,
                                  const std::vector<std::vector<double>>& weights,
                                  mvn::Kernel kernel) {
  return Objectives(d, plan, kernel).at(weights);
}

Front pareto(const Design& d, const ParetoPlan& plan, const SearchOptions& options) {
  check_objectives(plan);
  const std::size_t ns = plan.structures.size();
  const std::vector<std::unique_ptr<Layout>> layouts = search::layouts_of(d, plan, options);

  // Every search done is told, in order, one at a time; of several
  // structures each one is.
  const int total = ns == 0 ? search::searches(*layouts[0]) : static_cast<int>(ns);
  std::mutex told;
  int done = 0;
  // The lock keeps the counter and the progress calls in order across threads.
  auto tell = [&] {
    if (!options.progress) return;
    const std::lock_guard<std::mutex> lock(told);
    options.progress(++done, total);
  };
  // Holds at least one entry: the design's own layout's when there are no structures, else one per
  // structure.
  std::vector<Candidates> each(std::max<std::size_t>(ns, 1));
  if (ns == 0) {
    each[0] = search::candidates(*layouts[0], options.threads, false, tell);
  } else {
    // Structures are independent: one at a time on each thread.
    search::parallel_for(static_cast<int>(ns), options.threads, [&](int s) {
      each[static_cast<std::size_t>(s)] =
          search::candidates(*layouts[static_cast<std::size_t>(s) + 1], 1, true, [] {});
      for (FrontPoint& p : each[static_cast<std::size_t>(s)].points)
        p.structure = s;
      tell();
    });
  }
  return search::join(d, plan, options, layouts, each);
}

LayoutSearch search_layout(const Design& d, const ParetoPlan& plan, const SearchOptions& options,
                           int s) {
  check_objectives(plan);
  const int ns = static_cast<int>(plan.structures.size());
  // With no structures, only -1 is allowed; otherwise 0 to ns - 1.
  if (ns == 0 ? s != -1 : s < 0 || s >= ns) throw std::invalid_argument("no such structure");
  const std::unique_ptr<Layout> layout = search::layout_of(
      d, plan, options, s < 0 ? nullptr : &plan.structures[static_cast<std::size_t>(s)]);
  // As pareto() searches it: the design's layout on the threads given, a
  // structure (one of several) on one.
  Candidates c = s < 0 ? search::candidates(*layout, options.threads, false, [] {})
                       : search::candidates(*layout, 1, true, [] {});
  for (FrontPoint& p : c.points)
    p.structure = s;
  return {std::move(c.points), std::move(c.searched), layout->judge.evaluations()};
}

Front join_found(const Design& d, const ParetoPlan& plan, const SearchOptions& options,
                 std::vector<LayoutSearch> found) {
  check_objectives(plan);
  const std::size_t ns = plan.structures.size();
  // The same count pareto() fills: one piece per structure, or one when there are none.
  if (found.size() != std::max<std::size_t>(ns, 1))
    throw std::invalid_argument("one search's points per structure");
  const std::vector<std::unique_ptr<Layout>> layouts = search::layouts_of(d, plan, options);
  std::vector<Candidates> each;
  long evaluations = 0;
  for (LayoutSearch& f : found) {
    each.push_back({std::move(f.points), std::move(f.searched)});
    evaluations += f.evaluations;
  }
  Front front = search::join(d, plan, options, layouts, each);
  // Adds each piece's evaluations to those join counts itself.
  front.evaluations += evaluations;
  return front;
}

}  // namespace selquant
