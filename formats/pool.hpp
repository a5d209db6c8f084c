// The pool's table: as CSV (one row per stage and group, and per stage one
// for any group) and as a readable table after the report.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pool/round.hpp"
#include "engine/tables.hpp"

namespace selquant {

// The CSV's columns, in order: the one place that names them.
inline constexpr std::array<std::string_view, 21> kPoolColumns = {"stage",
                                                                  "group",
                                                                  "name",
                                                                  "passing_mean",
                                                                  "passing_p5",
                                                                  "passing_p50",
                                                                  "passing_p95",
                                                                  "none",
                                                                  "four_fifths",
                                                                  "z",
                                                                  "fisher",
                                                                  "none_se",
                                                                  "four_fifths_se",
                                                                  "z_se",
                                                                  "fisher_se",
                                                                  "hires_quality_mean",
                                                                  "hires_quality_p5",
                                                                  "hires_quality_p95",
                                                                  "applicants",
                                                                  "rule",
                                                                  "composition"};

// The row's values by column (numbers in their shortest decimal, an exact
// chance's standard error NaN); groups names the design's groups.
std::vector<std::string> pool_fields(const PoolResult& r, const PoolRow& row,
                                     const std::vector<std::string>& groups);
void write_pool_csv(std::ostream& out, const PoolResult& r, const std::vector<std::string>& groups);
void write_pool_table(std::ostream& out, const PoolResult& r,
                      const std::vector<std::string>& groups);

// The same as a table of columns (numbers, or text for group, name, rule and
// composition), for R and Python.
Table pool_table(const PoolResult& r, const std::vector<std::string>& groups);

std::string_view rule_name(PoolPlan::Rule rule);
std::string_view composition_name(PoolPlan::Composition composition);

}  // namespace selquant
