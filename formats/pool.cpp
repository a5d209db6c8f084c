/*
 * Turns a pool round's result into rows of text fields, then writes those rows in three forms: a
 * column table for R and Python, a CSV, and a fixed-width readable table. pool_fields is the one
 * place each row's values come from, so all three forms agree. Its field order must match
 * kPoolColumns, because pool_table and write_pool_csv pair field i with column i.
 */
#include "formats/pool.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "formats/csv.hpp"

namespace selquant {

// Any rule other than top_down is named cutoffs; the CSV's rule column and the readable table's
// heading both use these names.
std::string_view rule_name(PoolPlan::Rule rule) {
  return rule == PoolPlan::Rule::top_down ? "top-down" : "cutoffs";
}

std::string_view composition_name(PoolPlan::Composition composition) {
  return composition == PoolPlan::Composition::random ? "random" : "fixed";
}

std::vector<std::string> pool_fields(const PoolResult& r, const PoolRow& row,
                                     const std::vector<std::string>& groups) {
  // Group 0 is the row for any group, and it shows as "any" in both the group and the name
  // columns.
  const std::string group = row.group == 0 ? "any" : std::to_string(row.group);
  // Group g takes groups[g - 1]; a number past the given names falls back to group_N, so group 3
  // with two names gives "group_3".
  const std::string name = row.group == 0 ? "any"
                           : static_cast<std::size_t>(row.group) <= groups.size()
                               ? groups[static_cast<std::size_t>(row.group - 1)]
                               : "group_" + group;
  using csv::number;
  // Passing percentiles are written as integers and the other numbers through csv::number; the
  // plan's applicants, rule and composition repeat on every row.
  return {std::to_string(row.stage),
          group,
          name,
          number(row.passing_mean),
          std::to_string(row.passing_p5),
          std::to_string(row.passing_p50),
          std::to_string(row.passing_p95),
          number(row.none),
          number(row.four_fifths),
          number(row.z),
          number(row.fisher),
          number(row.none_se),
          number(row.four_fifths_se),
          number(row.z_se),
          number(row.fisher_se),
          number(row.hires_quality_mean),
          number(row.hires_quality_p5),
          number(row.hires_quality_p95),
          std::to_string(r.plan.applicants),
          std::string(rule_name(r.plan.rule)),
          std::string(composition_name(r.plan.composition))};
}

Table pool_table(const PoolResult& r, const std::vector<std::string>& groups) {
  Table t;
  // There is one column per name in kPoolColumns; the four text columns keep strings and all the
  // others keep numbers.
  for (std::string_view name : kPoolColumns) {
    Column c;
    c.name = std::string(name);
    c.is_text = name == "group" || name == "name" || name == "rule" || name == "composition";
    t.columns.push_back(std::move(c));
  }
  for (const PoolRow& row : r.rows) {
    const std::vector<std::string> f = pool_fields(r, row, groups);
    // Field i fills column i, so this relies on pool_fields returning exactly the count and order
    // of kPoolColumns.
    for (std::size_t i = 0; i < f.size(); ++i) {
      Column& c = t.columns[i];
      if (c.is_text)
        c.text.push_back(f[i]);
      else
        c.values.push_back(f[i] == "NaN" ? std::numeric_limits<double>::quiet_NaN()
                                         : std::strtod(f[i].c_str(), nullptr));
    }
  }
  return t;
}

void write_pool_csv(std::ostream& out, const PoolResult& r,
                    const std::vector<std::string>& groups) {
  for (std::size_t i = 0; i < kPoolColumns.size(); ++i)
    out << (i > 0 ? "," : "") << kPoolColumns[i];
  out << '\n';
  for (const PoolRow& row : r.rows) {
    const std::vector<std::string> f = pool_fields(r, row, groups);
    for (std::size_t i = 0; i < f.size(); ++i)
      out << (i > 0 ? "," : "") << (i == 2 ? csv::text(f[i]) : f[i]);
    out << '\n';
  }
}

namespace {

// A chance as the table shows it, marked where it was simulated.
std::string chance(double p, double se) {
  // The chance takes 7 columns with 3 decimals, followed by a space for an exact chance (NaN
  // error) or a * for a simulated one, so the columns line up either way.
  char b[32];
  std::snprintf(b, sizeof b, "%7.3f%s", p, std::isnan(se) ? " " : "*");
  return b;
}

}  // namespace

void write_pool_table(std::ostream& out, const PoolResult& r,
                      const std::vector<std::string>& groups) {
  const PoolPlan& p = r.plan;
  char b[256];
  out << "\n A round of " << p.applicants << " applicants (composition "
      << composition_name(p.composition) << ", rule " << rule_name(p.rule) << ", tests at alpha "
      << csv::number(p.alpha) << ")";
  // This is noted only when the round's inputs came from more than one sample.
  if (r.passes > 1) out << ", its inputs those of " << r.passes << " samples";
  out << "\n\n Stage Group              Passing: mean    p5   p50   p95    None  Four-fifths"
         "       Z   Fisher   Hires' quality: mean     p5    p95\n";
  // This holds the largest standard error of any simulated chance over all rows, for the closing
  // footnote.
  double most_se = 0;
  for (const PoolRow& row : r.rows) {
    const std::vector<std::string> f = pool_fields(r, row, groups);
    // Names are cut to 18 characters to fit the %-18s column.
    const std::string name = f[2].substr(0, 18);
    // The row whose group number equals the count of groups is the base group; its three test
    // columns are replaced by a note.
    const bool base = row.group == r.groups;
    std::snprintf(b, sizeof b, " %5d %-18s %13.1f %5d %5d %5d %s", row.stage, name.c_str(),
                  row.passing_mean, row.passing_p5, row.passing_p50, row.passing_p95,
                  chance(row.none, row.none_se).c_str());
    out << b;
    if (base) {
      out << "       (base group)        ";
    } else {
      out << "    " << chance(row.four_fifths, row.four_fifths_se) << " " << chance(row.z, row.z_se)
          << " " << chance(row.fisher, row.fisher_se);
    }
    for (double se : {row.none_se, row.four_fifths_se, row.z_se, row.fisher_se})
      if (!std::isnan(se)) most_se = std::max(most_se, se);
    std::snprintf(b, sizeof b, " %20.3f %6.3f %6.3f\n", row.hires_quality_mean,
                  row.hires_quality_p5, row.hires_quality_p95);
    out << b;
  }
  out << "\n Passing: the number of the group passing the stage (cumulatively); None: the\n"
         " chance that none of it passes; Four-fifths, Z, Fisher: the chance that the\n"
         " round flags the group (any: some group); Hires' quality over "
      << r.rounds << " simulated rounds.\n";
  // The asterisk footnote appears only when some standard error is positive, so a round with only
  // exact chances prints none.
  if (most_se > 0) {
    std::snprintf(b, sizeof b, "%.4f", most_se);
    out << " * simulated over " << r.rounds << " rounds: standard error at most " << b << ".\n";
  }
}

}  // namespace selquant
