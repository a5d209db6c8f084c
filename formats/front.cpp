/*
 * Builds the table of a Pareto front and of its calibration, names their columns from the
 * objectives and the design, writes a table as aligned text or as CSV, and composes the messages a
 * search leaves when constraints go unmet or points are left out. front_table and
 * calibration_table fill a Table whose columns each hold numbers or, where is_text is set,
 * strings. write_front and write_front_csv read every column at each row index, so each column
 * must hold one entry per point. front_table relies on objective_column and measure_column giving
 * the same name for the same measure, so that it can skip columns already shown.
 */
#include "formats/front.hpp"

#include <algorithm>
#include <cstdio>

#include "formats/csv.hpp"
#include "formats/pool.hpp"

namespace selquant {

std::string objective_column(const Objective& o, const Design& d) {
  // The statistic after '@' is kept: "quality@p5" with the quality measure gives "quality" +
  // "@p5".
  const std::size_t at = o.name.find('@');
  return measure_column(o, d) + (at == std::string::npos ? "" : o.name.substr(at));
}

std::string measure_column(const Objective& o, const Design& d) {
  switch (o.measure) {
    case Objective::Measure::quality:
      return "quality";
    case Objective::Measure::cost:
      return "cost";
    case Objective::Measure::utility:
      return "utility";
    case Objective::Measure::flagged: {
      // The name as written, its group's colon an underscore.
      std::string name = o.name.substr(0, o.name.find('@'));
      std::replace(name.begin(), name.end(), ':', '_');
      return name;
    }
    default:
      // o.group counts from 1 into d.groups.
      return "ai_" + d.groups[static_cast<std::size_t>(o.group - 1)].name;
  }
}

// Stages are joined by '|' and predictors within a stage by '+', and a stage with none shows "-".
// Predictor indices count from 1, so {{1,2},{}} with predictors CA and B gives "CA+B|-".
std::string structure_text(const Structure& s, const Design& d) {
  std::string text;
  for (std::size_t g = 0; g < s.size(); ++g) {
    text += g > 0 ? "|" : "";
    for (std::size_t j = 0; j < s[g].size(); ++j)
      text += (j > 0 ? "+" : "") + d.predictors[static_cast<std::size_t>(s[g][j] - 1)];
    if (s[g].empty()) text += "-";
  }
  return text;
}

std::string unmet_message(const Front& front) {
  // Empty when the front met every constraint; each reached value is printed with four decimals.
  if (!front.unmet) return {};
  auto value = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return std::string(buf);
  };
  std::string m = "no design meets the constraints; the nearest is '" + front.unmet->first +
                  "', where the nearest design reaches " + value(front.unmet->second);
  for (std::size_t i = 0; i < front.unmet_also.size(); ++i)
    m += (i == 0 ? "; it also misses '" : ", '") + front.unmet_also[i].first + "' with " +
         value(front.unmet_also[i].second);
  return m;
}

std::string left_out_message(const Design& d, const Front& front) {
  // Empty when nothing was left out or the design has no pool; the wording follows whether one
  // point or several were dropped.
  if (front.left_out == 0 || !d.pool) return {};
  const std::string rule = std::string(rule_name(d.pool->rule)) + ", " +
                           std::string(composition_name(d.pool->composition));
  return std::to_string(front.left_out) + (front.left_out == 1 ? " point" : " points") +
         " the search found " + (front.left_out == 1 ? "misses" : "miss") +
         " a constraint on a flag chance by the pool's own rule (" + rule + ") and " +
         (front.left_out == 1 ? "is" : "are") + " left out" +
         (front.points.empty() ? ": no point is left" : "");
}

Table calibration_table(const Design& d, const ParetoPlan& plan, const Calibrated& c) {
  Table t;
  // Points are numbered from 1, as in front_table.
  t.columns.push_back(Column{"point", {}, {}, false});
  for (std::size_t i = 0; i < c.points.size(); ++i)
    t.columns.back().values.push_back(static_cast<double>(i + 1));
  for (std::size_t o = 0; o < plan.objectives.size(); ++o) {
    const std::string name = objective_column(plan.objectives[o], d);
    // Each objective gets five columns in this fixed order, each read through a pointer to a
    // member of CalibratedPoint and indexed by the objective's position o.
    for (auto [suffix, of] : {std::pair{"", &CalibratedPoint::population},
                              std::pair{"_calibrated", &CalibratedPoint::promised},
                              std::pair{"_delivered", &CalibratedPoint::delivered},
                              std::pair{"_delivered_p5", &CalibratedPoint::delivered_p5},
                              std::pair{"_delivered_p95", &CalibratedPoint::delivered_p95}}) {
      t.columns.push_back(Column{name + suffix, {}, {}, false});
      for (const CalibratedPoint& p : c.points)
        t.columns.back().values.push_back((p.*of)[o]);
    }
  }
  return t;
}

std::string calibration_heading(const ParetoPlan& plan) {
  return "Calibrated on samples of " + std::to_string(plan.calibration->applicants) +
         " applicants, " + std::to_string(plan.calibration->replications) +
         " replications: what each point of the lattice promised and delivers";
}

