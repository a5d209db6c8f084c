// The engine in the browser: a design file's text in, the run's or the
// search's files out (their text exactly as the program writes them), one
// function each, over the same engine as the program. Errors come back as the
// program words them, in the result's `error`; progress goes to a JavaScript
// function, which may stop the run.
#include <emscripten/bind.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/design.hpp"
#include "engine/search/pareto.hpp"
#include "engine/study.hpp"
#include "formats/csv.hpp"
#include "formats/design_file.hpp"
#include "formats/front.hpp"
#include "formats/page.hpp"

namespace {

namespace em = emscripten;

// What the pages say made them.
constexpr const char* kMadeBy = "selquant.html";
// The name the editor's design goes by in messages, which locate an error in
// it by line and column.
constexpr const char* kDesignName = "design.toml";

em::val failure(const std::string& message) {
  em::val out = em::val::object();
  out.set("error", message);
  return out;
}

// A run of the design file's text with the clock reading epoch: its summary
// CSV and its page; progress(done, total) is called now and then and stops the
// run where it returns false.
em::val evaluate(const std::string& text, double epoch, em::val progress) {
  selquant::Design d;
  if (const std::string bad = selquant::read_design(text, kDesignName, d); !bad.empty())
    return failure(bad);
  selquant::StudyOptions o;
  o.threads = 1;
  o.epoch = static_cast<std::int64_t>(epoch);
  std::string summary, page;
  const selquant::Finish finish = [&](const selquant::Problem& p, const selquant::Model& m,
                                      const selquant::Evaluation& ev,
                                      const selquant::PoolResult* pool) {
    std::vector<std::string> groups;  // a design file names its groups
    for (const selquant::Design::Group& g : d.groups)
      groups.push_back(g.name);
    std::ostringstream csv;
    selquant::csv::write_summary(csv, m, ev.summary, groups);
    summary = csv.str();
    page = selquant::run_data(d, p, m, ev, o.epoch, pool);
  };
  const selquant::Watch watch = [&progress](int done, int total) {
    return progress.isUndefined() || progress(done, total).as<bool>();
  };
  try {
    const selquant::Study s = selquant::study(d, o, watch, finish);
    em::val out = em::val::object();
    out.set("complete", s.complete);
    out.set("summary", summary);
    out.set("page", page.empty() ? page : selquant::page(selquant::PageKind::run, page, kMadeBy));
    return out;
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

// The front of the design file's [pareto] table: its CSV and its page.
em::val pareto(const std::string& text, double epoch) {
  selquant::Design d;
  if (const std::string bad = selquant::read_design(text, kDesignName, d); !bad.empty())
    return failure(bad);
  selquant::ParetoPlan plan;
  if (const std::string bad = selquant::read_pareto(text, kDesignName, d, plan); !bad.empty())
    return failure(bad);
  selquant::SearchOptions o;
  o.threads = 1;
  o.epoch = static_cast<std::int64_t>(epoch);
  try {
    const selquant::Front front = selquant::pareto(d, plan, o);
    std::ostringstream csv;
    selquant::write_front_csv(csv, selquant::front_table(d, plan, front));
    em::val out = em::val::object();
    out.set("front", csv.str());
    out.set("page",
            selquant::page(selquant::PageKind::front,
                           selquant::front_data(d, plan, front, o.kernel, o.epoch), kMadeBy));
    return out;
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

std::string version() {
  return SELQUANT_VERSION;
}

}  // namespace

EMSCRIPTEN_BINDINGS(selquant) {
  em::function("evaluate", &evaluate);
  em::function("pareto", &pareto);
  em::function("version", &version);
}
