// The engine in the browser: a design file's text in, the program's report
// and files out (their text exactly as the program writes them), over the same
// engine and the same run as the program. The files are written to the
// module's own in-memory folder and read back; what the program says on
// standard error goes to the module's printErr; progress goes to a JavaScript
// function.
#include <emscripten/bind.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/run.hpp"
#include "engine/design.hpp"
#include "engine/search/pareto.hpp"
#include "formats/design_file.hpp"
#include "textio/outfile.hpp"

namespace {

namespace em = emscripten;

// What the pages say made them.
constexpr const char* kMadeBy = "selquant.html";
// The name the editor's design goes by in messages, which locate an error in
// it by line and column.
constexpr const char* kDesignName = "design.toml";

// The files a run or a search may write, by the name the app offers them
// under, and the option of the program that writes each; those of every
// sample only when asked (as the program's), being large.
struct File {
  const char* name;
  selquant::Output selquant::RunOptions::*output;
  const char* label;
  bool per_sample = false;
};
constexpr std::array<File, 6> kRunFiles = {{
    {"results.csv", &selquant::RunOptions::csv, "the CSV file 'results.csv'", true},
    {"inputs.csv", &selquant::RunOptions::inputs_csv, "the CSV file 'inputs.csv'", true},
    {"summary.csv", &selquant::RunOptions::summary_csv, "the CSV file 'summary.csv'"},
    {"pool.csv", &selquant::RunOptions::pool_csv, "the CSV file 'pool.csv'"},
    {"figure.svg", &selquant::RunOptions::plot, "the figure 'figure.svg'"},
    {"page.html", &selquant::RunOptions::html, "the page 'page.html'"},
}};
constexpr std::array<File, 4> kSearchFiles = {{
    {"front.csv", &selquant::RunOptions::csv, "the CSV file 'front.csv'"},
    {"calibration.csv", &selquant::RunOptions::calibration_csv, "the CSV file 'calibration.csv'"},
    {"front.svg", &selquant::RunOptions::plot, "the figure 'front.svg'"},
    {"page.html", &selquant::RunOptions::html, "the page 'page.html'"},
}};

// A text as a JavaScript string, decoded by the browser's own TextDecoder
// (many times faster on the megabytes of a long report than embind's copy).
em::val js_text(const std::string& text) {
  const em::val bytes(
      em::typed_memory_view(text.size(), reinterpret_cast<const unsigned char*>(text.data())));
  return em::val::global("TextDecoder").new_().call<em::val>("decode", bytes);
}

// The whole of a file the run wrote, size bytes.
std::string read_file(const std::string& path, std::size_t size) {
  std::string text(size, '\0');
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    text.resize(std::fread(text.data(), 1, size, f));
    std::fclose(f);
  }
  return text;
}

// Runs the program as `selquant --design design.toml` with an option for
// each file would (program: the run or the search), in the module's folder:
// {status, report, files: {name: text}}, with the files it wrote (those per
// sample where per_sample). Messages go to printErr.
template <std::size_t N, typename Program>
em::val run_program(const std::array<File, N>& files, bool per_sample, double epoch, em::val watch,
                    Program program) {
  ::umask(022);  // the module's starts at 0777, which leaves files unreadable
  const std::string folder = "/selquant";
  ::mkdir(folder.c_str(), 0755);
  selquant::RunOptions options;
  options.epoch = static_cast<std::int64_t>(epoch);
  options.command = kMadeBy;
  if (!watch.isUndefined()) options.watch = [&watch](int done, int total) { watch(done, total); };
  std::array<std::unique_ptr<textio::OutputFile>, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    const std::string path = folder + "/" + files[i].name;
    std::remove(path.c_str());  // no earlier run's file taken for this one's
    if (files[i].per_sample && !per_sample) continue;
    out[i] = std::make_unique<textio::OutputFile>(path);
    options.*files[i].output = {out[i].get(), files[i].label};
  }
  std::ostringstream report;
  const int status = program(report, options);
  em::val written = em::val::object();
  for (std::size_t i = 0; i < N; ++i) {
    const std::string path = folder + "/" + files[i].name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0)
      written.set(files[i].name, js_text(read_file(path, static_cast<std::size_t>(st.st_size))));
  }
  em::val result = em::val::object();
  result.set("status", status);
  result.set("report", js_text(report.str()));
  result.set("files", written);
  return result;
}

em::val failure(const std::string& message) {
  em::val out = em::val::object();
  out.set("status", 2);
  out.set("error", message);
  return out;
}

// The program on the text in the editor: a design file (or a deck), run with
// the clock reading epoch; watch(done, total) is told the passes done;
// per_sample: with the results and inputs of every sample as CSV.
em::val evaluate(const std::string& text, double epoch, em::val watch, bool per_sample) {
  if (!selquant::is_design_text(text))
    return run_program(kRunFiles, per_sample, epoch, watch,
                       [&](std::ostream& out, selquant::RunOptions& o) {
                         std::istringstream deck(text);
                         o.named = false;
                         return selquant::run(deck, out, o);
                       });
  selquant::Design d;
  if (const std::string bad = selquant::read_design(text, kDesignName, d); !bad.empty())
    return failure(bad);
  return run_program(
      kRunFiles, per_sample, epoch, watch,
      [&](std::ostream& out, selquant::RunOptions& o) { return selquant::run_design(d, out, o); });
}

// The front of the design file's [pareto] table, as `--pareto` searches it.
em::val pareto(const std::string& text, double epoch) {
  selquant::Design d;
  if (const std::string bad = selquant::read_design(text, kDesignName, d); !bad.empty())
    return failure(bad);
  selquant::ParetoPlan plan;
  if (const std::string bad = selquant::read_pareto(text, kDesignName, d, plan); !bad.empty())
    return failure(bad);
  return run_program(kSearchFiles, false, epoch, em::val::undefined(),
                     [&](std::ostream& out, selquant::RunOptions& o) {
                       o.kernel = mvn::Kernel::fast;  // as the program searches unless asked
                       return selquant::run_pareto(d, plan, out, o);
                     });
}

// The design in the editor as the form shows it: {design, text} as JSON, the
// design as the program writes it back (every value in one form: arrays, the
// strict lower triangles of the correlations) and the text itself (for what
// the design does not hold: its [pareto] table); or {error}.
em::val fields(const std::string& text) {
  selquant::Design d;
  em::val out = em::val::object();
  if (selquant::is_design_text(text)) {
    if (const std::string bad = selquant::read_design(text, kDesignName, d); !bad.empty())
      return failure(bad);
    out.set("text", selquant::toml_as_json(text));
  } else {  // a deck: the design it holds (its refusal said on printErr)
    std::istringstream deck(text);
    std::vector<std::string> findings;
    const std::optional<selquant::Design> read = selquant::read_deck_design(deck, true, findings);
    if (!read) return failure("the deck cannot be read: run it to see why");
    d = *read;
    out.set("text", std::string("{}"));
  }
  out.set("design", selquant::toml_as_json(selquant::write_design(d)));
  return out;
}

std::string version() {
  return SELQUANT_VERSION;
}

}  // namespace

EMSCRIPTEN_BINDINGS(selquant) {
  em::function("evaluate", &evaluate);
  em::function("pareto", &pareto);
  em::function("fields", &fields);
  em::function("version", &version);
}