Table front_table(const Design& d, const ParetoPlan& plan, const Front& front) {
  Table t;
  // The returned reference lasts only until the next call, since push_back may move the vector;
  // every use below fills its column before adding another.
  auto column = [&t](std::string name) -> Column& {
    t.columns.push_back(Column{std::move(name), {}, {}, false});
    return t.columns.back();
  };
  Column& point = column("point");
  for (std::size_t i = 0; i < front.points.size(); ++i)
    point.values.push_back(static_cast<double>(i + 1));
  // A structure column appears only where several structures are searched; p.structure indexes
  // plan.structures.
  if (!plan.structures.empty()) {
    Column& c = column("structure");
    c.is_text = true;
    for (const FrontPoint& p : front.points)
      c.text.push_back(structure_text(plan.structures[static_cast<std::size_t>(p.structure)], d));
  }
  for (std::size_t o = 0; o < plan.objectives.size(); ++o) {
    Column& c = column(objective_column(plan.objectives[o], d));
    for (const FrontPoint& p : front.points)
      c.values.push_back(p.objectives[o]);
  }
  // The bands of every measure shown (an objective's, a constraint's), named
  // by the measure: quality_p5 is the 5th percentile of the quality over the
  // draws, also where the objective is a statistic (quality@p5).
  for (std::size_t b = 0; b < front.banded.size(); ++b) {
    // Bands take the measure's name without its statistic, so quality@p5 still gets quality_mean,
    // quality_p5 and quality_p95.
    const std::string name = measure_column(front.banded[b], d);
    for (auto [suffix, of] :
         {std::pair{"_mean", &FrontPoint::mean}, std::pair{"_p5", &FrontPoint::p5},
          std::pair{"_p95", &FrontPoint::p95}}) {
      Column& c = column(name + suffix);
      for (const FrontPoint& p : front.points)
        c.values.push_back((p.*of)[b]);
    }
  }
  // Whether a column of that name is there.
  auto shown = [&](const std::string& name) {
    // It sees only the columns added so far, so the order of the blocks below decides which one of
    // two columns with the same name is kept.
    return std::any_of(t.columns.begin(), t.columns.end(),
                       [&](const Column& col) { return col.name == name; });
  };
  // The measures of the constraints that no column shows yet.
  for (std::size_t c = 0; c < plan.constraints.size(); ++c) {
    // A constraint whose measure an objective or an earlier constraint already shows adds no
    // column; p.constrained is indexed by the constraint's position c.
    const std::string name = objective_column(plan.constraints[c].measure, d);
    if (shown(name)) continue;
    Column& col = column(name);
    for (const FrontPoint& p : front.points)
      col.values.push_back(p.constrained[c]);
  }
  // One column per stage (r1, r2, ...) and only when the search varies retention, since otherwise
  // the rates are fixed by the design.
  if (plan.searches_retention())
    for (std::size_t s = 0; s < d.stages.size(); ++s) {
      Column& c = column("r" + std::to_string(s + 1));
      for (const FrontPoint& p : front.points)
        c.values.push_back(p.retention[s]);
    }
  // The cost and utility of every point, where the design has them and no
  // column shows them yet.
  if (!d.costs.empty() && !shown("cost")) {
    Column& c = column("cost");
    for (const FrontPoint& p : front.points)
      c.values.push_back(p.cost);
  }
  if (d.utility && !shown("utility")) {
    Column& c = column("utility");
    for (const FrontPoint& p : front.points)
      c.values.push_back(p.utility);
  }
  // Every stage and predictor pair gets a column, so a design with 2 stages and 3 predictors adds
  // 6.
  for (std::size_t s = 0; s < d.stages.size(); ++s)
    for (std::size_t j = 0; j < d.predictors.size(); ++j) {
      Column& c = column("w" + std::to_string(s + 1) + "_" + d.predictors[j]);
      for (const FrontPoint& p : front.points)
        c.values.push_back(p.weights[s][j]);
    }
  return t;
}

void write_front(std::ostream& out, const Table& table) {
  // Each column as wide as its name and its widest value, at least ten
  // characters; four decimals; text to the left.
  std::vector<std::size_t> width;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    // Width starts at the larger of 10 and the name's length and grows to the widest formatted
    // value: 12345.6789 printed as "12345.6789" is 10 characters and keeps width 10.
    std::size_t w = std::max<std::size_t>(10, table.columns[c].name.size());
    for (const std::string& v : table.columns[c].text)
      w = std::max(w, v.size());
    for (double v : table.columns[c].values) {
      char buf[64];
      w = std::max<std::size_t>(
          w, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, c == 0 ? "%.0f" : "%.4f", v)));
    }
    width.push_back(w);
  }
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const Column& col = table.columns[c];
    // Width is never below the name's length, so the padding cannot underflow; text names are
    // padded on the right, number names on the left.
    const std::string pad(width[c] - col.name.size(), ' ');
    out << (c > 0 ? " " : "") << (col.is_text ? col.name + pad : pad + col.name);
  }
  out << '\n';
  for (std::size_t r = 0; r < table.rows(); ++r) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (table.columns[c].is_text) {
        const std::string& v = table.columns[c].text[r];
        // Text values are left-aligned; width covers the longest one, so this padding is never
        // negative.
        out << (c > 0 ? " " : "") << v << std::string(width[c] - v.size(), ' ');
        continue;
      }
      char buf[64];
      const double v = table.columns[c].values[r];
      // The '*' takes the column's width, right-aligning each number with its heading.
      std::snprintf(buf, sizeof buf, c == 0 ? "%*.0f" : "%*.4f", static_cast<int>(width[c]), v);
      out << (c > 0 ? " " : "") << buf;
    }
    out << '\n';
  }
}

void write_front_csv(std::ostream& out, const Table& table) {
  // Names are written unquoted, while text cells go through csv::text and numbers through
  // csv::number.
  for (std::size_t c = 0; c < table.columns.size(); ++c)
    out << (c > 0 ? "," : "") << table.columns[c].name;
  out << '\n';
  for (std::size_t r = 0; r < table.rows(); ++r) {
    for (std::size_t c = 0; c < table.columns.size(); ++c)
      out << (c > 0 ? "," : "")
          << (table.columns[c].is_text ? csv::text(table.columns[c].text[r])
                                       : csv::number(table.columns[c].values[r]));
    out << '\n';
  }
}

}  // namespace selquant
