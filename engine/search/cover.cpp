#include "engine/search/cover.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>

#include "engine/search/front_tools.hpp"
#include "engine/search/local.hpp"
#include "engine/search/parallel.hpp"

namespace selquant::search {
namespace {

// Screening designs per layout, per variable (and one): a spread about as
// dense as the few thousand random designs a reader might check a front of
// fifty layouts against, at a cost far below the layouts' own searches.
constexpr int kScreenPerVariable = 64;
// A design short of beating a point by less than this (relative to the
// objectives' spans) may lie next to a stretch of its layout's front that
// passes above the point: about half a step of the lattice of 21 points, the
// distance between a point and its layout's next points on either side.
constexpr double kNear = 0.025;
// Of the layouts with a design that comes near, the searches from the best
// few: their stretches of front are the likeliest to pass above the point.
constexpr std::size_t kLayoutsTried = 4;
// A design found beats a point where it gains more than this in every
// objective (relative to their spans): far below what a reader can see, far
// above the round-off in which two searches of one design differ.
constexpr double kBeat = 1e-4;
// Rounds of searching at most: a design found may itself be beaten, and the
// points it displaces from a spread front are checked in the next round (the
// README's fronts settle in five).
constexpr int kRounds = 10;

// A reproducible spread of points in [0, 1)^n (splitmix64), the same on every
// platform and thread count.
std::vector<std::vector<double>> spread(std::size_t n, int count, std::uint64_t seed) {
  std::vector<std::vector<double>> out(static_cast<std::size_t>(count), std::vector<double>(n));
  std::uint64_t state = seed;
  for (auto& x : out)
    for (double& v : x) {
      std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      z ^= z >> 31;
      v = static_cast<double>(z >> 11) * 0x1.0p-53;
    }
  return out;
}

bool valid(const ParetoPlan& plan, const FrontPoint& p, const std::vector<double>& searched) {
  for (std::size_t o = 0; o < plan.objectives.size(); ++o)
    if (!std::isfinite(searched[o])) return false;
  for (std::size_t c = 0; c < plan.constraints.size(); ++c)
    if (!plan.constraints[c].met(p.constrained[c])) return false;
  return true;
}

// A design a search for a better one may start from: its layout, variables
// and objectives as maximized.
struct Start {
  std::size_t layout;
  std::vector<double> x;
  std::vector<double> f;
};

}  // namespace

std::vector<bool> cover(const ParetoPlan& plan, const std::vector<std::unique_ptr<Layout>>& layouts,
                        int threads, Candidates& all, const Select& reported) {
  const std::size_t k = plan.objectives.size();
  std::vector<bool> checked(all.points.size(), false);
  if (k < 2) return checked;
  // The layouts whose points make the front: the structures', or the design's.
  const std::size_t first = layouts.size() > 1 ? 1 : 0;
  auto layout_of = [&](const FrontPoint& p) { return static_cast<std::size_t>(p.structure + 1); };
  // The starts: a spread of each layout's designs, then the points found.
  std::vector<Start> starts;
  for (std::size_t l = first; l < layouts.size(); ++l) {
    const Variables& vars = layouts[l]->vars;
    if (vars.size() == 0) continue;
    const int count = kScreenPerVariable * static_cast<int>(vars.size() + 1);
    for (std::vector<double>& x : spread(vars.size(), count, l + 1))
      starts.push_back({l, std::move(x), {}});
  }
  parallel_for(static_cast<int>(starts.size()), threads, [&](int i) {
    Start& s = starts[static_cast<std::size_t>(i)];
    s.f = judged(layouts[s.layout]->judge, layouts[s.layout]->vars, s.x).f;
  });
  std::erase_if(starts, [&](const Start& s) {
    const Candidate c{s.x, s.f};
    return !feasible(c, k) ||
           !std::all_of(s.f.begin(), s.f.begin() + static_cast<std::ptrdiff_t>(k),
                        [](double v) { return std::isfinite(v); });
  });
  std::size_t taken = 0;  // points of the union already among the starts
  auto take_points = [&] {
    for (; taken < all.points.size(); ++taken) {
      const FrontPoint& p = all.points[taken];
      if (!valid(plan, p, all.searched[taken])) continue;
      const std::size_t l = layout_of(p);
      starts.push_back({l, layouts[l]->vars.from(p.weights, p.retention), all.searched[taken]});
    }
  };
  std::set<std::pair<std::size_t, std::size_t>> tried;  // (point, layout)
  for (int round = 0; round < kRounds; ++round) {
    take_points();
    checked.resize(all.points.size(), false);
    const std::vector<std::size_t> front = reported(all, checked);
    if (front.empty()) return checked;
    // The objectives' spans over the points reported: gains are measured in
    // them.
    Extremes e;
    e.ideal.assign(k, -std::numeric_limits<double>::infinity());
    e.nadir.assign(k, std::numeric_limits<double>::infinity());
    for (std::size_t i : front)
      for (std::size_t o = 0; o < k; ++o) {
        e.ideal[o] = std::max(e.ideal[o], all.searched[i][o]);
        e.nadir[o] = std::min(e.nadir[o], all.searched[i][o]);
      }
    for (std::size_t o = 0; o < k; ++o) {
      if (e.ideal[o] > e.nadir[o])
        e.trading.push_back(o);
      else
        e.nadir[o] = e.ideal[o] - 1;
    }
    auto gain = [&](const std::vector<double>& v, const std::vector<double>& u) {
      double g = std::numeric_limits<double>::infinity();
      for (std::size_t o = 0; o < k; ++o)
        g = std::min(g, v[o] - u[o]);
      return g;
    };
    // For each point of the front, per layout the start that comes nearest
    // to beating it (a design the same as the point aside); the searches from
    // the best few that come near enough.
    struct Task {
      std::size_t point, start;
      double gain;
    };
    std::vector<std::vector<double>> scaled(starts.size());
    for (std::size_t s = 0; s < starts.size(); ++s)
      scaled[s] = e.scaled(starts[s].f);
    std::vector<std::vector<Task>> near(front.size());
    parallel_for(static_cast<int>(front.size()), threads, [&](int f) {
      const std::size_t i = front[static_cast<std::size_t>(f)];
      const std::vector<double> u = e.scaled(all.searched[i]);
      std::vector<Task> best(layouts.size(), Task{i, 0, -kNear});
      for (std::size_t s = 0; s < starts.size(); ++s) {
        const double g = gain(scaled[s], u);
        if (g > best[starts[s].layout].gain && !same(starts[s].f, all.searched[i]))
          best[starts[s].layout] = {i, s, g};
      }
      std::erase_if(best, [&](const Task& t) {
        return t.gain <= -kNear || tried.count({i, starts[t.start].layout}) > 0;
      });
      std::stable_sort(best.begin(), best.end(),
                       [](const Task& a, const Task& b) { return a.gain > b.gain; });
      best.resize(std::min(best.size(), kLayoutsTried));
      near[static_cast<std::size_t>(f)] = std::move(best);
    });
    std::vector<Task> tasks;
    for (const std::vector<Task>& n : near)
      for (const Task& t : n) {
        tried.insert({t.point, starts[t.start].layout});
        tasks.push_back(t);
      }
    for (std::size_t i : front)
      checked[i] = true;
    if (tasks.empty()) return checked;
    // From each, the design that beats the point by the most, where one does.
    std::vector<std::optional<std::pair<FrontPoint, std::vector<double>>>> found(tasks.size());
    parallel_for(static_cast<int>(tasks.size()), threads, [&](int t) {
      const Task& task = tasks[static_cast<std::size_t>(t)];
      const Start& s = starts[task.start];
      const Layout& layout = *layouts[s.layout];
      const std::vector<double> q = e.scaled(all.searched[task.point]);
      const Candidate c =
          boundary(layout.judge, layout.vars, q, e, e.trading, s.x, plan.constraints.size());
      auto [p, f] = point_of(layout, c);
      if (!valid(plan, p, f) || gain(e.scaled(f), q) <= kBeat) return;
      p.structure = first == 1 ? static_cast<int>(s.layout) - 1 : -1;
      found[static_cast<std::size_t>(t)].emplace(std::move(p), std::move(f));
    });
    bool any = false;
    for (auto& x : found)
      if (x) {
        all.points.push_back(std::move(x->first));
        all.searched.push_back(std::move(x->second));
        any = true;
      }
    if (!any) return checked;
  }
  checked.resize(all.points.size(), false);
  return checked;
}

}  // namespace selquant::search
