// A Pareto front as the user sees it: a table (the one place naming its
// columns), its text on standard output and its CSV file. The figure is in
// figure.hpp.
#pragma once

#include <ostream>
#include <string>

#include "engine/search/calibration.hpp"
#include "engine/search/pareto.hpp"
#include "engine/tables.hpp"

namespace selquant {

// point, the structure where several are searched ("CA+B|SI": the
// predictors entering at each stage, "-" for none), the objectives (quality, ai_GROUP), for a
// design with uncertain inputs their bands (quality_mean, quality_p5, quality_p95, ...), then the
// weight of every stage S and predictor P (wS_P, 0 where not free).
Table front_table(const Design& d, const ParetoPlan& plan, const Front& front);
// What the fronts of calibration samples promise and deliver, per point of
// the lattice: point, then per objective its value on the population's front
// (quality), the mean the sample fronts promised (quality_calibrated), and
// what they deliver on the design's inputs: mean, 5th and 95th percentile
// (quality_delivered, quality_delivered_p5, quality_delivered_p95).
Table calibration_table(const Design& d, const ParetoPlan& plan, const Calibrated& c);
// The line above the calibration's table in the report.
std::string calibration_heading(const ParetoPlan& plan);

// A column's name for an objective: quality, ai_GROUP.
std::string objective_column(const Objective& o, const Design& d);
// The same without its statistic: "ai_minority".
std::string measure_column(const Objective& o, const Design& d);

// Where no design meets the constraints, what the search says: "no design
// meets the constraints; the nearest is 'C', where the nearest design reaches
// V", and the other constraints that design misses ("; it also misses 'C2'
// with V2"); empty where designs meet them.
std::string unmet_message(const Front& front);
// Where points that miss a constraint on a flag chance by the pool's own rule
// were left out: how many, and by which rule.
std::string left_out_message(const Design& d, const Front& front);

// A structure as its column shows it.
std::string structure_text(const Structure& s, const Design& d);

// The table as aligned text, a heading line and a row per point.
void write_front(std::ostream& out, const Table& table);
// The table as CSV.
void write_front_csv(std::ostream& out, const Table& table);

}  // namespace selquant
