/*
 * Reads a selection design, and separately its [pareto] search plan, from TOML text, and writes a
 * design back out as TOML. The Reader walks the parsed table and checks every key against a fixed
 * key list. Any problem throws a Fail whose message gives the file, line, column and dotted path;
 * read_design and read_pareto catch it and return that message, or an empty string on success.
 * Uncertain values are only gathered as Pending entries while reading, because the sampling mode
 * may be fixed by the forms the values take. Once everything is read, settle picks the mode,
 * stores every value in single precision and fills or checks the mirrored matrix cells.
 * read_pareto needs a Design that has already been read, since objectives, predictors and stages
 * are resolved against it; write_design emits value forms and lower triangles that read_design
 * accepts again.
 */
#include "formats/design_file.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>

#include "engine/search/calibration.hpp"
#include "engine/summary.hpp"
#include "textio/shortest.hpp"

namespace selquant {
namespace {

// The keys of each table of a design file: the one place that maps them.
constexpr std::array<std::string_view, 13> kTopKeys = {
    "sampling", "samples", "epoch",        "predictors", "criteria", "criterion_weights",
    "stage",    "group",   "correlations", "pareto",     "costs",    "utility",
    "pool"};
// known() checks a table against one of these lists; any key outside it fails, suggesting the
// nearest listed key when one is close.
constexpr std::array<std::string_view, 2> kUtilityKeys = {"applicants", "sdy"};
constexpr std::array<std::string_view, 5> kPoolKeys = {"applicants", "composition", "rule", "alpha",
                                                       "rounds"};
// The choices of [pool] by name, in the order of their enumerations.
constexpr std::array<std::string_view, 2> kCompositionNames = {"random", "fixed"};
// read_pool turns the index of the matched name straight into the enumeration with static_cast, so
// this order must match PoolPlan::Rule. An absent key gives index 0, the first name.
constexpr std::array<std::string_view, 2> kRuleNames = {"top-down", "cutoffs"};
// The measures of a flag, by test.
constexpr std::array<std::pair<Objective::Test, std::string_view>, 3> kFlagNames = {
    {{Objective::Test::four_fifths, "flagged"},
     {Objective::Test::z, "flagged_z"},
     {Objective::Test::fisher, "flagged_fisher"}}};
// Each of these is read by read_pareto or one of the helpers it calls; anything else in [pareto]
// is refused as an unknown key.
constexpr std::array<std::string_view, 10> kParetoKeys = {
    "objectives", "points",    "free",        "signs",      "uncertainty",
    "samples",    "retention", "constraints", "structures", "calibration"};
// Both keys are required: read_calibration fetches each with need().
constexpr std::array<std::string_view, 2> kCalibrationKeys = {"applicants", "replications"};
// A calibration's limits: a sample as large as a pool, and replications as
// many as a run's samples.
constexpr std::int64_t kMostApplicants = 100000;
// Upper bounds passed to whole(), which refuses values above them with an out-of-range message.
constexpr std::int64_t kMostReplications = 100000;
// "structures = \"all\"" is refused beyond this many: each is a search of its own.
constexpr std::size_t kMostStructures = 5000;
// Used only for a searched retention range, { low, high }; uncertain values have their own list
// below, which also accepts mean and sd.
constexpr std::array<std::string_view, 2> kRangeKeys = {"low", "high"};
// Both are required in every [[stage]]: read_stages fetches each with need().
constexpr std::array<std::string_view, 2> kStageKeys = {"retention", "weights"};
constexpr std::array<std::string_view, 4> kGroupKeys = {"name", "proportion", "criterion_d",
                                                        "predictor_d"};
constexpr std::array<std::string_view, 3> kCorrelationKeys = {"predictors", "criteria",
                                                              "validities"};
// uncertain() accepts either low/high or mean/sd and rejects a table that mixes the two pairs.
constexpr std::array<std::string_view, 4> kUncertainKeys = {"low", "high", "mean", "sd"};
// The sampling modes by name, in the order of their numbers.
constexpr std::array<std::string_view, 3> kSamplingNames = {"exact", "normal", "rectangular"};

// An error at a place of the file; caught once, at the top.
struct Fail {
  // Already fully formatted by Reader::fail, with the file and place in front, so catchers return
  // it unchanged.
  std::string message;
};

// Edit distance, for the nearest known key: insertions, deletions,
// substitutions and swaps of two neighbours ("itn" for "int") count one each.
std::size_t distance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits that turns the first i characters of a into the first j
  // characters of b; row 0 and column 0 are pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The cheapest of a deletion, an insertion, or a substitution, where a substitution is free
      // if the characters already match.
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of two neighbours costs one. For "itn" against "int" at i = j = 3, 'n' matches b[1]
      // and 't' matches b[2], so d[3][3] = d[1][1] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  // The bottom-right cell covers both whole strings.
  return d[a.size()][b.size()];
}

// The nearest of the names within a few edits, or an empty string; a key of
// two letters or more that begins a name stands for it ("lo" for "low", "hi"
// for "high").
template <class Names>
std::string nearest(std::string_view key, const Names& names) {
  // An empty best means no candidate yet; best_distance is only read once best holds a name.
  std::string best;
  std::size_t best_distance = 0;
  // Two edits in a longer name, one in a short one.
  const std::size_t most = key.size() >= 6 ? 2 : 1;
  // Names are scanned in list order, so among names at the same distance the first one wins.
  for (const auto& n : names) {
    const std::string_view name(n);
    // A prefix counts as one edit, whatever its length: "lo" against "low" gives 1, while a single
    // letter always goes through distance(). A key equal to a name is not a prefix of it, since
    // the name must be longer.
    const std::size_t d =
        key.size() >= 2 && name.size() > key.size() && name.substr(0, key.size()) == key
            ? 1
            : distance(key, name);
    // Only a strictly smaller distance replaces the current best. With key "hgih" (4 letters, so
    // at most 1 edit) and name "high", the swap of 'g' and 'i' costs 1, so "high" is kept.
    if (d <= most && (best.empty() || d < best_distance)) {
      best = std::string(name);
      best_distance = d;
    }
  }
  // Empty when no name came within reach; callers then leave out the "did you mean" part.
  return best;
}

// The tables a design file holds several of, written [[stage]] and
// [[group]]: a hint where one is written with single brackets.
constexpr std::array<std::string_view, 2> kTableArrays = {"stage", "group"};

// Appended to errors where a table name that takes double brackets was written with single ones,
// for both the Reader's own errors and TOML redefinition errors.
std::string single_brackets_hint(std::string_view key) {
  return "; each " + std::string(key) + " is a table of its own, written [[" + std::string(key) +
         "]] (two brackets)";
}

// The forms of an uncertain value.
enum class Form { plain, range, normal };

// An uncertain value as written, converted once the sampling mode is known.
struct Pending {
  // The slot in the Design that settle() finally writes; it must not move between uncertain() and
  // settle().
  Uncertain* into;
  Form form;
  // For a range, low; for a normal value, mean; for a plain number, the number itself.
  double a;
  // For a range, high; for a normal value, sd; for a plain number, a copy of a. settle() sets sd
  // to 0 for plain values under normal sampling.
  double b;
  bool correlation;  // bounded by -1 and 1
  std::string path;
  // The node the value came from, kept so that errors raised later in settle() still point to its
  // line and column.
  const toml::node* at;
};

// Holds only a reference to the parsed root, so the table must outlive the Reader. read() fills a
// Design; read_pareto() is called on a separate Reader over a fresh parse and only reads the
// Design.
class Reader {
 public:
  // An empty file name leaves file, line and column out of messages (see fail()).
  Reader(const toml::table& root, std::string file) : root_(root), file_(std::move(file)) {}

