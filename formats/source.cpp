/*
 * Loads a design from text that is either a design or a deck, telling the two apart with
 * is_design_text. A deck is checked into a Problem and a Model, and design_of then converts it.
 * Both functions return an empty string on success and the error otherwise, and they refill
 * findings.
 */
#include "formats/source.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "formats/deck.hpp"
#include "formats/design_file.hpp"
#include "formats/findings.hpp"

namespace selquant {

std::string design_from_text(std::string_view text, const std::string& file, Design& d,
                             std::vector<std::string>& findings) {
  // Findings are cleared first, so those from earlier calls never carry over.
  findings.clear();
  if (is_design_text(text)) {
    if (std::string bad = read_design(text, file, d); !bad.empty()) return bad;
    findings = design_findings(d);
    return {};
  }
  auto p = std::make_unique<Problem>();
  auto m = std::make_unique<Model>();
  std::istringstream in{std::string(text)};
  if (const std::string bad = check_deck(in, *p, *m, true, findings); !bad.empty())
    return file + ": " + bad;
  d = design_of(*p, *m);
  return {};
}

std::string design_from_file(const std::string& path, Design& d,
                             std::vector<std::string>& findings) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // This fails when the file could not be opened or the read hit a stream error, and it quotes
  // errno's message.
  if (!in || in.bad()) return "cannot read '" + path + "': " + std::strerror(errno);
  return design_from_text(text.str(), path, d, findings);
}

}  // namespace selquant
