/*
 * Writes a run's tables as CSV text. number() and text() format single fields, while write_header
 * and write_row join fields with commas and end each line. The results, inputs and summary writers
 * take their columns and rows from the engine's table functions, so the CSV files and the
 * in-memory tables share one layout. Group names, where given, go in a last field.
 */
#include "formats/csv.hpp"

#include <cmath>
#include <cstdio>
#include <span>
#include <sstream>
#include <string_view>

#include "engine/tables.hpp"
#include "textio/shortest.hpp"

namespace selquant::csv {
namespace {

// Names are written as they are, without quoting.
template <class Names>
void write_header(std::ostream& out, const Names& columns) {
  bool first = true;
  for (const auto& name : columns) {
    out << (first ? "" : ",") << name;
    first = false;
  }
  out << '\n';
}

template <class Row>
void write_row(std::ostream& out, const Row& row) {
  bool first = true;
  for (double v : row) {
    out << (first ? "" : ",") << number(v);
    first = false;
  }
  out << '\n';
}

}  // namespace

std::string number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  return textio::shortest(v);
}

// Text without a comma, quote or line end is returned unchanged. For example, a"b,c becomes
// "a""b,c".
std::string text(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string quoted = "\"";
  for (char c : v)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void write_results_header(std::ostream& out, double applicants, bool named) {
  std::vector<std::string_view> columns(result_columns(applicants).begin(),
                                        result_columns(applicants).end());
  if (named) columns.push_back(kGroupNameColumn);
  write_header(out, columns);
}

void write_results(std::ostream& out, int k, const Model& m, double applicants,
                   const std::vector<std::string>& groups) {
  const std::size_t columns = result_columns(applicants).size();
  // result_rows always fills every result column. The span keeps only the first columns, which
  // drops count when there are no applicants.
  for (const ResultRow& row : result_rows(k, m, applicants)) {
    std::ostringstream line;
    write_row(line, std::span(row.data(), columns));
    std::string text = std::move(line).str();
    if (!groups.empty()) {
      // row[2] is the group, numbered from 1. Its name replaces the line end that write_row wrote,
      // and the line end is then added back.
      text.pop_back();  // the line end
      text += ',' + csv::text(groups[static_cast<std::size_t>(row[2]) - 1]) + '\n';
    }
    out << text;
  }
}

void write_inputs_header(std::ostream& out, const Model& m) {
  write_header(out, input_columns(m));
}

void write_inputs(std::ostream& out, int k, bool valid, const Model& m) {
  write_row(out, input_row(k, valid, m));
}

void write_summary(std::ostream& out, const Model& m, const Summary& summary,
                   const std::vector<std::string>& groups) {
  std::vector<std::string_view> columns(kSummaryColumns.begin(), kSummaryColumns.end());
  if (!groups.empty()) columns.push_back(kGroupNameColumn);
  write_header(out, columns);
  // What does not apply to a row (the group of all selected, their AI) and
  // what there is none of (a group's quality where none passed) is empty.
  auto field = [](double v) { return std::isnan(v) ? std::string() : number(v); };
  // Rows of all selected (group 0) get an empty group field and an empty name field. This keeps
  // every line the same width.
  for (const SummaryRow& r : summary_rows(m, summary))
    out << r.stage << ',' << (r.group > 0 ? std::to_string(r.group) : "") << ',' << r.statistic
        << ',' << field(r.quality) << ',' << field(r.cum_ai) << ',' << field(r.stage_ai)
        << (groups.empty() ? ""
            : r.group > 0  ? "," + csv::text(groups[static_cast<std::size_t>(r.group - 1)])
                           : ",")
        << '\n';
}

}  // namespace selquant::csv