  // The [pareto] table of a design already read.
  void read_pareto(const Design& d, ParetoPlan& plan) const {
    // A missing [pareto] is an error here, unlike the optional tables of a design, because at
    // least one objective must be named.
    const toml::node* n = root_.get("pareto");
    // Located at the root, which fail() turns into a message without a line.
    if (n == nullptr) fail(&root_, "", "no [pareto] table: its objectives are needed");
    const toml::table* t = n->as_table();
    if (t == nullptr) fail(n, "pareto", "must be a table");
    known(*t, "pareto", kParetoKeys);
    // objectives is required and must be an array; each entry is resolved by name through
    // measure().
    const toml::array& objectives = array(need(*t, "objectives", "pareto", t), "pareto.objectives");
    for (std::size_t i = 0; i < objectives.size(); ++i) {
      const std::string path = index("pareto.objectives", i);
      // Only a string is accepted: value_exact does not turn numbers into strings.
      const auto name = objectives[i].value_exact<std::string>();
      if (!name)
        fail(&objectives[i], path,
             "an objective: \"quality\", \"ai:GROUP\", \"cost\", \"utility\" or a flag chance, "
             "\"flagged[_z|_fisher][:GROUP]\"");
      // Duplicates are compared on the full written name, so "quality" and "quality@mean" count as
      // two objectives.
      for (const Objective& o : plan.objectives)
        if (o.name == *name) fail(&objectives[i], path, "'" + *name + "' is named twice");
      // measure() also rejects names whose tables are missing, so an objective "cost" without
      // [costs] fails here.
      plan.objectives.push_back(measure(*name, d, objectives[i], path, "objective"));
    }
    // Constraints are read before the count is checked because they lower the least number of
    // objectives.
    read_constraints(*t, d, plan);
    // Two objectives are needed for a front; one is enough when constraints or a calibration give
    // the search another target.
    const std::size_t least = plan.constraints.empty() && !t->get("calibration") ? 2 : 1;
    // For example, with no constraints and no calibration, ["quality"] fails with "2 to 5
    // objectives, not 1 (1 with constraints or a calibration)".
    if (plan.objectives.size() < least || plan.objectives.size() > 5)
      fail(&objectives, "pareto.objectives",
           std::string(least == 2 ? "2 to 5 objectives" : "1 to 5 objectives") + ", not " +
               std::to_string(plan.objectives.size()) +
               (least == 2 && plan.objectives.size() == 1 ? " (1 with constraints or a calibration)"
                                                          : ""));
    // Absent keys leave ParetoPlan's defaults in place; plan was reset by the caller.
    if (const toml::node* p = t->get("points"))
      plan.points = static_cast<int>(whole(*p, "pareto.points", 2, 1000));
    if (const toml::node* p = t->get("samples"))
      plan.samples = static_cast<int>(whole(*p, "pareto.samples", 1, kMaxSamples));
    // Returns false when the key is absent or equals the first choice, and true only for the
    // second, so each flag is on only when written explicitly.
    auto choice = [&](std::string_view key, std::string_view a, std::string_view b) {
      const toml::node* c = t->get(key);
      if (c == nullptr) return false;
      const auto v = c->value_exact<std::string>();
      const std::string path = "pareto." + std::string(key);
      if (!v || (*v != a && *v != b))
        fail(c, path, "must be \"" + std::string(a) + "\" or \"" + std::string(b) + "\"");
      // Reached only when v holds one of the two strings, since fail() does not return.
      return *v == b;
    };
    plan.any_sign = choice("signs", "nonnegative", "any");
    plan.mean = choice("uncertainty", "expected", "mean");
    // Cleared so that a given free list or default_free() fully replaces whatever was there.
    plan.free.clear();
    if (const toml::node* f = t->get("free")) {
      const toml::array& stages = array(*f, "pareto.free");
      // One list per stage, matched to the stages by position.
      if (stages.size() != d.stages.size())
        fail(f, "pareto.free",
             std::to_string(stages.size()) + " stages of free predictors for " +
                 std::to_string(d.stages.size()) + " stages");
      for (std::size_t s = 0; s < stages.size(); ++s) {
        const std::string path = index("pareto.free", s);
        const toml::array& row = array(stages[s], path);
        std::vector<int> free;
        for (std::size_t j = 0; j < row.size(); ++j) {
          const std::string ep = index(path, j);
          const int p = predictor(row[j], d, ep);
          // Repeats are checked only within one stage's list; the same predictor may be free at
          // two stages.
          if (std::find(free.begin(), free.end(), p) != free.end())
            fail(&row[j], ep, "'" + *row[j].value_exact<std::string>() + "' is named twice");
          free.push_back(p);
        }
        plan.free.push_back(free);
      }
    } else {
      // Without free, the stages are laid out by default_free from the design.
      plan.free = default_free(d);
    }
    // Order matters: read_structures refuses free and resets plan.free, and read_calibration
    // refuses structures, so each check sees the keys already read.
    read_retention(*t, d, plan);
    read_structures(*t, d, plan);
    read_calibration(*t, d, plan);
    // The total number of free predictors over all stages.
    std::size_t searched = 0;
    for (const auto& f : plan.free)
      searched += f.size();
    // A search needs at least one free predictor, unless it searches the retention rates instead.
    if (searched == 0 && !plan.searches_retention())
      fail(t, "pareto.free", "no free predictor: there is nothing to search");
  }

  // A measure by its name: "quality", "ai:GROUP", "cost" or "utility", where
  // the inputs are uncertain with "@mean" or "@pP" (P one of the report's
  // percentile points) for that statistic over the draws.
  Objective measure(const std::string& written, const Design& d, const toml::node& at,
                    const std::string& path, const char* what) const {
    // Splits "NAME@STAT"; without an '@', at_sign is npos and substr takes the whole string as the
    // name.
    const std::size_t at_sign = written.find('@');
    const std::string name = written.substr(0, at_sign);
    // kExpected means that no statistic was named; a suffix that matches none of the forms leaves
    // it unchanged and fails below.
    int statistic = Objective::kExpected;
    if (at_sign != std::string::npos) {
      const std::string s = written.substr(at_sign + 1);
      // "p50" matches the percentile 50; anything not in kPercentiles, such as "p3", is refused.
      for (int p : kPercentiles)
        if (s == "p" + std::to_string(p)) statistic = p;
      if (s == "mean") statistic = Objective::kMean;
      // Any suffix that set no statistic, an empty one after a bare '@' included, fails here.
      if (statistic == Objective::kExpected)
        fail(&at, path,
             "'" + s +
                 "' is no statistic: \"mean\" or \"p1\", \"p5\", \"p10\", \"p25\", "
                 "\"p50\", \"p75\", \"p90\", \"p95\", \"p99\"");
      // d.sampling was fixed by settle() while the design was read, so an exact design has no
      // draws to take a statistic over.
      if (d.sampling == kExact)
        fail(&at, path,
             "'" + written + "': a statistic over draws needs a design with uncertain inputs");
    }
    // Every measure by its name.
    using M = Objective::Measure;
    using T = Objective::Test;
    // The table of valid names is built anew for each call from the design's group names;
    // "quality" keeps a default Objective.
    std::vector<std::pair<std::string, Objective>> known = {{"quality", {}}};
    // Groups are numbered from 1 in an Objective; 0 means that no group is meant.
    auto add = [&](std::string n, M m, int group = 0, T test = T::four_fifths) {
      Objective o;
      o.measure = m;
      o.group = group;
      o.test = test;
      known.emplace_back(std::move(n), o);
    };
    // Every group, the base one included, gets an "ai:" name.
    for (std::size_t g = 0; g < d.groups.size(); ++g)
      add("ai:" + d.groups[g].name, M::ai, static_cast<int>(g) + 1);
    add("cost", M::cost);
    add("utility", M::utility);
    // Each test gives a plain flag name and one name per group except the last (the base group),
    // e.g. "flagged_z:A".
    for (auto [test, flag] : kFlagNames) {
      add(std::string(flag), M::flagged, 0, test);
      for (std::size_t g = 0; g + 1 < d.groups.size(); ++g)
        add(std::string(flag) + ":" + d.groups[g].name, M::flagged, static_cast<int>(g) + 1, test);
    }
    // The lookup uses the name without its "@" suffix.
    const auto it =
        std::find_if(known.begin(), known.end(), [&](const auto& k) { return k.first == name; });
    if (it == known.end()) {
      std::vector<std::string> names;
      for (const auto& k : known)
        names.push_back(k.first);
      const std::string near = nearest(name, names);
      // A flag name ending in the base group's name gets its own message, since the nearest-name
      // suggestion would not explain why that name is missing.
      const bool base = d.groups.size() > 1 && name.rfind("flagged", 0) == 0 &&
                        name.ends_with(":" + d.groups.back().name);
      // The message is the base-group note, then a near name, then the full list of forms, taking
      // the first that applies.
      fail(&at, path,
           "no " + std::string(what) + " '" + name + "'" +
               (base ? std::string("; the base group is not flagged: the others are, against it")
                : near.empty() ? std::string("; they are \"quality\", \"ai:GROUP\", \"cost\", "
                                             "\"utility\" and \"flagged[_z|_fisher][:GROUP]\"")
                               : "; did you mean '" + near + "'?"));
    }
    // The copy keeps the name as written, suffix included, so that reports and duplicate checks
    // see "utility@p5" rather than "utility".
    Objective o = it->second;
    o.name = written;
    o.statistic = statistic;
    // These measures need their tables; read_economics and read_pool read those while the design
    // was read.
    if (o.measure == M::cost && d.costs.empty()) fail(&at, path, "'cost' needs a [costs] table");
    if (o.measure == M::utility && !d.utility) fail(&at, path, "'utility' needs a [utility] table");
    if (o.measure == M::flagged && !d.pool)
      fail(&at, path, "'" + name + "' needs a [pool] table: the round whose flags are counted");
    return o;
  }

