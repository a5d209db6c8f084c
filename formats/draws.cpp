/*
 * Turns a comma-separated text of draws into named columns of numbers and turns its errors into
 * messages. read_draws takes the first non-blank line as the column names. Each later non-blank
 * line must have exactly as many fields, and each field must read whole as a number.
 * draws_error_text and given_table put a row and column in front of a DrawsError's text, for a
 * file and for values built elsewhere.
 */
#include "formats/draws.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "textio/charconv.hpp"

namespace selquant {
namespace {

// The fields of one line, split at commas; a field in double quotes is taken
// without them.
std::vector<std::string_view> fields(std::string_view line) {
  // Every comma starts a new field. A line without commas gives one field, and "a, \"b\" ,2" gives
  // a, b and 2.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    // When no comma is left, the length npos takes the rest of the line.
    std::string_view f =
        line.substr(start, comma == std::string_view::npos ? comma : comma - start);
    while (!f.empty() && (f.front() == ' ' || f.front() == '\t'))
      f.remove_prefix(1);
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t'))
      f.remove_suffix(1);
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
    out.push_back(f);
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

GivenDraws read_draws(std::string_view text) {
  GivenDraws draws;
  std::size_t row = 0;  // 0: the names
  std::size_t at = 0;
  if (text.starts_with("\xEF\xBB\xBF")) at = 3;  // a byte-order mark
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // After the last line, at can be one past the end. That is why the slice for the row count
    // clamps it.
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A blank line before the names is an error. After them, blank lines are skipped and do not
    // advance row.
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      if (row == 0) throw DrawsError(0, "", "the first line must name the columns");
      continue;  // blank lines (at the end, say)
    }
    const std::vector<std::string_view> f = fields(line);
    if (row == 0) {
      // Room for every row: at most the lines left.
      const std::string_view rest = text.substr(std::min(at, text.size()));
      // Each newline left gives at most one more row. Blank lines only make the reservation larger
      // than needed.
      const auto rows = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
      for (std::size_t c = 0; c < f.size(); ++c) {
        const std::string_view name = f[c];
        // R's write.csv() writes the row names first, under no name.
        if (name.empty())
          throw DrawsError(0, "",
                           c == 0 && f.size() > 1
                               ? "the first column has no name: row names, as R's write.csv() "
                                 "writes them? Save the draws with row.names = FALSE"
                               : "a column has no name");
        draws.names.emplace_back(name);
        draws.columns.emplace_back().reserve(rows);
      }
      row = 1;
      continue;
    }
    if (f.size() != draws.names.size())
      throw DrawsError(row, "",
                       std::to_string(f.size()) + (f.size() == 1 ? " field" : " fields") +
                           " where the names are " + std::to_string(draws.names.size()));
    for (std::size_t c = 0; c < f.size(); ++c) {
      double v = 0;
      const char* first = f[c].data();
      const char* last = first + f[c].size();
      if (first != last && *first == '+') ++first;
      // The whole field must be read, so "1.5x" or an empty field is an error. The row in the
      // message counts only non-blank lines, with the names as row 0.
      if (f[c].empty() || textio::read_double(first, last, v) != last)
        throw DrawsError(row, draws.names[c], "'" + std::string(f[c]) + "' is not a number");
      draws.columns[c].push_back(v);
    }
    ++row;
  }
  // This is reached only when there is no line at all, such as an empty text or one holding just
  // the byte-order mark.
  if (row == 0) throw DrawsError(0, "", "the file is empty");
  return draws;
}

namespace {
std::string with_column(std::string where, const DrawsError& e) {
  if (!e.column.empty())
    where += (e.column.find(',') == std::string::npos ? ", column " : ", columns ") + e.column;
  return where + ": " + e.what();
}
}  // namespace

std::string draws_error_text(const std::string& file, const DrawsError& e) {
  return with_column("the draws file '" + file + "', line " + std::to_string(e.row + 1), e);
}

Given given_table(const Design& d, GivenDraws draws, int first) {
  try {
    // Errors from building Given are passed on as invalid_argument, labelled "draws" or "draws row
    // N" instead of a file line.
    return Given(d, std::move(draws), first);
  } catch (const DrawsError& e) {
    throw std::invalid_argument(
        with_column(e.row == 0 ? "draws" : "draws row " + std::to_string(e.row), e));
  }
}

}  // namespace selquant