  // pareto.constraints: "MEASURE >= BOUND" or "MEASURE <= BOUND"; "ai:*" is
  // every group's Cum. AI but the base group's.
  void read_constraints(const toml::table& t, const Design& d, ParetoPlan& plan) const {
    // Constraints are optional; without them plan.constraints stays empty, which read_pareto uses
    // to require two objectives.
    const toml::node* n = t.get("constraints");
    if (n == nullptr) return;
    const toml::array& all = array(*n, "pareto.constraints");
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string path = index("pareto.constraints", i);
      const auto text = all[i].value_exact<std::string>();
      const std::string form = "a constraint: \"MEASURE >= BOUND\" or \"MEASURE <= BOUND\"";
      if (!text) fail(&all[i], path, form);
      // npos is the largest size_t, so the minimum picks whichever operator is present. In "ai:A
      // >= 0.8", op is 5.
      const std::size_t op = std::min(text->find(">="), text->find("<="));
      if (op == std::string::npos) fail(&all[i], path, "'" + *text + "' is not " + form);
      // Trims only spaces. An all-space string is emptied by the first erase, and npos + 1 wraps
      // to 0, so the second erase is harmless.
      auto trimmed = [](std::string v) {
        v.erase(0, v.find_first_not_of(' '));
        return v.erase(v.find_last_not_of(' ') + 1);
      };
      const std::string name = trimmed(text->substr(0, op));
      // op + 2 skips the two-character operator.
      const std::string value = trimmed(text->substr(op + 2));
      char* end = nullptr;
      // The whole bound must parse: "0.8x" leaves end on 'x' and fails, and an empty value is
      // refused before end is read.
      const double bound = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !std::isfinite(bound))
        fail(&all[i], path, "'" + value + "' is not a number");
      std::vector<std::string> each = {name};
      // "ai:*" stands for one constraint per non-base group, with anything after the star
      // appended, so with groups A, B and a base, "ai:*@p5 >= 0.8" yields "ai:A@p5" and "ai:B@p5".
      // With one group it yields none.
      if (name.rfind("ai:*", 0) == 0) {
        each.clear();
        for (std::size_t g = 0; g + 1 < d.groups.size(); ++g)
          each.push_back("ai:" + d.groups[g].name + name.substr(4));
      }
      for (const std::string& m : each) {
        Constraint c;
        c.measure = measure(m, d, all[i], path, "measure");
        // The character at op is '>' for ">=" and '<' for "<=".
        c.at_least = (*text)[op] == '>';
        c.bound = bound;
        // The text is rebuilt with single spaces around the operator, keeping the bound as
        // written.
        c.text = m + (c.at_least ? " >= " : " <= ") + value;
        plan.constraints.push_back(c);
      }
    }
  }

  // pareto.structures: "all", or a list of structures, each per stage the
  // predictors entering there.
  // calibration = { applicants = N, replications = R }: N enough for the
  // sample's covariance of every predictor and criterion within the groups
  // (N - groups at least their number) and for one applicant of every group.
  void read_calibration(const toml::table& t, const Design& d, ParetoPlan& plan) const {
    // The calibration is optional; without it plan.calibration is left as reset by the caller.
    const toml::node* n = t.get("calibration");
    if (n == nullptr) return;
    const std::string path = "pareto.calibration";
    const toml::table* c = n->as_table();
    if (c == nullptr) fail(n, path, "must be a table: { applicants = N, replications = R }");
    known(*c, path, kCalibrationKeys);
    // Fails whenever both keys are present, whichever one came first in the file.
    if (t.get("structures") != nullptr)
      fail(n, path, "searches the design's own layout: not with pareto.structures");
    const toml::node& a = need(*c, "applicants", path, n);
    // With 3 predictors, 2 criteria and 2 groups, least is 7.
    const auto least =
        static_cast<std::int64_t>(d.predictors.size() + d.criteria.size() + d.groups.size());
    const auto applicants = a.value_exact<std::int64_t>();
    // An integer below least gets this explanation instead of whole()'s plain range message; a
    // non-integer falls through to whole(), which reports it.
    if (applicants && *applicants < least)
      fail(&a, path + ".applicants",
           std::to_string(*applicants) + " applicants: at least " + std::to_string(least) +
               ", the predictors and criteria and the groups, for a sample's correlations");
    Calibration calibration;
    // Checked again against both bounds, which also catches values above kMostApplicants.
    calibration.applicants =
        static_cast<int>(whole(a, path + ".applicants", least, kMostApplicants));
    // At least 2 replications.
    calibration.replications = static_cast<int>(
        whole(need(*c, "replications", path, n), path + ".replications", 2, kMostReplications));
    // One size per group for a sample of this many applicants; a group left with none cannot be
    // estimated.
    const std::vector<int> sizes = calibration_groups(d, calibration.applicants);
    for (std::size_t g = 0; g < sizes.size(); ++g)
      if (sizes[g] == 0)
        fail(&a, path + ".applicants",
             std::to_string(calibration.applicants) + " applicants leave group '" +
                 d.groups[g].name + "' (proportion " + textio::shortest(d.groups[g].proportion) +
                 ") none in a sample");
    // Stored only after every check has passed.
    plan.calibration = calibration;
  }

  // Reads pareto.structures. "all" enumerates every structure, up to kMostStructures; a list must
  // give each structure once, as one list of entering predictors per stage.
  void read_structures(const toml::table& t, const Design& d, ParetoPlan& plan) const {
    const toml::node* n = t.get("structures");
    if (n == nullptr) return;
    const std::string path = "pareto.structures";
    // Both keys lay out the stages, so only one may be given.
    if (t.get("free") != nullptr)
      fail(n, path, "pareto.free lays out the stages too: give one of them");
    const int p = static_cast<int>(d.predictors.size());
    const int stages = static_cast<int>(d.stages.size());
    // A string must be exactly "all"; any other node must be the list form below.
    if (const auto all = n->value_exact<std::string>()) {
      if (*all != "all") fail(n, path, "must be \"all\" or a list of structures");
      // Counted first so that an oversized or empty "all" fails before all_structures builds
      // anything.
      const std::size_t count = count_structures(p, stages);
      if (count > kMostStructures)
        fail(n, path,
             "\"all\" makes " + std::to_string(count) + " structures of " + std::to_string(p) +
                 " predictors over " + std::to_string(stages) + " stages, more than " +
                 std::to_string(kMostStructures));
      if (count == 0)
        fail(n, path,
             "\"all\" makes no structure: " + std::to_string(p) + " predictors cannot enter at " +
                 std::to_string(stages) + " stages");
      // Both "all" and the list form set plan.free from the design, replacing what read_pareto
      // set.
      plan.structures = all_structures(p, stages);
      plan.free = default_free(d);
      return;
    }
    // A list form needs at least one structure.
    const toml::array& list = array(*n, path);
    if (list.empty()) fail(n, path, "lists no structure");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string sp = index(path, i);
      const toml::array& st = array(list[i], sp);
      // Every structure has one list of entering predictors per design stage, matched by position.
      if (st.size() != d.stages.size())
        fail(&list[i], sp,
             std::to_string(st.size()) + " stages of entering predictors for " +
                 std::to_string(d.stages.size()) + " stages");
      Structure s;
      // Collects the predictors entered so far in this structure, across stages, so a predictor
      // named at two stages fails.
      std::vector<int> entered;
      for (std::size_t g = 0; g < st.size(); ++g) {
        const std::string gp = index(sp, g);
        const toml::array& row = array(st[g], gp);
        std::vector<int> entering;
        for (std::size_t j = 0; j < row.size(); ++j) {
          const std::string ep = index(gp, j);
          const int q = predictor(row[j], d, ep);
          if (std::find(entered.begin(), entered.end(), q) != entered.end())
            fail(&row[j], ep,
                 "'" + d.predictors[static_cast<std::size_t>(q - 1)] +
                     "' enters twice: a predictor enters at one stage");
          entered.push_back(q);
          entering.push_back(q);
        }
        // The check is cumulative: [["a"], []] passes because "a" entered at stage 1, while [[],
        // ["a"]] fails at stage 1.
        if (entered.empty())
          fail(&st[g], gp, "no predictor entered by stage " + std::to_string(g + 1));
        s.push_back(entering);
      }
      // Each new structure is compared with every earlier one, stage by stage, with the lists
      // sorted, so [["b", "a"]] repeats [["a", "b"]].
      for (std::size_t e = 0; e < plan.structures.size(); ++e) {
        bool equal = true;
        for (std::size_t g = 0; g < s.size(); ++g) {
          // Copies are sorted so the stored structure keeps the order as written; every structure
          // has d.stages.size() lists, so the indices match.
          std::vector<int> a = s[g], b = plan.structures[e][g];
          std::sort(a.begin(), a.end());
          std::sort(b.begin(), b.end());
          equal = equal && a == b;
        }
        if (equal) fail(&list[i], sp, "is structure " + std::to_string(e + 1) + " again");
      }
      plan.structures.push_back(s);
    }
    // The list form sets plan.free the same way as "all".
    plan.free = default_free(d);
  }

  // A predictor by its name, 1-based.
  int predictor(const toml::node& v, const Design& d, const std::string& path) const {
    // The name must be a string equal to one of d.predictors; close misspellings get a suggestion.
    const auto name = v.value_exact<std::string>();
    if (!name) fail(&v, path, "a predictor name");
    const auto it = std::find(d.predictors.begin(), d.predictors.end(), *name);
    if (it == d.predictors.end()) {
      const std::string near = nearest(*name, d.predictors);
      fail(&v, path,
           "no predictor '" + *name + "'" + (near.empty() ? "" : "; did you mean '" + near + "'?"));
    }
    // Predictors are numbered from 1: the first name in predictors gives 1.
    return static_cast<int>(it - d.predictors.begin()) + 1;
  }

  // pareto.retention: per stage a rate (fixed) or { low, high } (searched),
  // all in (0, 1], leaving rates that do not rise from stage to stage.
  void read_retention(const toml::table& t, const Design& d, ParetoPlan& plan) const {
    // Optional; without it the retention vectors stay empty, as reset by the caller.
    const toml::node* n = t.get("retention");
    if (n == nullptr) return;
    const toml::array& stages = array(*n, "pareto.retention");
    if (stages.size() != d.stages.size())
      fail(n, "pareto.retention",
           std::to_string(stages.size()) + " retention rates for " +
               std::to_string(d.stages.size()) + " stages");
    // NaN fails the negated test too, though number() already refuses non-finite values.
    auto rate = [&](const toml::node& v, const std::string& path) {
      const double r = number(v, path);
      if (!(r > 0 && r <= 1)) fail(&v, path, "must be above 0 and at most 1");
      return r;
    };
    for (std::size_t s = 0; s < stages.size(); ++s) {
      const std::string path = index("pareto.retention", s);
      double lo = 0, hi = 0;
      // A table is a range to search; a plain number fixes that stage's rate, with low equal to
      // high.
      if (const toml::table* range = stages[s].as_table()) {
        known(*range, path, kRangeKeys);
        lo = rate(need(*range, "low", path, range), path + ".low");
        hi = rate(need(*range, "high", path, range), path + ".high");
        if (lo > hi)
          fail(&stages[s], path,
               "low " + textio::shortest(lo) + " is above high " + textio::shortest(hi));
      } else {
        lo = hi = rate(stages[s], path);
      }
      // A stage cannot be sure to keep more than any earlier stage can keep at most: stage 1 at {
      // low = 0.3, high = 0.5 } then stage 2 at 0.6 fails because 0.6 is above 0.5.
      for (std::size_t e = 0; e < s; ++e)
        if (lo > plan.retention_high[e])
          fail(&stages[s], path,
               "keeps at least " + textio::shortest(lo) + ", more than stage " +
                   std::to_string(e + 1) + " can keep (" +
                   textio::shortest(plan.retention_high[e]) + ")");
      // Both vectors get one entry per stage, in stage order.
      plan.retention_low.push_back(lo);
      plan.retention_high.push_back(hi);
    }
  }

  // The order is needed: predictors and criteria come first because weights, stages, groups,
  // correlations and costs are named by them, and settle() comes last because it needs every
  // pending value and the sampling mode from the header.
  void read(Design& d) {
    known(root_, "", kTopKeys);
    read_header(d);
    d.predictors = names("predictors", kMaxPred, "predictor");
    d.criteria = names("criteria", kMaxCrit, "criterion");
    d.criterion_weights = numbers(root_, "criterion_weights", "", d.criteria, "criterion");
    read_stages(d);
    read_groups(d);
    read_correlations(d);
    read_economics(d);
    settle(d);
  }

  // [costs]: per predictor the cost of assessing one applicant with it (those
  // left out cost 0); [utility]: applicants and sdy.
  void read_economics(Design& d) const {
    // Optional; when present every predictor starts at cost 0 and only those named or listed are
    // set.
    if (const toml::node* c = root_.get("costs")) {
      d.costs.assign(d.predictors.size(), 0.0);
      for_names(c, "costs", d.predictors, "predictor",
                [&](std::size_t j, const toml::node& v, const std::string& p) {
                  d.costs[j] = number(v, p);
                  // The negated form also rejects NaN; a negative cost fails.
                  if (!(d.costs[j] >= 0 && std::isfinite(d.costs[j])))
                    fail(&v, p, "must be a cost of 0 or more");
                });
    }
    if (const toml::node* u = root_.get("utility")) {
      // [utility] must be a table; both of its keys are then required.
      const toml::table* t = u->as_table();
      if (t == nullptr) fail(u, "utility", "must be a table of applicants and sdy");
      known(*t, "utility", kUtilityKeys);
      // Filled completely before it is stored, so d.utility is set only when both values are
      // valid.
      Design::Utility utility;
      const toml::node& a = need(*t, "applicants", "utility", t);
      utility.applicants = number(a, "utility.applicants");
      // Applicants must be strictly positive, while sdy may be 0.
      if (!(utility.applicants > 0 && std::isfinite(utility.applicants)))
        fail(&a, "utility.applicants", "must be above 0");
      const toml::node& s = need(*t, "sdy", "utility", t);
      utility.sdy = number(s, "utility.sdy");
      if (!(utility.sdy >= 0 && std::isfinite(utility.sdy)))
        fail(&s, "utility.sdy", "must be 0 or more");
      d.utility = utility;
    }
    // read_pool runs from here, so [pool] is read after costs and utility.
    read_pool(d);
  }

  // [pool]: the round a practitioner runs.
  void read_pool(Design& d) const {
    // Optional; d.pool stays empty without it, and flag measures then fail in measure().
    const toml::node* n = root_.get("pool");
    if (n == nullptr) return;
    const toml::table* t = n->as_table();
    if (t == nullptr)
      fail(n, "pool", "must be a table of applicants, composition, rule, alpha and rounds");
    known(*t, "pool", kPoolKeys);
    PoolPlan pool;
    // Only applicants is required, and needs at least 2.
    pool.applicants = static_cast<int>(
        whole(need(*t, "applicants", "pool", t), "pool.applicants", 2, PoolPlan::kMostApplicants));
    // Returns the index of the name in the list, or 0 when the key is absent; the message names
    // elements 0 and 1, which covers both lists since each has exactly two names.
    auto choice = [&](std::string_view key, const auto& names) {
      const toml::node* c = t->get(key);
      if (c == nullptr) return 0;
      const std::string path = "pool." + std::string(key);
      const auto name = c->value_exact<std::string>();
      const auto it = name ? std::find(names.begin(), names.end(), *name) : names.end();
      if (it == names.end())
        fail(c, path,
             "must be \"" + std::string(names[0]) + "\" or \"" + std::string(names[1]) + "\"");
      return static_cast<int>(it - names.begin());
    };
    pool.composition = static_cast<PoolPlan::Composition>(choice("composition", kCompositionNames));
    pool.rule = static_cast<PoolPlan::Rule>(choice("rule", kRuleNames));
    // alpha lies strictly between 0 and 1; without it PoolPlan keeps its own default.
    if (const toml::node* a = t->get("alpha")) {
      pool.alpha = number(*a, "pool.alpha");
      if (!(pool.alpha > 0 && pool.alpha < 1)) fail(a, "pool.alpha", "must be above 0 and below 1");
    }
    // rounds, when given, is a whole number from 1 to PoolPlan::kMostRounds.
    if (const toml::node* r = t->get("rounds"))
      pool.rounds = static_cast<int>(whole(*r, "pool.rounds", 1, PoolPlan::kMostRounds));
    // Stored only after every key has passed its checks.
    d.pool = pool;
  }

 private:
  // "FILE, line L, column C: PATH: what"; "PATH: what" for a text without a
  // file, whose lines mean nothing to the user.
  [[noreturn]] void fail(const toml::node* at, const std::string& path,
                         const std::string& what) const {
    // Without a file name the message starts with the path, or with the message itself at the
    // root.
    std::string m;
    if (!file_.empty()) {
      m = file_;
      // The whole file has no place worth naming.
      if (at != nullptr && at != &root_ && at->source().begin.line > 0)
        m += ", line " + std::to_string(at->source().begin.line) + ", column " +
             std::to_string(at->source().begin.column);
      m += ": ";
    }
    if (!path.empty()) m += path + ": ";
    // Caught in read_design or read_pareto, which return the message as it is.
    throw Fail{m + what};
  }

  // Checks the keys of one table; the first unknown key met fails, with a suggestion when one of
  // the known keys is near.
  template <class Keys>
  void known(const toml::table& t, const std::string& path, const Keys& keys) const {
    for (const auto& [key, node] : t) {
      const std::string_view k = key.str();
      if (std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
      // A stray "lo" in a retention range suggests "low" through the prefix rule in nearest().
      const std::string near = nearest(k, keys);
      fail(&node, join(path, std::string(k)),
           "unknown key" + (near.empty() ? std::string() : "; did you mean '" + near + "'?"));
    }
  }

  // At the root the path is empty, so a top-level key reads "samples", not ".samples".
  static std::string join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
  }
  // Positions are shown from 1: index("stage", 0) is "stage[1]", matching how a user counts the
  // tables.
  static std::string index(const std::string& path, std::size_t i) {
    return path + "[" + std::to_string(i + 1) + "]";
  }

  // Returns the node or fails; where is the node the message points to, usually the table that
  // lacks the key.
  const toml::node& need(const toml::table& t, std::string_view key, const std::string& path,
                         const toml::node* where) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) fail(where, path, "the key '" + std::string(key) + "' is missing");
    return *n;
  }

  // Accepts a TOML float or integer; an integer such as 1 is converted, while strings and booleans
  // fail.
  double number(const toml::node& n, const std::string& path) const {
    std::optional<double> v = n.value_exact<double>();
    if (const auto i = n.value_exact<std::int64_t>()) v = static_cast<double>(*i);
    if (!v) fail(&n, path, "must be a number");
    // TOML allows inf and nan as floats; they are refused here.
    if (!std::isfinite(*v)) fail(&n, path, "must be a finite number");
    return *v;
  }

  // Only a TOML integer passes; 2.0 fails as "must be a whole number", and the range lo to hi is
  // inclusive.
  std::int64_t whole(const toml::node& n, const std::string& path, std::int64_t lo,
                     std::int64_t hi) const {
    const auto v = n.value_exact<std::int64_t>();
    if (!v) fail(&n, path, "must be a whole number");
    if (*v < lo || *v > hi)
      fail(&n, path,
           std::to_string(*v) + " is out of range: " + std::to_string(lo) + " to " +
               std::to_string(hi));
    return *v;
  }

  // Returns the array or fails; it never returns without one.
  const toml::array& array(const toml::node& n, const std::string& path) const {
    if (const toml::array* a = n.as_array()) return *a;
    // The hint is added only when the path is exactly "stage" or "group" and holds a table, which
    // is what [stage] written with single brackets parses to.
    const bool several = n.is_table() && std::find(kTableArrays.begin(), kTableArrays.end(),
                                                   path) != kTableArrays.end();
    fail(&n, path, "must be an array" + (several ? single_brackets_hint(path) : std::string()));
  }

  // Reads sampling, samples and epoch; each is optional.
  void read_header(Design& d) {
    if (const toml::node* s = root_.get("sampling")) {
      const auto name = s->value_exact<std::string>();
      const auto it = name ? std::find(kSamplingNames.begin(), kSamplingNames.end(), *name)
                           : kSamplingNames.end();
      if (it == kSamplingNames.end())
        fail(s, "sampling", "must be \"exact\", \"normal\" or \"rectangular\"");
      // The position in kSamplingNames becomes the mode; sampling_ stays -1 when the key is
      // absent, and settle() then decides.
      sampling_ = static_cast<int>(it - kSamplingNames.begin());
    }
    if (const toml::node* s = root_.get("samples"))
      d.samples = static_cast<int>(whole(*s, "samples", 1, kMaxSamples));
    // Any instant the calendar conversion takes (years up to 9999).
    if (const toml::node* e = root_.get("epoch"))
      d.epoch = whole(*e, "epoch", -62135596800, 253402300799);
  }

  // A required top-level array of 1 to most non-empty, distinct strings, kept in file order since
  // positions number the predictors and criteria.
  std::vector<std::string> names(std::string_view key, std::size_t most, const char* what) const {
    const std::string path(key);
    const toml::array& a = array(need(root_, key, "", &root_), path);
    if (a.empty() || a.size() > most)
      fail(&a, path, "1 to " + std::to_string(most) + " names, not " + std::to_string(a.size()));
    std::vector<std::string> v;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto name = a[i].value_exact<std::string>();
      if (!name || name->empty()) fail(&a[i], index(path, i), std::string("a ") + what + " name");
      if (std::find(v.begin(), v.end(), *name) != v.end())
        fail(&a[i], index(path, i), "'" + *name + "' is named twice");
      v.push_back(*name);
    }
    return v;
  }

  // One value per name: an array of exactly that many, or a table by name
  // (unnamed ones keep their default). Calls f(i, node, path) for each given.
  template <class F>
  void for_names(const toml::node* n, const std::string& path,
                 const std::vector<std::string>& names, const char* what, F&& f) const {
    // Array form: exactly one value per name, by position; with 3 predictors, [1, 2] fails with "2
    // values for 3 predictors".
    if (const toml::array* a = n->as_array()) {
      if (a->size() != names.size())
        fail(n, path,
             std::to_string(a->size()) + (a->size() == 1 ? " value" : " values") + " for " +
                 std::to_string(names.size()) + " " + what + (names.size() == 1 ? "" : "s"));
      for (std::size_t i = 0; i < a->size(); ++i)
        f(i, (*a)[i], index(path, i));
      return;
    }
    // Table form: keys are names, in any order; names left out are never passed to f, so their
    // values stay at the caller's defaults.
    if (const toml::table* t = n->as_table()) {
      for (const auto& [key, node] : *t) {
        const std::string k(key.str());
        const auto it = std::find(names.begin(), names.end(), k);
        if (it == names.end()) {
          const std::string near = nearest(k, names);
          fail(&node, join(path, k),
               std::string("no ") + what + " '" + k + "'" +
                   (near.empty() ? "" : "; did you mean '" + near + "'?"));
        }
        f(static_cast<std::size_t>(it - names.begin()), node, join(path, k));
      }
      return;
    }
    // Reached only for a node that is neither an array nor a table, such as a bare number.
    fail(n, path, std::string("one value per ") + what + ": an array or a table by name");
  }

  // Numbers, one per name (0 for those a table leaves out); the key is required.
  std::vector<double> numbers(const toml::table& t, std::string_view key, const std::string& path,
                              const std::vector<std::string>& names, const char* what) const {
    // Starts at 0 for each name, so a table form that omits a name leaves 0 there.
    std::vector<double> v(names.size(), 0.0);
    for_names(
        &need(t, key, path, &t), join(path, std::string(key)), names, what,
        [&](std::size_t i, const toml::node& n, const std::string& p) { v[i] = number(n, p); });
    return v;
  }

  // Uncertain values, one per name (0 for those left out).
  void uncertains(const toml::node* n, const std::string& path,
                  const std::vector<std::string>& names, const char* what, bool correlation,
                  std::vector<Uncertain>& into) {
    // An absent key leaves into as it is; the caller must already have sized into to names.size(),
    // since uncertain() keeps a pointer into it.
    if (n == nullptr) return;
    for_names(n, path, names, what, [&](std::size_t i, const toml::node& v, const std::string& p) {
      uncertain(v, p, correlation, &into[i]);
    });
  }

  // An uncertain value, kept until the sampling mode is known.
  void uncertain(const toml::node& n, const std::string& path, bool correlation, Uncertain* into) {
    // Starts as a plain value; a table turns it into a range or a normal value below.
    Pending p{into, Form::plain, 0, 0, correlation, path, &n};
    if (const toml::table* t = n.as_table()) {
      known(*t, path, kUncertainKeys);
      // Exactly one of the two pairs must appear: {} and { low = 0, sd = 1 } both fail.
      const bool range = t->contains("low") || t->contains("high");
      const bool normal = t->contains("mean") || t->contains("sd");
      if (range == normal)
        fail(&n, path, "an uncertain value is { low = , high = } or { mean = , sd = }");
      const char* a = range ? "low" : "mean";
      const char* b = range ? "high" : "sd";
      p.form = range ? Form::range : Form::normal;
      p.a = number(need(*t, a, path, &n), join(path, a));
      p.b = number(need(*t, b, path, &n), join(path, b));
    } else {
      // A plain number becomes a degenerate range, a equal to b.
      p.a = p.b = number(n, path);
    }
    // Only the pointer to the slot is kept; the vector it points into must not be resized until
    // settle() has run.
    pending_.push_back(p);
  }

  // An array of tables ([[stage]], [[group]]) of 1 to `most` tables.
  std::vector<const toml::table*> tables(std::string_view key, int most, const char* what,
                                         const char* more) const {
    // A required array of 1 to most tables, returned in file order.
    const std::string k(key);
    const std::string range = "1 to " + std::to_string(most) + " " + what;
    const toml::node* n = root_.get(key);
    if (n == nullptr) fail(&root_, "", "no [[" + k + "]]: " + range + more);
    const toml::array& a = array(*n, k);
    // An empty array and one longer than most both fail.
    if (a.empty() || a.size() > static_cast<std::size_t>(most))
      fail(n, k, range + ", not " + std::to_string(a.size()));
    std::vector<const toml::table*> v;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const toml::table* t = a[i].as_table();
      // Every element must be a table, since [[stage]] and [[group]] are each tables.
      if (t == nullptr) fail(&a[i], index(k, i), "must be a table");
      v.push_back(t);
    }
    return v;
  }

  // Reads each [[stage]]: a retention rate in (0, 1] and one weight per predictor, in stage order.
  void read_stages(Design& d) {
    const std::vector<const toml::table*> a = tables("stage", kMaxStages, "stages", "");
    for (std::size_t s = 0; s < a.size(); ++s) {
      const std::string path = index("stage", s);
      const toml::table* t = a[s];
      known(*t, path, kStageKeys);
      Design::Stage st;
      const toml::node& r = need(*t, "retention", path, t);
      st.retention = number(r, join(path, "retention"));
      // Like the rates in pareto.retention, a stage rate must be above 0 and at most 1.
      if (!(st.retention > 0 && st.retention <= 1))
        fail(&r, join(path, "retention"), "must be above 0 and at most 1");
      // weights is required; predictors that a table form leaves out weigh 0.
      st.weights = numbers(*t, "weights", path, d.predictors, "predictor");
      d.stages.push_back(std::move(st));
    }
  }

  // Reads each [[group]]; the last one is the base group, whose proportion may be left out and
  // then takes what the others leave.
  void read_groups(Design& d) {
    const std::vector<const toml::table*> a =
        tables("group", kMaxGroups, "groups", ", the last the base group");
    // Sized before any value is read, so pointers that pending entries keep into the groups stay
    // valid.
    d.groups.resize(a.size());
    std::vector<std::string> seen;
    for (std::size_t g = 0; g < a.size(); ++g) {
      const std::string path = index("group", g);
      const toml::table* t = a[g];
      known(*t, path, kGroupKeys);
      Design::Group& gr = d.groups[g];
      // An unnamed group is called "group_" plus its position from 1, and that name is also
      // checked for duplicates.
      gr.name = "group_" + std::to_string(g + 1);
      if (const toml::node* name = t->get("name")) {
        const auto v = name->value_exact<std::string>();
        if (!v || v->empty()) fail(name, join(path, "name"), "a group name");
        if (std::find(seen.begin(), seen.end(), *v) != seen.end())
          fail(name, join(path, "name"), "'" + *v + "' is named twice");
        gr.name = *v;
      }
      seen.push_back(gr.name);
      // The last group is the base group.
      const bool base = g + 1 == a.size();
      // A table as proportion makes it uncertain; it is validated here from the pending entry,
      // before the sampling mode is known.
      if (const toml::node* p = t->get("proportion"); p && p->is_table()) {
        // An uncertain proportion: its expected value stands for it where
        // one value is needed (the base group's rest, say).
        const std::string at = join(path, "proportion");
        if (base)
          fail(p, at, "the base group takes what the others leave: its proportion is not drawn");
        // emplace() creates the optional's value, and the pending entry points at it.
        uncertain(*p, at, false, &gr.uncertain_proportion.emplace());
        // The entry uncertain() has just pushed.
        const Pending& u = pending_.back();
        const bool range = u.form == Form::range;
        // A range needs both ends in [0, 1]; a normal value checks only its mean, and its sd is
        // checked later in settle().
        if (!(u.a >= 0 && u.a <= 1 && (!range || (u.b >= 0 && u.b <= 1))))
          fail(p, at, range ? "low and high must be from 0 to 1" : "mean must be from 0 to 1");
        // The expected value: { low = 0.2, high = 0.4 } gives 0.3, and { mean = 0.25, sd = 0.05 }
        // gives 0.25.
        gr.proportion = range ? (u.a + u.b) / 2 : u.a;
      } else if (p) {
        gr.proportion = number(*p, join(path, "proportion"));
        if (!(gr.proportion >= 0 && gr.proportion <= 1))
          fail(p, join(path, "proportion"), "must be from 0 to 1");
      } else if (!base) {
        fail(t, path, "the key 'proportion' is missing");
      } else {
        // Reached only for the base group with no proportion.
        proportion_missing_ = true;
      }
      gr.criterion_d.resize(d.criteria.size());
      gr.predictor_d.resize(d.predictors.size());
      // Effect sizes: 0 unless given.
      uncertains(t->get("criterion_d"), join(path, "criterion_d"), d.criteria, "criterion", false,
                 gr.criterion_d);
      uncertains(t->get("predictor_d"), join(path, "predictor_d"), d.predictors, "predictor", false,
                 gr.predictor_d);
    }
    // Sums the other groups after all are read, since their proportions come first in the file.
    if (proportion_missing_) {
      // The base group's share: what the others leave.
      double rest = 1;
      // With others at 0.3 and 0.5 the base gets 0.2; others summing to 1.2 leave it 0, because of
      // the clamp.
      for (std::size_t g = 0; g + 1 < d.groups.size(); ++g)
        rest -= d.groups[g].proportion;
      d.groups.back().proportion = std::max(0.0, rest);
    }
  }

  // A correlation matrix: the strict lower triangle row by row, or the full
  // symmetric matrix with a unit diagonal.
  void matrix(const toml::table& t, std::string_view key, const std::vector<std::string>& names,
              UncertainMatrix& into) {
    // Builds an n by n matrix of uncertain values, filling the diagonal with 1 and mirroring or
    // checking the off-diagonal cells through mirrors_.
    const std::size_t n = names.size();
    into.assign(n, std::vector<Uncertain>(n));
    for (std::size_t i = 0; i < n; ++i)
      into[i][i] = {1, 1};
    const std::string path = "correlations." + std::string(key);
    const toml::node* node = t.get(key);
    // One name needs no correlations, so the key may then be left out.
    if (node == nullptr) {
      if (n > 1) fail(&t, "correlations", "the key '" + std::string(key) + "' is missing");
      return;
    }
    const toml::array& rows = array(*node, path);
    // With n = 3, three rows mean the full matrix of 3 by 3, and two rows the triangle [[r21],
    // [r31, r32]]; other counts fail. With n = 1, one row is full and zero rows a triangle.
    const bool full = rows.size() == n && n > 0;
    if (!full && rows.size() + 1 != n)
      fail(node, path,
           std::to_string(rows.size()) + " rows: the strict lower triangle of " +
               std::to_string(n) + " has " + std::to_string(n - 1) + ", the full matrix " +
               std::to_string(n));
    std::vector<std::vector<Uncertain*>> slot(n, std::vector<Uncertain*>(n, nullptr));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string rp = index(path, i);
      const toml::array& row = array(rows[i], rp);
      // A full row has n values, and triangle row i has i + 1.
      const std::size_t want = full ? n : i + 1;
      if (row.size() != want)
        fail(&rows[i], rp,
             std::to_string(row.size()) + (row.size() == 1 ? " value" : " values") + "; row " +
                 std::to_string(i + 1) + " of " + (full ? "the full matrix" : "the triangle") +
                 " has " + std::to_string(want));
      for (std::size_t j = 0; j < want; ++j) {
        // Triangle row i, from 0, is matrix row i + 1, since the triangle starts below the
        // diagonal.
        const std::size_t r = full ? i : i + 1;  // the row of the matrix
        const std::string ep = index(rp, j);
        // Only a full matrix reaches the diagonal; it must be the number 1, as a float or an
        // integer, and is never uncertain.
        if (r == j) {
          const auto one = row[j].value_exact<double>();
          const auto one_int = row[j].value_exact<std::int64_t>();
          if (!((one && *one == 1) || (one_int && *one_int == 1)))
            fail(&row[j], ep, "the diagonal must be 1");
          continue;
        }
        uncertain(row[j], ep, true, &into[r][j]);
        // Every off-diagonal value gets a mirror entry; settle() copies triangle cells and
        // compares full-matrix pairs.
        mirrors_.push_back({&into[r][j], &into[j][r], full, ep, &row[j]});
      }
    }
  }

  // Reads [correlations]: the predictor and criterion matrices and a required validity row per
  // criterion.
  void read_correlations(Design& d) {
    const toml::node* n = root_.get("correlations");
    // An absent [correlations] is read as an empty table, so one predictor and one criterion need
    // no matrix, while validities still fail as missing.
    const toml::table empty;
    const toml::table* t = n ? n->as_table() : &empty;
    // n is non-null here, since the empty table is used when the key is absent.
    if (t == nullptr) fail(n, "correlations", "must be a table");
    if (n) known(*t, "correlations", kCorrelationKeys);
    matrix(*t, "predictors", d.predictors, d.predictor_r);
    matrix(*t, "criteria", d.criteria, d.criterion_r);
    const toml::node* v = t->get("validities");
    // With no [correlations] at all, the message points at the root, so it carries no line.
    if (v == nullptr) fail(n ? n : &root_, "correlations", "the key 'validities' is missing");
    // Sized before any row is read, so pending pointers into it stay valid.
    d.validities.assign(d.criteria.size(), std::vector<Uncertain>(d.predictors.size()));
    std::vector<bool> given(d.criteria.size(), false);
    for_names(v, "correlations.validities", d.criteria, "criterion",
              [&](std::size_t c, const toml::node& row, const std::string& p) {
                // A row counts as given only if it added at least one pending value, so an empty
                // table as a row reports that criterion as missing.
                const std::size_t before = pending_.size();
                uncertains(&row, p, d.predictors, "predictor", true, d.validities[c]);
                // A table form of validities that leaves a criterion out also leaves given[c]
                // false.
                given[c] = pending_.size() > before;
              });
    for (std::size_t c = 0; c < given.size(); ++c)
      if (!given[c])
        fail(v, "correlations.validities",
             "the validities of criterion '" + d.criteria[c] + "' are missing");
  }

  // The sampling mode (given, or from the forms), then every value in it.
  void settle(Design& d) {
    // An explicit sampling wins; with none, the first range or normal value decides it.
    int mode = sampling_;
    const Pending* decided = nullptr;
    for (const Pending& p : pending_) {
      if (p.form == Form::plain) continue;
      const int wants = p.form == Form::range ? kRectangular : kNormal;
      // The first non-plain value fixes the mode and is remembered for the message if a later
      // value disagrees.
      if (mode < 0) {
        mode = wants;
        decided = &p;
      } else if (mode != wants) {
        const std::string shown = p.form == Form::range ? "{ low, high }" : "{ mean, sd }";
        fail(p.at, p.path,
             decided ? shown + " beside " + (wants == kNormal ? "{ low, high }" : "{ mean, sd }") +
                           " at " + decided->path + ": a design mixes forms only with plain numbers"
                     : shown + " in a design whose sampling is \"" +
                           std::string(sampling_name(mode)) + "\"");
      }
    }
    // No uncertain form and no explicit sampling means exact.
    d.sampling = mode < 0 ? kExact : mode;
    for (const Pending& p : pending_) {
      // Uncertain values are held in single precision.
      for (double v : {p.a, p.b})
        if (!std::isfinite(static_cast<float>(v)))
          fail(p.at, p.path, textio::shortest(v) + " is beyond the range of single precision");
      Uncertain u{static_cast<float>(p.a), static_cast<float>(p.b)};
      // Under normal sampling a plain value needs sd 0; otherwise b, a copy of a, would become its
      // sd. Under rectangular it stays low = high.
      if (p.form == Form::plain && d.sampling == kNormal) u.second = 0;
      // The ends are compared as doubles, before any rounding to float.
      if (p.form == Form::range && p.a > p.b)
        fail(p.at, p.path,
             "low " + textio::shortest(p.a) + " is above high " + textio::shortest(p.b));
      if (p.form == Form::normal && p.b < 0)
        fail(p.at, p.path, "sd " + textio::shortest(p.b) + " is negative");
      if (p.correlation) {
        // A range needs both ends in [-1, 1]; a normal value checks only its mean, so sd may be
        // larger.
        const bool inside = std::fabs(p.a) <= 1 && (p.form != Form::range || std::fabs(p.b) <= 1);
        if (!inside) fail(p.at, p.path, "a correlation must lie in [-1, 1]");
      }
      *p.into = u;
    }
    // Full matrices are symmetric: each element equals its mirror. Triangles
    // are mirrored.
    for (const Mirror& m : mirrors_) {
      // Mirrors are handled after every value has been stored, since they copy or compare stored
      // values; a triangle copies into the upper half, and a full matrix requires equal pairs.
      if (!m.full) {
        *m.other = *m.element;
      } else if (!(*m.element == *m.other)) {
        fail(m.at, m.path, "the matrix is not symmetric: this element differs from its mirror");
      }
    }
  }

  // A pair of matrix cells across the diagonal: element was read from the file, and other is its
  // mirror.
  struct Mirror {
    Uncertain* element;
    Uncertain* other;
    bool full;
    std::string path;
    const toml::node* at;
  };

  // Must outlive the Reader; it refers to the table the caller parsed.
  const toml::table& root_;
  std::string file_;
  // -1 means no sampling key was given; otherwise an index into kSamplingNames.
  int sampling_ = -1;
  // Set only when the base group has no proportion, telling read_groups to compute its share once
  // all groups are read.
  bool proportion_missing_ = false;
  // Every value read so far, in file order, waiting for settle().
  std::vector<Pending> pending_;
  // Filled by matrix() and consumed by settle().
  std::vector<Mirror> mirrors_;
};

// Writing: one value as the design file has it.
std::string value_text(const Uncertain& u, int sampling) {
  using textio::shortest;
  // Degenerate values are written as plain numbers: under rectangular, 0.3 stands for { low = 0.3,
  // high = 0.3 }, and under normal, 0.3 for { mean = 0.3, sd = 0 }. settle() reads them back to
  // the same values.
  if (sampling == kExact || (sampling == kRectangular && u.first == u.second) ||
      (sampling == kNormal && u.second == 0))
    return shortest(u.first);
  if (sampling == kRectangular)
    return "{ low = " + shortest(u.first) + ", high = " + shortest(u.second) + " }";
  return "{ mean = " + shortest(u.first) + ", sd = " + shortest(u.second) + " }";
}

// Writes "[a, b, c]" with f turning each element into text; an empty v gives "[]".
template <class V, class F>
std::string list(const V& v, F&& f) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i)
    s += (i > 0 ? ", " : "") + f(v[i]);
  return s + "]";
}

// A matrix as its strict lower triangle, row by row.
std::string triangle(const UncertainMatrix& r, int sampling) {
  std::string s = "[";
  for (std::size_t i = 1; i < r.size(); ++i) {
    s += i > 1 ? ",\n  [" : "\n  [";
    for (std::size_t j = 0; j < i; ++j)
      s += (j > 0 ? ", " : "") + value_text(r[i][j], sampling);
    s += "]";
  }
  // One name gives "[]", which matrix() reads as a triangle of zero rows.
  return s + (r.size() > 1 ? "\n]" : "]");
}

}  // namespace

std::string quoted(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      q += buf;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// sampling must be an index into kSamplingNames (kExact, kNormal or kRectangular); -1 has no name.
std::string_view sampling_name(int sampling) {
  return kSamplingNames[static_cast<std::size_t>(sampling)];
}

// Decides from the first character that is neither blank nor inside a # comment: digits, signs,
// '.', ',', '/' and '*' mean the text is not a design. "3, 4" gives false and "sampling =
// \"exact\"" true; blank or comment-only text gives false.
bool is_design_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '#') {
      const std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end;
    } else {
      return std::string_view("0123456789+-.,/*").find(c) == std::string_view::npos;
    }
  }
  return false;
}

// Returns an empty string on success, otherwise one message; d is reset first, so a failure leaves
// it partly filled from the reset.
std::string read_design(std::string_view text, const std::string& file, Design& d) {
  d = Design{};
  try {
    const toml::table root = toml::parse(text, file);
    // An empty root means no key at all: either blank text or only comments, which get different
    // messages.
    if (root.empty())
      return file + (text.find_first_not_of(" \t\r\n") == std::string_view::npos
                         ? ": the design file is empty"
                         : ": the design file holds no key, only remarks");
    Reader(root, file).read(d);
  } catch (const toml::parse_error& e) {
    // A second [group] (or one after [[group]]) redefines the table.
    const std::string_view why = e.description();
    std::string hint;
    for (std::string_view key : kTableArrays)
      if (why.find("cannot redefine existing") != std::string_view::npos &&
          why.find("'" + std::string(key) + "'") != std::string_view::npos)
        hint = single_brackets_hint(key);
    // TOML errors carry their own line and column from the parser.
    return file + ", line " + std::to_string(e.source().begin.line) + ", column " +
           std::to_string(e.source().begin.column) + ": not valid TOML: " + std::string(why) + hint;
  } catch (const Fail& f) {
    return f.message;
  }
  // An empty string means success.
  return {};
}

// Parses the text again and reads only [pareto], resolving names against a design read earlier;
// plan is reset first.
std::string read_pareto(std::string_view text, const std::string& file, const Design& d,
                        ParetoPlan& plan) {
  plan = ParetoPlan{};
  try {
    const toml::table root = toml::parse(text, file);
    Reader(root, file).read_pareto(d, plan);
  } catch (const toml::parse_error& e) {
    // Unlike read_design, this message gives no line or column.
    return file + ": not valid TOML: " + std::string(e.description());
  } catch (const Fail& f) {
    return f.message;
  }
  return {};
}

// Writes every key read_design reads, in a fixed order; optional tables appear only when set, and
// values use the design's sampling mode.
std::string write_design(const Design& d) {
  using textio::shortest;
  auto names = [](const std::vector<std::string>& v) { return list(v, quoted); };
  std::ostringstream o;
  // sampling is always written, so reading the text back keeps the mode even when no value is
  // uncertain.
  o << "sampling = " << quoted(sampling_name(d.sampling)) << "\n";
  o << "samples = " << d.samples << "\n";
  // epoch is optional and written only when set.
  if (d.epoch) o << "epoch = " << *d.epoch << "\n";
  o << "\npredictors = " << names(d.predictors) << "\n";
  o << "criteria = " << names(d.criteria) << "\n";
  o << "criterion_weights = " << list(d.criterion_weights, [](double v) { return shortest(v); })
    << "\n";
  for (const Design::Stage& s : d.stages) {
    o << "\n[[stage]]\nretention = " << shortest(s.retention) << "\n";
    o << "weights = " << list(s.weights, [](double v) { return shortest(v); }) << "\n";
  }
  auto values = [&](const std::vector<Uncertain>& v) {
    return list(v, [&](const Uncertain& u) { return value_text(u, d.sampling); });
  };
  for (const Design::Group& g : d.groups) {
    o << "\n[[group]]\nname = " << quoted(g.name) << "\n";
    // An uncertain proportion keeps its form; otherwise the plain number, so a computed base share
    // is written out explicitly.
    o << "proportion = "
      << (g.uncertain_proportion ? value_text(*g.uncertain_proportion, d.sampling)
                                 : shortest(g.proportion))
      << "\n";
    o << "criterion_d = " << values(g.criterion_d) << "\n";
    o << "predictor_d = " << values(g.predictor_d) << "\n";
  }
  o << "\n[correlations]\n";
  // Matrices go out as lower triangles, one row per line.
  o << "predictors = " << triangle(d.predictor_r, d.sampling) << "\n";
  o << "criteria = " << triangle(d.criterion_r, d.sampling) << "\n";
  o << "validities = [";
  for (std::size_t c = 0; c < d.validities.size(); ++c)
    o << (c > 0 ? ",\n  " : "\n  ") << values(d.validities[c]);
  o << "\n]\n";
  // Costs are written as a table keyed by quoted predictor names, which for_names reads back by
  // name.
  if (!d.costs.empty()) {
    o << "\n[costs]\n";
    for (std::size_t j = 0; j < d.predictors.size(); ++j)
      o << quoted(d.predictors[j]) << " = " << shortest(d.costs[j]) << "\n";
  }
  if (d.utility)
    o << "\n[utility]\napplicants = " << shortest(d.utility->applicants)
      << "\nsdy = " << shortest(d.utility->sdy) << "\n";
  // Every pool field is written, those left at their defaults included, with composition and rule
  // by name through the same lists the reader uses.
  if (d.pool)
    o << "\n[pool]\napplicants = " << d.pool->applicants << "\ncomposition = \""
      << kCompositionNames[static_cast<std::size_t>(d.pool->composition)] << "\"\nrule = \""
      << kRuleNames[static_cast<std::size_t>(d.pool->rule)]
      << "\"\nalpha = " << shortest(d.pool->alpha) << "\nrounds = " << d.pool->rounds << "\n";
  return o.str();
}

// Converts any TOML text to JSON through toml++'s formatter; toml::parse throws on invalid text,
// and the exception leaves this function.
std::string toml_as_json(std::string_view text) {
  std::ostringstream out;
  out << toml::json_formatter{toml::parse(text)};
  return out.str();
}

}  // namespace selquant
