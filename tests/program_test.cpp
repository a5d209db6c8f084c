// End-to-end: the built program on decks, with the clock fixed, compared with
// whole expected reports.
//
// Expected reports under data/reference come from an independent reference
// model of the worked examples; those under data/e2e were recorded from this
// program (tools/record_expected.sh) after their key numbers were checked.
// Comparison rules: a line "@@ANY@@" matches any line; "@@PREFIX@@text" matches
// a line that starts with text; every other line must match, except that a
// number may differ by one unit in its last decimal and must end in the same
// column.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/scratch.hpp"

namespace {

// Root of the test data, fixed at build time by SELQUANT_TEST_DATA. Every deck, expected report
// and design path below is built from it, and the bundled examples are reached by climbing out of
// it with "../../examples".
const std::string kData = SELQUANT_TEST_DATA;

// What one run left behind. status is the raw waitpid status, to be read with WIFEXITED,
// WEXITSTATUS, WIFSIGNALED or WTERMSIG; out and err hold everything written to standard output and
// standard error.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Starts the program with the deck on standard input and the clock fixed (in
// the folder cwd, where one is given).
class Process {
 public:
  // Forks at once, so the program is already running when the constructor returns. The child takes
  // the deck file as standard input and the pipes as standard output and error, then starts the
  // binary with an environment of only the epoch setting and TZ=UTC, so nothing of the test's own
  // environment reaches it. A child that cannot open the deck, change folder or start the binary
  // ends with status 127, which the tests then see as a wrong exit status.
  explicit Process(const std::string& deck_path, const std::vector<std::string>& args = {},
                   const std::string& epoch_setting = "SOURCE_DATE_EPOCH=1772874303",
                   const std::string& cwd = "") {
    // Index 0 of each pipe is its read end, kept by the parent; index 1 is the write end, handed
    // to the child.
    int out[2];
    int err[2];
    // Without both pipes no run can be watched, so the whole test process stops here instead of
    // carrying on with unusable descriptors.
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      int in = open(deck_path.c_str(), O_RDONLY);
      // _exit, not exit, so the forked copy of the test process runs none of the test's exit
      // handlers and flushes none of its buffered output.
      if (in < 0 || (!cwd.empty() && chdir(cwd.c_str()) != 0)) _exit(127);
      // dup2 points descriptors 0, 1 and 2 at the deck and at the pipes' write ends; the program
      // then uses them as its ordinary standard streams.
      dup2(in, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // Only the parent reads, so the child drops the read ends.
      close(out[0]);
      close(err[0]);
      // execve takes non-const char pointers, so the setting is copied into a string whose buffer
      // the child may hand out as writable.
      std::string epoch = epoch_setting;
      char tz[] = "TZ=UTC";
      char* env[] = {epoch.data(), tz, nullptr};
      // argv[0] is the binary's own path, followed by the test's arguments and a terminating null
      // pointer.
      std::vector<char*> argv{const_cast<char*>(SELQUANT_BINARY)};
      for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      // execve returns only when the binary could not be started.
      execve(SELQUANT_BINARY, argv.data(), env);
      _exit(127);
    }
    // The parent must drop its copies of the write ends. While any writer stays open, read never
    // reports the end of the stream, and finish would wait forever after the child had exited.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  // Reads standard output until it holds the text (or ends).
  bool read_until(const std::string& text) {
    char buf[4096];
    // Appends to the same buffer that finish later goes on filling, so what is read here stays
    // part of the outcome. Returns false if standard output closes, because the program ended,
    // before the text appeared. The whole buffer is searched after each read, so text split across
    // two reads is still found.
    while (run_.out.find(text) == std::string::npos) {
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      run_.out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Sends sig to the child; used to interrupt a run that read_until has shown to be under way.
  void signal(int sig) { kill(pid_, sig); }
  // Drains standard output to its end, then standard error to its end, and only then waits for the
  // child, so the status is collected after all the output. A call after read_until keeps what
  // that call already read.
  Outcome finish() {
    char buf[4096];
    for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;)
      run_.out.append(buf, static_cast<std::size_t>(n));
    for (ssize_t n; (n = read(err_, buf, sizeof buf)) > 0;)
      run_.err.append(buf, static_cast<std::size_t>(n));
    close(out_);
    close(err_);
    waitpid(pid_, &run_.status, 0);
    return run_;
  }

 private:
  // -1 until the constructor has forked; in the child, fork's 0 selects the branch that starts the
  // program.
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  // Filled by read_until and finish; finish returns a copy of it.
  Outcome run_;
};

// The common case: the default fixed epoch, no working folder, and the run waited for until it
// ends.
Outcome run(const std::string& deck, const std::vector<std::string>& args = {}) {
  return Process(deck, args).finish();
}

// The report without its CPU-seconds line.
std::string without_cpu_time(const std::string& report) {
  // rfind takes the last occurrence, and everything from it to the end is cut, so any text after
  // the CPU line is dropped too. A report without such a line comes back whole, and then compares
  // unequal to one that had it.
  const std::size_t at = report.rfind("CPU TIME IN SECONDS");
  return at == std::string::npos ? report : report.substr(0, at);
}

// A file that cannot be opened leaves the stream empty, so the result is an empty string rather
// than an error; callers that need the file compare against its expected text.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline drops each newline, so "a\nb\n" gives two lines with no empty third one, while "a\n\nb"
// keeps the empty middle line. Whether a final newline is present is therefore invisible here,
// which is why expect_report checks it on its own.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);)
    v.push_back(l);
  return v;
}

// Splits a line into numbers (with their end columns) and the text between.
struct Token {
  bool number;
  std::string text;
  // The column just past the token; for a number, that is where its right-aligned field ends.
  std::size_t end;
};

// Cuts a line into alternating runs of text and numbers. A number starts at '-', '.' or a digit
// and runs over digits and dots, but counts only if it holds a digit, so a lone '-' or '.' stays
// text. For "  -0.001" the tokens are text "  " ending at 2 and number "-0.001" ending at 8; for
// "Stage 1" they are "Stage " ending at 6 and "1" ending at 7.
std::vector<Token> tokens(const std::string& line) {
  std::vector<Token> t;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = i;
    bool num = false;
    if (line[j] == '-' || line[j] == '.' || std::isdigit(static_cast<unsigned char>(line[j]))) {
      // A leading minus belongs to the number, so k starts on the character after it.
      std::size_t k = j + (line[j] == '-' ? 1 : 0);
      std::size_t digits = 0;
      while (k < line.size() &&
             (std::isdigit(static_cast<unsigned char>(line[k])) || line[k] == '.'))
        digits += std::isdigit(static_cast<unsigned char>(line[k++])) ? 1 : 0;
      if (digits > 0) {
        num = true;
        j = k;
      }
    }
    // Not a number: the token covers just this one character.
    if (!num) j = i + 1;
    // A text character joins the previous text token and moves its end, so text and numbers always
    // alternate.
    if (!num && !t.empty() && !t.back().number) {
      t.back().text += line.substr(i, j - i);
      t.back().end = j;
    } else {
      t.push_back({num, line.substr(i, j - i), j});
    }
    i = j;
  }
  return t;
}

// One unit in the last decimal of the expected number.
bool close_number(const std::string& want, const std::string& got) {
  // The number of decimals comes from the expected value, and the got value must show the same
  // number: "0.2500" against "0.250" fails. With 3 decimals the unit is 0.001, so "0.251" against
  // "0.250" passes and "0.252" fails. A number without a dot has a unit of 1.
  const std::size_t dw = want.find('.');
  const std::size_t dg = got.find('.');
  const std::size_t decimals = dw == std::string::npos ? 0 : want.size() - dw - 1;
  if ((dg == std::string::npos ? 0 : got.size() - dg - 1) != decimals) return false;
  // The factor 1.000001 lets a difference of exactly one unit pass even when the decimal values
  // are inexact in binary, where 0.251 - 0.250 may come out a hair above 0.001.
  const double unit = std::pow(10.0, -static_cast<double>(decimals));
  return std::fabs(std::stod(want) - std::stod(got)) <= unit * 1.000001;
}

// The cheapest checks come first: the wildcard, the prefix form, then exact equality. Only then
// are both lines tokenized and compared token by token, numbers by value and end column, text by
// content.
bool line_matches(const std::string& want, const std::string& got) {
  if (want == "@@ANY@@") return true;
  // "@@PREFIX@@" is ten characters long, so substr(10) is the text the got line must start with;
  // rfind with position 0 tests only the start.
  if (want.rfind("@@PREFIX@@", 0) == 0) return got.rfind(want.substr(10), 0) == 0;
  if (want == got) return true;
  const auto a = tokens(want);
  const auto b = tokens(got);
  // A different token count already fails: "Stage 1" against "Stage 1 " gives two tokens against
  // three.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].number != b[i].number) return false;
    // Numbers are right-aligned fields, so their end columns must agree even when the values are
    // within a unit; a number shifted sideways fails here.
    if (a[i].number && a[i].end != b[i].end) return false;
    if (a[i].number) {
      if (!close_number(a[i].text, b[i].text)) return false;
    } else if (i + 1 < a.size()) {
      // Blanks before a number may give way to its sign: its end column counts.
      auto rtrim = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
      // The rtrim lambda erases from just past the last non-blank. An all-blank string gives npos
      // + 1, which is 0, and is erased whole. So in "  -0.001" against "   0.000" the texts "  "
      // and "   " both become empty and match, with the sign taking a blank's place.
      if (rtrim(a[i].text) != rtrim(b[i].text)) return false;
    } else if (a[i].text != b[i].text) {
      // Reached only for a final text token, which has no number after it: it must match exactly,
      // trailing blanks included.
      return false;
    }
  }
  return true;
}

// Checks a whole report line by line and names each differing line, counted from 1, with both
// texts. The ASSERT returns from this helper only, and it skips the line checks when there is no
// output at all.
void expect_report(const std::string& expected, const std::string& got) {
  const auto want = lines(expected);
  const auto have = lines(got);
  ASSERT_FALSE(got.empty());
  // lines() hides whether the report ends in a newline, so the final character is checked here.
  EXPECT_EQ(got.back(), '\n');
  // A difference in line count is reported, but the shared lines are still compared, which shows
  // where the two reports part.
  EXPECT_EQ(want.size(), have.size());
  for (std::size_t i = 0; i < std::min(want.size(), have.size()); ++i)
    EXPECT_TRUE(line_matches(want[i], have[i]))
        << "line " << i + 1 << "\n want: [" << want[i] << "]\n  got: [" << have[i] << "]";
}

// Pins the comparison rules. One unit off passes and two units fail. A changed number of decimals
// or a changed end column fails even at an equal value. A sign may take a blank's column, while
// trailing text must match exactly. The wildcard and prefix forms behave as the expected files use
// them.
TEST(ProgramTest, ComparisonRules) {
  EXPECT_TRUE(line_matches("  0.250   0.608", "  0.251   0.607"));
  EXPECT_FALSE(line_matches("  0.250   0.608", "  0.252   0.608"));
  EXPECT_FALSE(line_matches("  0.250", " 0.2500"));
  EXPECT_FALSE(line_matches("  0.250", "   0.25"));
  EXPECT_TRUE(line_matches("  -0.001", "   0.000"));
  EXPECT_FALSE(line_matches("Stage 1", "Stage 1 "));
  EXPECT_TRUE(line_matches("@@ANY@@", "whatever"));
  EXPECT_TRUE(line_matches("@@PREFIX@@CPU TIME IN SECONDS ", "CPU TIME IN SECONDS         0.01"));
  EXPECT_FALSE(line_matches("@@PREFIX@@CPU TIME IN SECONDS ", "CPU SECONDS 0.01"));
}

// What the deck checks say of a bundled deck.
std::string deck_findings_of(const std::string& deck) {
  // Matched on part of the deck's path, so each bundled deck's expected messages live here. Any
  // other deck must say nothing on standard error, since the tests compare err with this result
  // exactly.
  if (deck.find("dfzero_error") != std::string::npos)
    return "selquant: read 2 (retention rates): the retention rate of stage 2 (0.6) is not "
           "below that of stage 1 (0.5): no cutoff can meet it\n";
  if (deck.find("invalid_samples") != std::string::npos)
    return "selquant: reads 9 and 11 (first-row correlations and validities): they do not "
           "form a positive definite matrix, so passes drawn near them will be skipped\n";
  if (deck.find("w24c_symmetric") != std::string::npos)
    return "selquant: read 4 (effect sizes, first row): the base group 2 has 2 nonzero effect "
           "sizes, the first dc(2,1) = -0.3; effect sizes are measured from the base group, "
           "whose own are 0\n";
  return "";
}

// What a run of a bundled deck says on standard error: the deck checks before
// the run, the failed cutoff searches after it.
std::string findings_of(const std::string& deck) {
  // A run adds the messages of the failed cutoff searches after the deck checks. The --check test
  // uses deck_findings_of alone, since checking computes nothing.
  if (deck.find("dfzero_error") != std::string::npos)
    return deck_findings_of(deck) +
           "selquant: the cutoff of stage 2 was not found in 2 of 2 samples\n"
           "selquant: no sample had all its cutoffs found\n";
  return deck_findings_of(deck);
}

// The exit status of a run of a bundled deck: 4 where no sample has all its
// cutoffs found.
int status_of(const std::string& deck) {
  // 0 for every other deck, so every deck but this one must finish with all its results.
  return deck.find("dfzero_error") != std::string::npos ? 4 : 0;
}

// Each parameter is a base name under data/reference: X.deck is run and X.expected is its report.
class ReferenceReport : public ::testing::TestWithParam<const char*> {};

// Status, standard error and report all come from one single run of the deck.
TEST_P(ReferenceReport, MatchesTheIndependentModel) {
  const std::string base = kData + "/reference/" + GetParam();
  const Outcome r = run(base + ".deck");
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), status_of(base));
  EXPECT_EQ(r.err, findings_of(base));
  expect_report(slurp(base + ".expected"), r.out);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, ReferenceReport,
                         ::testing::Values("w22_composite", "w24a_one_group_rr50",
                                           "w24b_one_group_rr1587", "w24c_symmetric",
                                           "w25a_one_stage", "w25b_two_stage"));

// The same layout as the reference decks, under data/e2e.
class RecordedReport : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordedReport, MatchesTheRecordedReport) {
  const std::string base = kData + "/e2e/" + GetParam();
  const Outcome r = run(base + ".deck");
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), status_of(base));
  EXPECT_EQ(r.err, findings_of(base));
  expect_report(slurp(base + ".expected"), r.out);
}

INSTANTIATE_TEST_SUITE_P(Decks, RecordedReport,
                         ::testing::Values("rectangular_150", "normal_100",
                                           "four_stage_five_group_3", "invalid_samples",
                                           "dfzero_error", "perfect_correlation"));

// A test name from a deck's path under the test data.
std::string deck_test_name(const ::testing::TestParamInfo<const char*>& info) {
  // Test names may hold only letters, digits and underscores, so every other character becomes
  // '_': "e2e/rectangular_150" becomes "e2e_rectangular_150".
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The report is the same, byte for byte, for every number of threads, more
// threads than cores included.
class ThreadCount : public ::testing::TestWithParam<const char*> {};

// The one-thread run is the baseline. Its report must hold the CPU line; otherwise
// without_cpu_time would cut nothing and the comparisons would include CPU seconds, which vary
// from run to run.
TEST_P(ThreadCount, LeavesTheReportUnchanged) {
  const std::string deck = kData + "/" + GetParam() + ".deck";
  const Outcome one = run(deck, {"--threads", "1"});
  ASSERT_TRUE(WIFEXITED(one.status));
  EXPECT_EQ(WEXITSTATUS(one.status), status_of(deck));
  EXPECT_NE(one.out.find("CPU TIME IN SECONDS"), std::string::npos);
  for (const char* threads : {"2", "7"}) {
    const Outcome many = run(deck, {"--threads", threads});
    // The raw status is compared, so an exit must meet the same exit code and a signal the same
    // signal.
    EXPECT_EQ(many.status, one.status) << threads << " threads";
    EXPECT_EQ(many.err, one.err) << threads << " threads";
    EXPECT_EQ(without_cpu_time(many.out), without_cpu_time(one.out)) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, ThreadCount,
                         ::testing::Values("e2e/rectangular_150", "e2e/normal_100",
                                           "e2e/four_stage_five_group_3", "e2e/invalid_samples",
                                           "e2e/dfzero_error", "e2e/perfect_correlation",
                                           "reference/w22_composite",
                                           "reference/w24b_one_group_rr1587",
                                           "reference/w25b_two_stage"),
                         deck_test_name);

// Each malformed --threads value (zero, not a number, negative, followed by other characters, or
// missing) is a usage error: status 2, nothing on standard output, and a message on standard error
// starting with the program's name.
TEST(ProgramTest, ThreadCountUsageErrors) {
  const std::string deck = kData + "/reference/w25a_one_stage.deck";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--threads", "0"},
                                               {"--threads", "two"},
                                               {"--threads=-3"},
                                               {"--threads", "4x"},
                                               {"--threads"}}) {
    const Outcome r = run(deck, args);
    ASSERT_TRUE(WIFEXITED(r.status)) << args[0];
    EXPECT_EQ(WEXITSTATUS(r.status), 2) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_EQ(r.err.rfind("selquant: ", 0), 0u) << r.err;
  }
  // Two of the messages in full; the others are held only to their prefix.
  EXPECT_EQ(run(deck, {"--threads", "0"}).err,
            "selquant: --threads must be a whole number from 1 to 1024, not '0'\n");
  EXPECT_EQ(run(deck, {"--threads"}).err, "selquant: option --threads needs a value\n");
}

// The fast kernel: every report within one unit of the last printed decimal of
// the independent and the recorded reports.
class FastKernel : public ::testing::TestWithParam<const char*> {};

// Runs each deck with --kernel fast against the same expected files the default kernel meets,
// under the same one-unit tolerance of line_matches.
TEST_P(FastKernel, StaysWithinOneUnitOfTheReports) {
  const std::string base = kData + "/" + GetParam();
  const Outcome r = run(base + ".deck", {"--kernel", "fast"});
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), status_of(base));
  EXPECT_EQ(r.err, findings_of(base));
  expect_report(slurp(base + ".expected"), r.out);
}

INSTANTIATE_TEST_SUITE_P(
    Decks, FastKernel,
    ::testing::Values("reference/w22_composite", "reference/w24a_one_group_rr50",
                      "reference/w24b_one_group_rr1587", "reference/w24c_symmetric",
                      "reference/w25a_one_stage", "reference/w25b_two_stage", "e2e/rectangular_150",
                      "e2e/normal_100", "e2e/four_stage_five_group_3", "e2e/invalid_samples",
                      "e2e/dfzero_error", "e2e/perfect_correlation"),
    deck_test_name);

// The report lines are searched as substrings, so they may stand anywhere in the report but must
// be exactly these, blanks included.
TEST(ProgramTest, WorkedExamplesReportTheirValues) {
  // One-stage example: P = (0.137144, 0.462856), AI 0.296299, qgrp (0.268467,
  // 0.831002), qall 0.702421, predictor means (0.600310, 0.858176).
  const std::string one = run(kData + "/reference/w25a_one_stage.deck").out;
  EXPECT_NE(one.find("       1       1     0.268     0.296      0.296\n"
                     "       1       2     0.831     1.000      1.000\n"
                     "   Quality all selected per stage:   0.702\n"),
            std::string::npos);
  EXPECT_NE(one.find("  Predictor 1    -0.258     0.000\n"), std::string::npos);
  // Two-stage example.
  const std::string two = run(kData + "/reference/w25b_two_stage.deck").out;
  EXPECT_NE(two.find("       2       1     0.585     0.488      0.729\n"
                     "       2       2     0.619     1.000      1.000\n"
                     "   Quality all selected per stage:   0.250   0.608\n"),
            std::string::npos);
  // The difference of the two means given: 0.280703 - 0.520692 = -0.239989, which prints to three
  // decimals as -0.240.
  EXPECT_NE(two.find("       -0.240     0.000\n"), std::string::npos);  // 0.280703 - 0.520692
}

// Two runs with the same fixed epoch give the same report apart from the CPU seconds, and the
// first line, the start time, is fixed as well.
TEST(ProgramTest, SampledRunsAreReproducible) {
  const std::string deck = kData + "/e2e/rectangular_150.deck";
  auto strip = [](std::string s) { return s.substr(0, s.rfind("CPU TIME IN SECONDS")); };
  const Outcome a = run(deck);
  const Outcome b = run(deck);
  EXPECT_EQ(strip(a.out), strip(b.out));
  EXPECT_EQ(lines(a.out)[0], "Program execution starts on  7/ 3/2026 at  9: 5: 3");
}

TEST(ProgramTest, CountsOutOfRangeAreRejected) {
  const Scratch scratch;
  const std::string path = scratch / "stages.deck";
  // The first line holds 5 in the place the message reads as the number of stages; the deck is
  // otherwise complete enough to reach that check.
  std::ofstream(path) << "2 500 1 5 2 2 0.3 0.7\n0.5\n";
  const Outcome r = run(path);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 2);
  EXPECT_EQ(r.err, "selquant: number of stages is 5; it must be 1 to 4\n");
  // The start line is written before the deck is read, so a refused deck still leaves exactly one
  // line.
  EXPECT_EQ(lines(r.out).size(), 1u);  // the start line only
}

TEST(ProgramTest, ShortDeckEndsAbnormally) {
  const Scratch scratch;
  const std::string path = scratch / "short.deck";
  // The deck ends after its third line while the program still expects another read, so reading
  // runs into the end of the file.
  std::ofstream(path) << "2 500 1 2 2 2 0.3 0.7\n0.5 0.2\n1 0\n";
  const Outcome r = run(path);
  // A deck that ends early is not a usage error. The run ends by SIGABRT, and after the program's
  // own located message the reading library adds four lines about its state, all checked word for
  // word.
  ASSERT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(WTERMSIG(r.status), SIGABRT);
  EXPECT_EQ(r.err,
            "selquant: line 3: the deck ends before read 3 (predictor weights of stage 2)\n"
            "list in: end of file\napparent state: unit 5 (unnamed)\nlast format: list io\n"
            "lately reading sequential formatted external IO\n");
  EXPECT_EQ(lines(r.out).size(), 1u);
}

// Passing "/" to Process opens the folder read-only, which succeeds; the program's first read from
// it then fails.
TEST(ProgramTest, ReadErrorEndsAbnormally) {
  // A directory on standard input: reading it fails with the system's text.
  const Outcome r = run("/");
  ASSERT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(WTERMSIG(r.status), SIGABRT);
  EXPECT_EQ(r.err,
            "selquant: line 1: the deck could not be read: Is a directory (read 1: counts and "
            "group proportions)\n"
            "list in: Is a directory\napparent state: unit 5 (unnamed)\nlast format: list io\n"
            "lately reading sequential formatted external IO\n");
}

// Forks directly instead of using Process, so standard output can go to /dev/full, where every
// write fails for lack of space, and standard error to /dev/null. The environment is empty.
TEST(ProgramTest, ReportThatCannotBeWrittenIsAFailure) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open((kData + "/reference/w25b_two_stage.deck").c_str(), O_RDONLY);
    const int full = open("/dev/full", O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || full < 0 || null < 0) _exit(127);
    dup2(in, 0);
    dup2(full, 1);
    dup2(null, 2);
    char* argv[] = {const_cast<char*>(SELQUANT_BINARY), nullptr};
    char* env[] = {nullptr};
    execve(SELQUANT_BINARY, argv, env);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // 3 is the status of a report that could not be written.
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

// A long run: the four-stage deck with 100000 samples.
std::string long_deck(const Scratch& scratch) {
  // The file lives under scratch, so it is removed with it.
  const std::string path = scratch / "long.deck";
  std::string deck = slurp(kData + "/e2e/four_stage_five_group_3.deck");
  // Replaces only the first line, up to but not including its newline, and keeps every other read
  // of the four-stage deck.
  deck.replace(0, deck.find('\n'), "2 100000 3 4 10 5 0.1 0.15 0.15 0.2 0.4");
  std::ofstream(path) << deck;
  return path;
}

// For each signal: wait until the second sample has started, so the run is under way, then send
// it. The run must exit with status 1 and the signal's own message, and its report must end on a
// whole line.
TEST(ProgramTest, InterruptKeepsTheLinesWritten) {
  const Scratch scratch;
  const std::string path = long_deck(scratch);
  for (auto [sig, text] : {std::pair{SIGINT, "Interrupt\n"}, std::pair{SIGTERM, "Killed\n"}}) {
    Process p(path);
    // read_until blocks until the line appears, so the signal never arrives before the run has got
    // that far.
    ASSERT_TRUE(p.read_until("Monte Carlo sample number      2\n"));
    p.signal(sig);
    const Outcome r = p.finish();
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, text);
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_NE(r.out.find("COMPUTATION RESULTS OVERVIEW\n"), std::string::npos);
    // The CPU line is written only at the normal end of a run, so its absence shows the run did
    // not finish.
    EXPECT_EQ(r.out.find("CPU TIME"), std::string::npos);
  }
}

// The interrupted run with seven threads must have written the uninterrupted two-thread report's
// first bytes and nothing else, so lines go out in sample order however many threads compute them.
TEST(ProgramTest, InterruptedThreadsKeepTheFirstLinesOfTheReport) {
  const Scratch scratch;
  // A deck long enough to be interrupted with many passes in flight.
  const std::string path = scratch / "medium.deck";
  std::string deck = slurp(kData + "/e2e/four_stage_five_group_3.deck");
  // 120 samples: short enough for the whole run to finish here, long enough to be interrupted
  // after the tenth sample.
  deck.replace(0, deck.find('\n'), "2 120 3 4 10 5 0.1 0.15 0.15 0.2 0.4");
  std::ofstream(path) << deck;
  const Outcome whole = run(path, {"--threads", "2"});
  ASSERT_TRUE(WIFEXITED(whole.status));
  ASSERT_EQ(WEXITSTATUS(whole.status), 0);
  Process p(path, {"--threads", "7"});
  ASSERT_TRUE(p.read_until("Monte Carlo sample number     10\n"));
  p.signal(SIGINT);
  const Outcome r = p.finish();
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  EXPECT_EQ(r.err, "Interrupt\n");
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  // Shorter than the whole report: the interrupt took effect before the run ended.
  EXPECT_LT(r.out.size(), whole.out.size());
  // compare returns 0 when the first r.out.size() characters of whole equal r.out.
  EXPECT_EQ(whole.out.compare(0, r.out.size(), r.out), 0) << "not the report's first lines";
}

// Unlike SIGINT and SIGTERM, these two each print their own message and then end the run by
// SIGABRT rather than by an exit.
TEST(ProgramTest, FloatingPointAndAbortSignalsAbort) {
  const Scratch scratch;
  const std::string path = long_deck(scratch);
  for (auto [sig, text] :
       {std::pair{SIGFPE, "Floating Exception\n"}, std::pair{SIGABRT, "IOT Trap\n"}}) {
    Process p(path);
    ASSERT_TRUE(p.read_until("Monte Carlo sample number      1\n"));
    p.signal(sig);
    const Outcome r = p.finish();
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), SIGABRT);
    EXPECT_EQ(r.err, text);
  }
}

// The command line around the plain program.

TEST(ProgramTest, DeckArgumentAndEpochOption) {
  // A deck named as an argument, with /dev/null on standard input, must give the same report as
  // the same deck piped in. This holds after "--", which ends the options, and with --epoch set to
  // the default value. "-" names standard input itself.
  const std::string deck = kData + "/e2e/normal_100.deck";
  const Outcome piped = run(deck);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{deck}, {"--", deck}, {"--epoch", "1772874303", deck}}) {
    // run's first argument only feeds standard input; the deck itself is among args.
    const Outcome named = run("/dev/null", args);
    EXPECT_EQ(named.status, piped.status);
    EXPECT_EQ(without_cpu_time(named.out), without_cpu_time(piped.out)) << args[0];
  }
  EXPECT_EQ(without_cpu_time(run(deck, {"-"}).out), without_cpu_time(piped.out));
  // The option wins over the variable and seeds like it.
  const Outcome option = run(deck, {"--epoch=1765432109"});
  const Outcome variable = Process(deck, {}, "SOURCE_DATE_EPOCH=1765432109").finish();
  EXPECT_EQ(without_cpu_time(option.out), without_cpu_time(variable.out));
  EXPECT_NE(without_cpu_time(option.out), without_cpu_time(piped.out));
  EXPECT_EQ(lines(option.out)[0], "Program execution starts on 11/12/2025 at  5:48:29");
}

// Splits each line on every comma and does not handle quotes, so a quoted field that holds a comma
// comes back in pieces.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines(text)) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, ',');)
      fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

// A report's value and the CSV's unrounded one: the same to three decimals.
void expect_rounds_to(const std::string& csv, double printed, const std::string& where) {
  // A value with nothing printed must be written as the literal "NaN". Otherwise the unrounded
  // value must be within half a unit of the third decimal of the printed one, plus a little for
  // binary error: 0.4884 and 0.4876 both fit a printed 0.488.
  const double v = std::stod(csv);
  if (std::isnan(printed)) {
    EXPECT_EQ(csv, "NaN") << where;
  } else {
    EXPECT_NEAR(v, printed, 0.0005 + 1e-12) << where;
  }
}

// Runs the deck with both CSV files and checks every results row against the
// printed report; returns the inputs CSV.
std::vector<std::vector<std::string>> check_csv_against_report(const Scratch& scratch,
                                                               const std::string& deck) {
  // Runs with both CSVs and two threads and checks that the report equals the plain one-thread
  // report. It then walks the report, collecting result rows into table; each "Quality all
  // selected per stage" line closes a pass, whose rows must be the next CSV rows in order. Finally
  // it checks the shares against the inputs CSV.
  const std::string csv = scratch / "results.csv";
  const std::string inputs = scratch / "inputs.csv";
  const Outcome r = run(deck, {"--csv", csv, "--inputs-csv", inputs, "--threads", "2"});
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  // Writing the CSVs or using two threads must leave the report unchanged.
  EXPECT_EQ(without_cpu_time(r.out), without_cpu_time(run(deck).out));
  const auto rows = csv_rows(slurp(csv));
  EXPECT_EQ(slurp(csv).substr(0, slurp(csv).find('\n')),
            "sample,stage,group,cutoff,passing,quality,cum_ai,stage_ai,quality_all,share");
  // The report's result rows in order, with their pass and the stage's quality
  // of all selected.
  std::size_t row = 1;
  // The current pass, taken from the report; row starts at 1 because CSV row 0 is its heading.
  int pass = 0;
  std::vector<std::array<double, 5>> table;  // stage, group, quality, cum AI, stage AI
  // Parses the per-stage qualities after the colon, one per stage, so stage s reads qall[s - 1].
  // Each collected row is then checked against the next CSV row: sample, stage and group exactly,
  // the four values to their printed decimals. The early return keeps a short CSV from being read
  // past its end.
  auto check_pass = [&](const std::string& all_line) {
    std::istringstream q(all_line.substr(all_line.find(':') + 1));
    std::vector<double> qall;
    for (std::string v; q >> v;)
      qall.push_back(std::stod(v));
    for (const auto& t : table) {
      EXPECT_LT(row, rows.size());
      if (row >= rows.size()) return;
      const auto& f = rows[row++];
      EXPECT_EQ(f.size(), 10u);
      const std::string where = "pass " + std::to_string(pass) + " row " + std::to_string(row);
      EXPECT_EQ(std::stoi(f[0]), pass) << where;
      EXPECT_EQ(std::stoi(f[1]), static_cast<int>(t[0])) << where;
      EXPECT_EQ(std::stoi(f[2]), static_cast<int>(t[1])) << where;
      expect_rounds_to(f[5], t[2], where + " quality");
      expect_rounds_to(f[6], t[3], where + " cum_ai");
      expect_rounds_to(f[7], t[4], where + " stage_ai");
      expect_rounds_to(f[8], qall[static_cast<std::size_t>(t[0]) - 1], where + " quality_all");
    }
    table.clear();
  };
  int exact_pass = 0;
  for (const std::string& line : lines(r.out)) {
    // In sampled runs the pass number comes from the sample line. "Monte Carlo sample number" is
    // 25 characters, so substr(26) starts past it and one more blank, and stoi skips any further
    // blanks. Skipped samples write no rows and are passed over.
    if (line.rfind("Monte Carlo sample number", 0) == 0 &&
        line.find("skipped") == std::string::npos)
      pass = std::stoi(line.substr(26));
    // Exact runs have no sample lines, so each results heading starts the next pass, counted from
    // 1.
    if (line == "   Stage   Group   Quality   Cum. AI   Stage AI" &&
        r.out.find("Exact computation") != std::string::npos)
      pass = ++exact_pass;
    // A results row is exactly 47 characters in fields of 8, 8, 10, 10 and 11 columns, e.g. "
    // 2       1     0.585     0.488      0.729". The stage digit, right-aligned in the first
    // field, sits at index 7.
    if (line.size() == 47 && line.rfind("   ", 0) == 0 &&
        std::isdigit(static_cast<unsigned char>(line[7]))) {
      std::istringstream in(line);
      std::array<double, 5> t{};
      std::string v;
      for (double& x : t) {
        in >> v;
        x = std::stod(v);
      }
      table.push_back(t);
    }
    if (line.rfind("   Quality all selected per stage:", 0) == 0) check_pass(line);
  }
  // Every CSV row must have been matched to a report row; extra rows would leave row below the
  // count.
  EXPECT_EQ(row, rows.size()) << "rows beyond the report";
  // Each group's share of those passing a stage: its proportion (the inputs
  // row's) times its passing rate, over the sum of these; the shares of a
  // stage sum to 1.
  const auto in = csv_rows(slurp(inputs));
  // The CSV rows grouped by sample and stage, both kept as text.
  std::map<std::pair<std::string, std::string>, std::vector<std::vector<std::string>>> stages;
  for (std::size_t i = 1; i < rows.size(); ++i)
    stages[{rows[i][0], rows[i][1]}].push_back(rows[i]);
  for (const auto& [key, groups] : stages) {
    const auto& inputs_row = in.at(static_cast<std::size_t>(std::stoi(key.first)));
    double total = 0, shares = 0;
    for (const auto& g : groups)
      total +=
          std::stod(inputs_row.at(1 + static_cast<std::size_t>(std::stoi(g[2])))) * std::stod(g[4]);
    for (const auto& g : groups) {
      const double prop = std::stod(inputs_row.at(1 + static_cast<std::size_t>(std::stoi(g[2]))));
      EXPECT_NEAR(std::stod(g[9]), prop * std::stod(g[4]) / total, 1e-15)
          << "pass " << key.first << " stage " << key.second << " group " << g[2];
      shares += std::stod(g[9]);
    }
    EXPECT_NEAR(shares, 1, 1e-14) << "pass " << key.first << " stage " << key.second;
  }
  return in;
}

// Checked on the sampled deck whose draws include skipped passes, then on the rectangular deck,
// then on an exact deck of three passes.
TEST(ProgramTest, CsvAgreesWithTheReport) {
  const Scratch scratch;
  // Sampled, with skipped passes: every pass has an inputs row, valid or not.
  const auto sampled = check_csv_against_report(scratch, kData + "/e2e/invalid_samples.deck");
  const Outcome plain = run(kData + "/e2e/invalid_samples.deck");
  std::size_t skipped = 0;
  // Inputs rows are numbered 1, 2, 3 and so on with no gap; a skipped pass has valid "0".
  for (std::size_t i = 1; i < sampled.size(); ++i) {
    EXPECT_EQ(std::stoi(sampled[i][0]), static_cast<int>(i));
    skipped += sampled[i][1] == "0" ? 1 : 0;
  }
  std::size_t skip_lines = 0;
  for (const std::string& line : lines(plain.out))
    skip_lines += line.find("skipped: correlations not positive definite") != std::string::npos;
  EXPECT_GT(skipped, 0u);
  // The CSV marks as many passes invalid as the report prints skip lines.
  EXPECT_EQ(skipped, skip_lines);
  check_csv_against_report(scratch, kData + "/e2e/rectangular_150.deck");

  // Exact mode: every pass has its rows, and the inputs are the deck's values.
  const std::string three = scratch / "exact3.deck";
  std::string text = slurp(kData + "/reference/w25b_two_stage.deck");
  text.replace(0, 3, "0 3");  // three passes
  std::ofstream(three) << text;
  const auto exact = check_csv_against_report(scratch, three);
  // The heading and the three passes.
  ASSERT_EQ(exact.size(), 4u);
  const std::vector<std::string> names = {"sample",  "valid",   "prop_1", "prop_2", "dc_1_1",
                                          "dc_2_1",  "dp_1_1",  "dp_1_2", "dp_2_1", "dp_2_2",
                                          "rpp_1_2", "val_1_1", "val_1_2"};
  EXPECT_EQ(exact[0], names);
  // Every input is the deck's value, as read in single precision.
  const std::vector<float> deck = {1, 0.5f, 0.5f, -0.2f, 0, -0.5f, -0.3f, 0, 0, 0.3f, 0.3f, 0.4f};
  for (std::size_t p = 1; p < exact.size(); ++p)
    for (std::size_t c = 1; c < names.size(); ++c)
      EXPECT_EQ(std::stod(exact[p][c]), static_cast<double>(deck[c - 1])) << names[c];
}

TEST(ProgramTest, SummaryOfTheGroupsIsOfTheirResults) {
  // A group's summary rows: the mean and percentile points of its quality and
  // Stage AI over the counted samples where it has them, as the results hold
  // them in single precision (sorted; point p at rank p n / 100; none, and
  // the field empty, below 100).
  const Scratch scratch;
  // The percentile statistics of the summary and the p each stands for.
  const std::array<std::pair<const char*, int>, 9> points = {{{"p1", 1},
                                                              {"p5", 5},
                                                              {"p10", 10},
                                                              {"p25", 25},
                                                              {"p50", 50},
                                                              {"p75", 75},
                                                              {"p90", 90},
                                                              {"p95", 95},
                                                              {"p99", 99}}};
  // Runs a deck or design named as an argument, rebuilds each stage and group's quality and Stage
  // AI series from the results CSV without its NaN values, and checks the summary's mean and
  // percentiles against them. Returns how many percentile fields held a value. Summary rows are
  // keyed by stage, group and statistic.
  auto check = [&](const std::string& problem, const std::string& tag) {
    const std::string csv = scratch / (tag + "results.csv");
    const std::string summary_csv = scratch / (tag + "summary.csv");
    const Outcome r =
        run("/dev/null", {"--csv", csv, "--summary-csv", summary_csv, "--threads", "2", problem});
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::string>> summary;
    for (const auto& row : csv_rows(slurp(summary_csv)))
      summary[{row[0], row[1], row[2]}] = row;
    std::map<std::pair<std::string, std::string>, std::array<std::vector<float>, 2>> series;
    for (const auto& row : csv_rows(slurp(csv))) {
      if (row[0] == "sample") continue;
      for (std::size_t m : {0u, 1u}) {
        // Results columns 5 and 7 hold quality and stage_ai; the summary has them at columns 3 and
        // 5, after stage, group and statistic.
        const double v = std::stod(row[m == 0 ? 5 : 7]);
        // Values are kept as floats, so the summary must be built from the single-precision
        // results.
        if (std::isfinite(v)) series[{row[1], row[2]}][m].push_back(static_cast<float>(v));
      }
    }
    std::size_t checked = 0;
    for (auto& [key, both] : series) {
      for (std::size_t m : {0u, 1u}) {
        std::vector<float>& v = both[m];
        const std::size_t column = m == 0 ? 3 : 5;  // quality, stage_ai
        double total = 0;
        for (float x : v)
          total += x;
        const auto& mean = summary.at({key.first, key.second, "mean"});
        // The mean is the double average of the float values, matched within the few-ulp tolerance
        // of EXPECT_DOUBLE_EQ.
        EXPECT_DOUBLE_EQ(std::stod(mean[column]), total / static_cast<double>(v.size()));
        std::sort(v.begin(), v.end());
        for (const auto& [name, p] : points) {
          const std::string field = summary.at({key.first, key.second, name})[column];
          // Below 100 values no percentile is given, and the field must be empty.
          if (v.size() < 100) {
            EXPECT_EQ(field, "") << key.first << " " << key.second << " " << name;
            continue;
          }
          // Rank p n / 100, counted from 1. With 150 values, p1 is rank 1 at index 0, p50 is rank
          // 75 at index 74, and p99 is rank 148 at index 147.
          EXPECT_EQ(std::stod(field),
                    static_cast<double>(v[static_cast<std::size_t>(p) * v.size() / 100 - 1]))
              << key.first << " " << key.second << " " << name << " column " << column;
          ++checked;
        }
      }
    }
    return checked;
  };
  // 2 stages × 2 groups × 2 measures × 9 points = 72, so every series here holds at least 100
  // values.
  EXPECT_EQ(check(kData + "/e2e/rectangular_150.deck", "r150_"),
            2 * 2 * 2 * 9u);  // stages, groups, measures, points
  // A group far below the base: in most samples none of it passes, and it
  // has no quality there; its Stage AI (0) it has.
  const std::string design = scratch / "far.toml";
  // A design file with one stage keeping 0.4 over 1000 samples. The far group's predictor effect
  // size is drawn evenly between -40 and 0, so in most samples the group stands far below the
  // cutoff.
  std::ofstream(design) << R"(sampling = "rectangular"
samples = 1000
predictors = ["p"]
criteria = ["c"]
criterion_weights = [1]
[[stage]]
retention = 0.4
weights = [1]
[[group]]
name = "far"
proportion = 0.5
predictor_d = [{ low = -40, high = 0 }]
[[group]]
name = "base"
proportion = 0.5
[correlations]
validities = [[0.5]]
)";
  const std::size_t far = check(design, "far_");
  // The far group's quality is finite in at least 100 samples, enough for every percentile.
  EXPECT_EQ(far, 4 * 9u);  // both groups' Stage AI and quality, all points
  const auto rows = csv_rows(slurp(scratch / "far_results.csv"));
  const auto none =
      std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row[5] == "NaN"; });
  // The results have one row per sample and group, 2000 in all; more than 500 have no quality.
  EXPECT_GT(none, 500);  // most samples
}

TEST(ProgramTest, GivenDrawsAreComputedAsDrawnOnes) {
  // A sampled run's inputs fed back as given draws (with another clock and
  // thread count): the same results, inputs and summary, bit for bit, the
  // skipped samples skipped again; the report the same after its echo, which
  // says the samples are given.
  const Scratch scratch;
  const std::string deck = kData + "/e2e/invalid_samples.deck";
  // The three outputs under a tag, as --csv, --inputs-csv and --summary-csv, with their paths at
  // indexes 1, 3 and 5.
  auto files = [&](const std::string& tag) {
    return std::vector<std::string>{"--csv",         scratch / (tag + "results.csv"),
                                    "--inputs-csv",  scratch / (tag + "inputs.csv"),
                                    "--summary-csv", scratch / (tag + "summary.csv")};
  };
  const Outcome drawn = run(deck, files("drawn_"));
  ASSERT_EQ(WEXITSTATUS(drawn.status), 0) << drawn.err;
  std::vector<std::string> args = files("given_");
  // The appended arguments take indexes 6 to 11, so args[7] is the --draws value, left blank until
  // it is set to the drawn run's inputs CSV.
  for (const char* a : {"--draws", "", "--epoch", "12345", "--threads", "2"})
    args.push_back(a);
  args[7] = scratch / "drawn_inputs.csv";
  // Another epoch and another thread count: results taken from the given draws must not depend on
  // either.
  const Outcome given = run(deck, args);
  ASSERT_EQ(WEXITSTATUS(given.status), 0) << given.err;
  for (const char* f : {"results.csv", "inputs.csv", "summary.csv"})
    EXPECT_EQ(slurp(scratch / (std::string("given_") + f)),
              slurp(scratch / (std::string("drawn_") + f)))
        << f;
  // The report before the results overview echoes the input, and the given run adds its note
  // there, so only the part from the overview on is compared.
  auto results = [](const std::string& report) {
    return without_cpu_time(report.substr(report.find("COMPUTATION RESULTS OVERVIEW")));
  };
  EXPECT_EQ(results(given.out), results(drawn.out));
  EXPECT_NE(given.out.find("The samples are given, one per row of the draws file;\n"
                           "the values below stand for the inputs it leaves out\n"),
            std::string::npos);
  EXPECT_EQ(drawn.out.find("The samples are given"), std::string::npos);

  // Every kind of input (three criteria, five groups): the same results.
  const std::string large = kData + "/e2e/four_stage_five_group_3.deck";
  // The four-stage, five-group deck run once with its inputs written, then again from those inputs
  // alone.
  const Outcome large_drawn =
      run(large, {"--csv", scratch / "large_drawn.csv", "--inputs-csv", scratch / "large_in.csv"});
  ASSERT_EQ(WEXITSTATUS(large_drawn.status), 0) << large_drawn.err;
  const Outcome large_given = run(large, {"--csv", scratch / "large_given.csv", "--draws",
                                          scratch / "large_in.csv", "--epoch", "12345"});
  ASSERT_EQ(WEXITSTATUS(large_given.status), 0) << large_given.err;
  EXPECT_EQ(slurp(scratch / "large_given.csv"), slurp(scratch / "large_drawn.csv"));

  // The same file as a spreadsheet may save it (a byte-order mark, CRLF line
  // ends, quoted names, a space after each comma, explicit plus signs, a
  // blank last line) gives the same.
  std::string saved = "\xEF\xBB\xBF";
  // The heading line is written while saved holds only the three bytes of the byte-order mark, so
  // its fields are quoted; every later field gains '+' unless it starts with '-'. Fields are
  // joined by ", ", lines end with CRLF, and one more CRLF adds the blank last line.
  std::istringstream lines_in(slurp(scratch / "drawn_inputs.csv"));
  for (std::string line; std::getline(lines_in, line);) {
    std::string fields;
    // comma is clamped to the line's length, so the last field, with no comma after it, is read
    // too and the loop ends at at = size + 1.
    for (std::size_t at = 0, comma; at <= line.size(); at = comma + 1) {
      comma = std::min(line.find(',', at), line.size());
      std::string field = line.substr(at, comma - at);
      if (saved.size() == 3)
        field = "\"" + field + "\"";
      else if (field[0] != '-')
        field = "+" + field;
      fields += (at > 0 ? ", " : "") + field;
    }
    saved += fields + "\r\n";
  }
  std::ofstream(scratch / "saved.csv") << saved << "\r\n";
  // Reuses the given run's arguments with the spreadsheet copy as draws and a new results path, so
  // the drawn run's results stay intact for the comparison.
  args[7] = scratch / "saved.csv";
  args[1] = scratch / "saved_results.csv";
  const Outcome spreadsheet = run(deck, args);
  ASSERT_EQ(WEXITSTATUS(spreadsheet.status), 0) << spreadsheet.err;
  EXPECT_EQ(slurp(scratch / "saved_results.csv"), slurp(scratch / "drawn_results.csv"));

  // What the draws leave out keeps the design's value: one column given.
  const std::string one = scratch / "one.csv";
  // One column and two rows give two samples, each with its own val_1_1 and every other input from
  // the deck.
  std::ofstream(one) << "val_1_1\n0.25\n0.5\n";
  const std::string inputs = scratch / "one_inputs.csv";
  const Outcome partial =
      run(kData + "/reference/w25b_two_stage.deck", {"--draws", one, "--inputs-csv", inputs});
  ASSERT_EQ(WEXITSTATUS(partial.status), 0) << partial.err;
  const auto rows = csv_rows(slurp(inputs));
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t k : {1u, 2u}) {
    // Column 0 is sample and column 1 is valid, so the inputs start at column 2.
    for (std::size_t c = 2; c < rows[0].size(); ++c) {
      if (rows[0][c] == "val_1_1") {
        EXPECT_EQ(std::stod(rows[k][c]), k == 1 ? 0.25 : 0.5);
      } else if (rows[0][c] == "rpp_1_2") {
        // The deck's 0.3 read in single precision, untouched by the draws.
        EXPECT_EQ(std::stod(rows[k][c]), static_cast<double>(0.3f));  // the deck's
      }
    }
  }
}

TEST(ProgramTest, BadDrawsAreRefusedWhereTheyAre) {
  // Each fault: its file, line and column, status 2, nothing written.
  const Scratch scratch;
  const std::string deck = kData + "/reference/w25b_two_stage.deck";
  std::string too_many = "val_1_1\n";
  // k runs from 0 to 100000 inclusive: 100001 rows below the heading, one more than a run allows.
  for (int k = 0; k <= 100000; ++k)
    too_many += "0.3\n";
  struct Case {
    std::string text;
    std::string message;
    // Empty means the two-stage deck above.
    std::string problem = "";  // the deck, where not the two-stage one
  };
  const std::vector<Case> cases = {
      {"prop_1,val_1_7\n0.5,0.3\n",
       "line 1, column val_1_7: names no input of the design (its inputs are prop_1 to val_1_2, "
       "correlations by their upper triangle)"},
      {"val_1_1,val_1_2\n0.3,0.4\n0.3,x\n", "line 3, column val_1_2: 'x' is not a number"},
      {"val_1_1\n0.3\nNaN\n", "line 3, column val_1_1: not a finite number"},
      {"rpp_1_2\n0.3\n-1.5\n", "line 3, column rpp_1_2: the correlation -1.5 is outside [-1, 1]"},
      {"val_1_1\n1.01\n", "line 2, column val_1_1: the validity 1.01 is outside [-1, 1]"},
      {"prop_1,prop_2\n0.4,0.6\n0.4,0.61\n",
       "line 3, columns prop_1, prop_2: the proportions sum to 1.01, not 1 (within 1e-6)"},
      {"prop_1\n0.4\n1.2\n", "line 3, column prop_1: the proportion 1.2 is outside [0, 1]"},
      {"val_1_1,val_1_1\n0.3,0.3\n", "line 1, column val_1_1: the column is named twice"},
      {"val_1_1,val_1_2\n0.3\n", "line 2: 1 field where the names are 2"},
      {"val_1_1\n", "line 1: the draws have no rows"},
      {too_many, "line 1: 100001 rows; a run has at most 100000"},
      {"\nval_1_1\n0.3\n", "line 1: the first line must name the columns"},
      {"val_1_1,\n0.3,0.2\n", "line 1: a column has no name"},
      // A number with more after it.
      {"val_1_1\n0.2466x\n", "line 2, column val_1_1: '0.2466x' is not a number"},
      // As R's write.csv() saves a data frame: its row names first.
      {"\"\",\"val_1_1\"\n\"1\",0.3\n",
       "line 1: the first column has no name: row names, as R's write.csv() writes them? Save the "
       "draws with row.names = FALSE"},
      // Within 1e-6 of 1 is 1; beyond, not.
      {"prop_1,prop_2\n0.4,0.6000009\n0.4,0.600002\n",
       "line 3, columns prop_1, prop_2: the proportions sum to 1.000002, not 1 (within 1e-6)"},
      // Without the base group's column, the others must leave it 0 or more.
      {"prop_1,prop_2\n0.6,0.5\n",
       "line 2, columns prop_1, prop_2: the proportions sum to 1.45 without the base group's, "
       "more than 1 (within 1e-6)",
       kData + "/e2e/four_stage_five_group_3.deck"},
  };
  // For each case, the draws file is written and the run must be refused with status 2 and the
  // message naming the file, with no report and no CSV created. The draws are checked before
  // anything is written.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [text, message, problem] = cases[i];
    const std::string draws = scratch / ("bad" + std::to_string(i) + ".csv");
    const std::string csv = scratch / ("out" + std::to_string(i) + ".csv");
    std::ofstream(draws) << text;
    const Outcome r = run(problem.empty() ? deck : problem, {"--draws", draws, "--csv", csv});
    EXPECT_EQ(WEXITSTATUS(r.status), 2) << message;
    // Whatever stands on standard error before the draws message is not compared.
    EXPECT_EQ(r.err.substr(r.err.find("selquant: the draws file")),
              "selquant: the draws file '" + draws + "', " + message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(csv));
  }
}

TEST(ProgramTest, CsvWritesNotANumber) {
  const Scratch scratch;
  // Nobody of group 1 passes: its quality is not a number, its Cum. AI 0.
  const std::string deck = scratch / "nobody.deck";
  // Group 1 has an effect size of -40 on the deck's fourth line, the effect sizes, and there is
  // one stage, so nobody of it passes.
  std::ofstream(deck) << "0 1 1 1 1 2 0.5 0.5\n0.4\n1\n0 -40\n0 0\n1\n0.5\n";
  const std::string csv = scratch / "nobody.csv";
  const Outcome r = run(deck, {"--csv", csv});
  ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  const auto rows = csv_rows(slurp(csv));
  ASSERT_EQ(rows.size(), 3u);
  // Row 1 is group 1 of the single pass: passing in column 4, quality in column 5 and cum_ai in
  // column 6. Row 2, the other group, has a cum_ai of 1.
  EXPECT_EQ(rows[1][5], "NaN");
  EXPECT_EQ(rows[1][4], "0");
  EXPECT_EQ(rows[1][6], "0");
  EXPECT_EQ(csv_rows(slurp(csv))[2][6], "1");
}

// Each misuse, with a valid deck piped in, is refused with status 2 and its message before any
// report line is written. The cases include an output file that cannot be created and a second
// deck.
TEST(ProgramTest, UsageErrorsWriteNothingOnStandardOutput) {
  const Scratch scratch;
  const std::string deck = kData + "/reference/w25a_one_stage.deck";
  const std::string dir = scratch.dir();
  for (auto [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--bogus"}, "selquant: unknown option '--bogus' (see selquant --help)\n"},
           {{"--csv"}, "selquant: option --csv needs a value\n"},
           {{"--epoch", "soon"},
            "selquant: --epoch must be a whole number of seconds since 1970, not 'soon'\n"},
           {{"--quiet=yes"}, "selquant: option --quiet takes no value\n"},
           {{"--kernel", "quick"},
            "selquant: --kernel must be 'specified' or 'fast', not 'quick'\n"},
           {{dir + "/no such deck"},
            "selquant: cannot open the deck '" + dir +
                "/no such deck': No such file or directory\n"},
           {{"--inputs-csv", dir + "/no/such/dir.csv"},
            "selquant: cannot create '" + dir + "/no/such/dir.csv': No such file or directory\n"},
           {{deck, deck}, "selquant: more than one deck: '" + deck + "' and '" + deck + "'\n"}}) {
    const Outcome r = run(deck, args);
    ASSERT_TRUE(WIFEXITED(r.status)) << args[0];
    EXPECT_EQ(WEXITSTATUS(r.status), 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, message);
  }
  // -h succeeds and names every option listed; --version prints a single line starting with the
  // program's name.
  const Outcome help = run("/dev/null", {"-h"});
  EXPECT_EQ(WEXITSTATUS(help.status), 0);
  for (const char* option : {"--threads", "--epoch", "--kernel", "--csv", "--inputs-csv",
                             "--progress", "--quiet", "--help", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const Outcome version = run("/dev/null", {"--version"});
  EXPECT_EQ(WEXITSTATUS(version.status), 0);
  EXPECT_EQ(version.out.rfind("selquant ", 0), 0u);
  EXPECT_EQ(lines(version.out).size(), 1u);
}

// Writing the results CSV to /dev/full fails. The run ends with status 3 and names the file and
// the system's reason.
TEST(ProgramTest, CsvThatCannotBeWrittenIsAFailure) {
  const Outcome r = run(kData + "/e2e/rectangular_150.deck", {"--csv", "/dev/full"});
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 3);
  EXPECT_EQ(r.err,
            "selquant: the CSV file '/dev/full' could not be written: No space left on device\n");
}

// --quiet writes nothing to standard error, while --progress writes only there and leaves the
// report unchanged.
TEST(ProgramTest, ProgressGoesToStandardErrorOnly) {
  const std::string deck = kData + "/e2e/rectangular_150.deck";
  const Outcome quiet = run(deck, {"--quiet"});
  const Outcome shown = run(deck, {"--progress"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(without_cpu_time(shown.out), without_cpu_time(quiet.out));
  // Not a terminal: plain lines, ending with the whole run.
  ASSERT_FALSE(shown.err.empty());
  // Standard error is a pipe here, so progress comes as plain lines, with no carriage returns
  // redrawing one line; the last line covers all 150 passes.
  const std::string last = lines(shown.err).back();
  EXPECT_EQ(last.rfind("selquant: 150/150 passes, ", 0), 0u) << last;
  EXPECT_EQ(shown.err.find('\r'), std::string::npos);
}

// --check reads and checks the deck and computes nothing. A sound deck gives status 0 and silence,
// a doubtful one status 1 and only the deck checks' findings, and a refused or unreadable one
// status 2. None of them writes to standard output.
TEST(ProgramTest, CheckReadsTheDeckAndComputesNothing) {
  const Scratch scratch;
  const Outcome sound = run(kData + "/e2e/rectangular_150.deck", {"--check"});
  EXPECT_EQ(WEXITSTATUS(sound.status), 0);
  EXPECT_EQ(sound.out, "");
  EXPECT_EQ(sound.err, "");
  const std::string doubtful = kData + "/e2e/dfzero_error.deck";
  const Outcome found = run("/dev/null", {"--check", doubtful});
  EXPECT_EQ(WEXITSTATUS(found.status), 1);
  EXPECT_EQ(found.out, "");
  EXPECT_EQ(found.err, deck_findings_of(doubtful));
  const std::string counts = scratch / "refused.deck";
  std::ofstream(counts) << "2 500 1 5 2 2 0.3 0.7\n0.5\n";
  const Outcome refused = run(counts, {"--check"});
  EXPECT_EQ(WEXITSTATUS(refused.status), 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "selquant: number of stages is 5; it must be 1 to 4\n");
  // Reader errors: the located line alone, status 2.
  const std::string shortdeck = scratch / "short2.deck";
  std::ofstream(shortdeck) << "2 500 1 2 2 2 0.3 0.7\n0.5 0.2\n";
  const Outcome broken = run(shortdeck, {"--check"});
  ASSERT_TRUE(WIFEXITED(broken.status));
  EXPECT_EQ(WEXITSTATUS(broken.status), 2);
  EXPECT_EQ(broken.out, "");
  // Under --check a short deck gives only the located line and status 2, with no abort and none of
  // the library's lines that a run adds.
  EXPECT_EQ(broken.err,
            "selquant: line 2: the deck ends before read 3 (predictor weights of stage 1)\n");
}

TEST(ProgramTest, ValuesBeyondTheirRangeAreRefused) {
  const Scratch scratch;
  const std::string deck = scratch / "huge.deck";
  // 1e39 exceeds the largest single-precision value, about 3.4e38, so the effect size is refused.
  std::ofstream(deck) << "0 1 1 1 1 2 0.5 0.5\n0.5\n1\n0 1e39\n0 0\n1\n0.5\n";
  const Outcome r = run(deck);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 2);
  EXPECT_EQ(r.err,
            "selquant: line 4: read 4 (effect sizes, first row): the value 1e39 is beyond the "
            "range of single precision\n");
  EXPECT_EQ(lines(r.out).size(), 1u);  // the start line only
  // A value that underflows to zero fits.
  std::ofstream(deck) << "0 1 1 1 1 2 0.5 0.5\n0.5\n1\n0 1e-50\n0 0\n1\n0.5\n";
  // 1e-50 is below the smallest single-precision value and becomes 0, which is accepted.
  EXPECT_EQ(WEXITSTATUS(run(deck).status), 0);
  // The criterion weights are read in double precision, and -2e400 lies beyond its largest value,
  // about 1.8e308.
  std::ofstream(deck) << "0 1 1 1 1 2 0.5 0.5\n0.5\n1\n0 0\n0 0\n-2e400\n";
  const Outcome d = run(deck, {"--check"});
  EXPECT_EQ(WEXITSTATUS(d.status), 2);
  EXPECT_EQ(d.err,
            "selquant: line 6: read 6 (criterion weights): the value -2e400 is beyond the range "
            "of double precision\n");
}

// Well-formed XML: one root element, tags nested and closed, attributes
// quoted, text without a bare '<' or '&'. Returns an empty string or the fault.
std::string xml_fault(const std::string& x) {
  // A small checker. Only &amp;, &lt;, &gt; and &quot; are known entities, and "<?...?>"
  // declarations are skipped. Attributes must be name="value" in double quotes with no '<' inside,
  // and comments or other "<!" forms count as bad tags. The open stack tracks nesting; roots
  // counts elements opened at top level.
  std::vector<std::string> open;
  std::size_t i = 0;
  int roots = 0;
  // Reads a name of letters, digits, '-', ':' and '_' starting at j and leaves j just past it; an
  // empty result means there is no name there.
  auto name_at = [&](std::size_t& j) {
    const std::size_t b = j;
    while (j < x.size() && (std::isalnum(static_cast<unsigned char>(x[j])) || x[j] == '-' ||
                            x[j] == ':' || x[j] == '_'))
      ++j;
    return x.substr(b, j - b);
  };
  while (i < x.size()) {
    if (x[i] == '&') {
      // Without a ';' the entity is taken as the lone '&', which is not in the list.
      const std::size_t semi = x.find(';', i);
      const std::string ent = x.substr(i, semi == std::string::npos ? 1 : semi - i + 1);
      if (ent != "&amp;" && ent != "&lt;" && ent != "&gt;" && ent != "&quot;")
        return "bad entity at " + std::to_string(i);
      i += ent.size();
      continue;
    }
    if (x[i] != '<') {
      // Outside any element only whitespace may stand.
      if (open.empty() && !std::isspace(static_cast<unsigned char>(x[i])))
        return "text outside the root at " + std::to_string(i);
      ++i;
      continue;
    }
    if (x.compare(i, 2, "<?") == 0) {
      const std::size_t e = x.find("?>", i);
      if (e == std::string::npos) return "unclosed declaration";
      i = e + 2;
      continue;
    }
    if (x.compare(i, 2, "</") == 0) {
      std::size_t j = i + 2;
      const std::string n = name_at(j);
      // A closing tag must name the innermost open element and end with '>' right after the name.
      if (open.empty() || open.back() != n || j >= x.size() || x[j] != '>')
        return "mismatched </" + n + "> at " + std::to_string(i);
      open.pop_back();
      i = j + 1;
      continue;
    }
    std::size_t j = i + 1;
    const std::string n = name_at(j);
    if (n.empty()) return "bad tag at " + std::to_string(i);
    // Reads attributes until '>' or "/>"; running off the end leaves the tag unclosed.
    for (;;) {
      while (j < x.size() && std::isspace(static_cast<unsigned char>(x[j])))
        ++j;
      if (j >= x.size()) return "unclosed tag " + n;
      if (x[j] == '>' || x.compare(j, 2, "/>") == 0) break;
      const std::string attr = name_at(j);
      if (attr.empty() || j + 1 >= x.size() || x[j] != '=' || x[j + 1] != '"')
        return "bad attribute in " + n + " at " + std::to_string(j);
      const std::size_t e = x.find('"', j + 2);
      if (e == std::string::npos || x.substr(j + 2, e - j - 2).find('<') != std::string::npos)
        return "bad attribute value in " + n;
      j = e + 1;
    }
    // Counted only when nothing is open, so two top-level elements make roots 2.
    if (open.empty()) ++roots;
    // '>' opens an element to be closed later; "/>" closes it at once and is stepped over by two
    // characters.
    if (x[j] == '>') {
      open.push_back(n);
      i = j + 1;
    } else {
      i = j + 2;
    }
  }
  // The innermost element still open at the end is named.
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  return roots == 1 ? "" : "not one root element";
}

// The value of attribute name in the first element that contains `with`.
std::string attribute(const std::string& svg, const std::string& with, const std::string& name) {
  // The element runs from the '<' before the first match of with to the next '>'. The attribute is
  // looked for with a blank before it, so "x" does not match inside "data-x"; v skips the blank,
  // the name, '=' and the opening quote. A missing attribute gives an empty string, on which the
  // callers' stod throws and the test fails.
  const std::size_t at = svg.find(with);
  if (at == std::string::npos) return "";
  const std::size_t b = svg.rfind('<', at);
  const std::size_t e = svg.find('>', at);
  const std::string el = svg.substr(b, e - b);
  const std::size_t a = el.find(" " + name + "=\"");
  if (a == std::string::npos) return "";
  const std::size_t v = a + name.size() + 3;
  return el.substr(v, el.find('"', v) - v);
}

// --plot must not change the report, and the figure must be well-formed XML without any script.
TEST(ProgramTest, PlotOfAnExactRun) {
  const Scratch scratch;
  const std::string svg_path = scratch / "exact.svg";
  const std::string deck = kData + "/reference/w25b_two_stage.deck";
  const Outcome r = run(deck, {"--plot", svg_path});
  ASSERT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(without_cpu_time(r.out), without_cpu_time(run(deck).out));
  const std::string svg = slurp(svg_path);
  EXPECT_EQ(xml_fault(svg), "");
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  for (const char* label : {">Stage 1<", ">Stage 2<", ">Group 1<", ">Group 2 (base)<", ">0.8<",
                            "2 stages, 2 groups, 1 sample, exact computation"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  // Stage 2, group 1: quality 0.585 and Cum. AI 0.488 in the report; each mark
  // stands at its value on its panel's axis.
  for (auto [kind, axis, printed] :
       {std::tuple{"quality", "quality-axis-2", 0.585}, std::tuple{"cum_ai", "ai-axis-2", 0.488}}) {
    const std::string mark =
        std::string("data-kind=\"") + kind + "\" data-stage=\"2\" data-group=\"1\"";
    // data-value carries the unrounded value, which must round to the printed one.
    const double v = std::stod(attribute(svg, mark, "data-value"));
    EXPECT_NEAR(v, printed, 0.0005) << kind;
    const std::string id = std::string("id=\"") + axis + "\"";
    const double lo = std::stod(attribute(svg, id, "data-lo"));
    const double hi = std::stod(attribute(svg, id, "data-hi"));
    const double x0 = std::stod(attribute(svg, id, "data-x0"));
    const double x1 = std::stod(attribute(svg, id, "data-x1"));
    // Marks are placed by a linear map of the axis' range lo..hi onto pixels x0..x1: with lo 0, hi
    // 1, x0 100 and x1 500, the value 0.585 lands at 334. The tolerance is half a printed unit in
    // pixels plus 0.01.
    const double want = x0 + (printed - lo) / (hi - lo) * (x1 - x0);
    const double tol = 0.0005 / (hi - lo) * (x1 - x0) + 0.01;
    if (std::string(kind) == "quality") {
      EXPECT_NEAR(std::stod(attribute(svg, mark, "cx")), want, tol);
    } else {
      // The diamond's path starts at its top vertex, straight above the value.
      const std::string d = attribute(svg, mark, "d");
      // d begins with a command letter; substr(1) skips it, and stod reads the top vertex's x.
      EXPECT_NEAR(std::stod(d.substr(1)), want, tol) << d;
    }
  }
}

// In a sampled run the figure marks the summary: each stage's mean quality, and for each group a
// mean Cum. AI and a box with whiskers.
TEST(ProgramTest, PlotOfASampledRunShowsTheSummary) {
  const Scratch scratch;
  const std::string svg_path = scratch / "sampled.svg";
  const std::string deck = kData + "/e2e/rectangular_150.deck";
  const Outcome r = run(deck, {"--plot", svg_path, "--threads", "2"});
  ASSERT_EQ(WEXITSTATUS(r.status), 0);
  const std::string svg = slurp(svg_path);
  EXPECT_EQ(xml_fault(svg), "");
  for (const char* label :
       {">Stage 1<", ">Stage 2<", ">Group 2 (base)<", ">0.8<", "150 samples, rectangular sampling"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  // The marked means are the summary's averages.
  const auto report = lines(r.out);
  int stages = 0;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i].rfind("after stage", 0) != 0) continue;
    ++stages;
    // "after stage" is 11 characters, so the next two hold the stage number; the average quality
    // is the number after the line's last "is".
    const int s = std::stoi(report[i].substr(11, 2));
    const double avq = std::stod(report[i].substr(report[i].rfind("is") + 2));
    const std::string mark = "data-kind=\"quality_mean\" data-stage=\"" + std::to_string(s) + "\"";
    EXPECT_NEAR(std::stod(attribute(svg, mark, "data-value")), avq, 0.00005) << "stage " << s;
    // Two lines below the stage line are the groups' mean Cum. AI values, group 1 first.
    std::istringstream ai(report[i + 2]);
    for (int g = 1; g <= 2; ++g) {
      double avai = 0;
      ai >> avai;
      const std::string m = "data-kind=\"cum_ai_mean\" data-stage=\"" + std::to_string(s) +
                            "\" data-group=\"" + std::to_string(g) + "\"";
      EXPECT_NEAR(std::stod(attribute(svg, m, "data-value")), avai, 0.0005) << s << " " << g;
      // The box and whiskers: the report's 5th, 25th, 50th, 75th and 95th
      // percentiles, the box from the 25th to the 75th on the stage's axis.
      std::istringstream printed(report[i + 13 + 3 * static_cast<std::size_t>(g - 1)]);
      // Group 1's percentile row stands 13 lines below the stage line, and each later group's 3
      // lines further. Its nine points run p1 to p99, so indexes 1, 3, 4, 5 and 7 are p5, p25,
      // p50, p75 and p95.
      std::vector<double> points(9);
      for (double& v : points)
        printed >> v;
      const std::string box = "data-kind=\"cum_ai_box\" data-stage=\"" + std::to_string(s) +
                              "\" data-group=\"" + std::to_string(g) + "\"";
      for (auto [name, at] :
           {std::pair{"data-p5", 1}, std::pair{"data-p25", 3}, std::pair{"data-p50", 4},
            std::pair{"data-p75", 5}, std::pair{"data-p95", 7}})
        EXPECT_NEAR(std::stod(attribute(svg, box, name)), points[static_cast<std::size_t>(at)],
                    0.0005)
            << s << " " << g << " " << name;
      const std::string axis = "id=\"ai-axis-" + std::to_string(s) + "\"";
      const double lo = std::stod(attribute(svg, axis, "data-lo"));
      const double hi = std::stod(attribute(svg, axis, "data-hi"));
      const double x0 = std::stod(attribute(svg, axis, "data-x0"));
      const double x1 = std::stod(attribute(svg, axis, "data-x1"));
      auto px = [&](const char* name) {
        return x0 + (std::stod(attribute(svg, box, name)) - lo) / (hi - lo) * (x1 - x0);
      };
      // The box starts at p25's pixel, and its width reaches p75's pixel but is at least one
      // pixel, so a box whose p25 equals its p75 stays visible.
      EXPECT_NEAR(std::stod(attribute(svg, box, "x")), px("data-p25"), 0.01);
      EXPECT_NEAR(std::stod(attribute(svg, box, "width")),
                  std::max(1.0, px("data-p75") - px("data-p25")), 0.02);
    }
  }
  // Both stages of the deck were found in the report.
  EXPECT_EQ(stages, 2);
  // A figure that cannot be written ends the run with status 3, as a report or a CSV that cannot
  // be written does.
  const Outcome full = run(deck, {"--plot", "/dev/full"});
  EXPECT_EQ(WEXITSTATUS(full.status), 3);
  EXPECT_EQ(full.err,
            "selquant: the figure '/dev/full' could not be written: No space left on device\n");
  // "</a>" at index 6 arrives while b is the innermost open element.
  EXPECT_EQ(xml_fault("<a><b></a></b>"), "mismatched </a> at 6");  // the checker checks
}

// The names in a folder.
std::vector<std::string> folder(const std::string& dir) {
  // Sorted, so folder contents compare equal whatever order the file system lists them in.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each output that would overwrite the deck, clash with another output or write over the report is
// refused with status 2 before anything is written. The deck is recognized as a file, not by its
// spelling, so "misuse/../misuse/my.deck" is refused too.
TEST(ProgramTest, OutputsNeverHarmTheDeck) {
  const Scratch scratch;
  const std::string dir = scratch / "misuse";
  std::filesystem::create_directory(dir);
  const std::string deck = dir + "/my.deck";
  const std::string text = slurp(kData + "/reference/w25b_two_stage.deck");
  std::ofstream(deck) << text;
  // same.csv does not exist yet; "/./same.csv" names the same path another way.
  const std::string same = dir + "/same.csv";
  for (auto [in, args, message] :
       std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
           {deck, {"--csv", deck}, "selquant: --csv names the deck; it would be overwritten\n"},
           {"/dev/null",
            {"--plot", deck, deck},
            "selquant: --plot names the deck '" + deck + "'; it would be overwritten\n"},
           {"/dev/null",
            {"--summary-csv", dir + "/../misuse/my.deck", deck},
            "selquant: --summary-csv names the deck '" + deck + "'; it would be overwritten\n"},
           {deck,
            {"--csv", same, "--inputs-csv", dir + "/./same.csv"},
            "selquant: --csv and --inputs-csv name the same file '" + dir + "/./same.csv'\n"},
           {deck, {"--csv", dir}, "selquant: cannot create '" + dir + "': Is a directory\n"},
           // Standard output (a pipe here) is the report's.
           {deck,
            {"--html", "/dev/fd/1"},
            "selquant: --html names standard output ('/dev/fd/1'), where the report goes; give "
            "it a file of its own\n"}}) {
    const Outcome r = run(in, args);
    ASSERT_TRUE(WIFEXITED(r.status)) << args[0];
    EXPECT_EQ(WEXITSTATUS(r.status), 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(slurp(deck), text);
    EXPECT_EQ(folder(dir), std::vector<std::string>{"my.deck"});
  }
  // Two spellings of one file yet to be made, relative to the folder.
  const Outcome relative = Process(deck, {"--csv", "same.csv", "--summary-csv", "./same.csv"},
                                   "SOURCE_DATE_EPOCH=1772874303", dir)
                               .finish();
  // The run starts in the folder itself, so both relative names resolve there to one file not yet
  // made.
  EXPECT_EQ(WEXITSTATUS(relative.status), 2);
  EXPECT_EQ(relative.err, "selquant: --csv and --summary-csv name the same file './same.csv'\n");
  EXPECT_EQ(folder(dir), std::vector<std::string>{"my.deck"});
  // Standard output sent to a file: the CSV's open would truncate the report
  // under it. /dev/null may take both.
  const std::string report = dir + "/report.txt";
  // The shell sends standard output to report.txt while --csv names /dev/stdout, the same file.
  // The run is refused with status 2 and the file stays empty. std::system returns a wait status,
  // read with WEXITSTATUS.
  const std::string command =
      std::string(SELQUANT_BINARY) + " --csv /dev/stdout " + deck + " > " + report + " 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2);
  EXPECT_EQ(slurp(report), "");
  std::filesystem::remove(report);
  // /dev/null as both standard output and the CSV is allowed.
  EXPECT_EQ(WEXITSTATUS(std::system(
                (std::string(SELQUANT_BINARY) + " --csv /dev/null " + deck + " > /dev/null 2>&1")
                    .c_str())),
            0);
  // The deck expected on standard input, which is empty: the deck file taken
  // for the CSV file stays as it was, and nothing is left beside it.
  const Outcome r = run("/dev/null", {"--csv", deck});
  // No deck is named, so the path after --csv is only an output, and the empty standard input ends
  // the run by a signal.
  ASSERT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "selquant: the deck is empty");
  EXPECT_EQ(slurp(deck), text);
  EXPECT_EQ(folder(dir), std::vector<std::string>{"my.deck"});
}

// Interrupted after the fifth sample with all four outputs asked for: the two CSVs are kept with
// whole rows, and the figure and summary CSV are not written. The rows cover exactly the passes
// whose sample lines were printed.
TEST(ProgramTest, InterruptLeavesWholeRowsAndNoFigure) {
  const Scratch scratch;
  const std::string dir = scratch / "interrupted";
  std::filesystem::create_directory(dir);
  Process p(long_deck(scratch),
            {"--csv", dir + "/r.csv", "--inputs-csv", dir + "/i.csv", "--plot", dir + "/f.svg",
             "--summary-csv", dir + "/s.csv", "--threads", "2"});
  ASSERT_TRUE(p.read_until("Monte Carlo sample number      5\n"));
  p.signal(SIGINT);
  const Outcome r = p.finish();
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  std::size_t passes = 0;
  // Counts the sample lines printed before the interrupt.
  for (const std::string& line : lines(r.out))
    passes += line.rfind("Monte Carlo sample number", 0) == 0;
  EXPECT_EQ(folder(dir), (std::vector<std::string>{"i.csv", "r.csv"}));
  const auto results = csv_rows(slurp(dir + "/r.csv"));
  const auto inputs = csv_rows(slurp(dir + "/i.csv"));
  // Each pass writes a row for each of 4 stages and 5 groups, 20 in all, below the heading.
  ASSERT_EQ(results.size(), 1 + 20 * passes);  // 4 stages, 5 groups
  ASSERT_EQ(inputs.size(), 1 + passes);
  // Every row has as many fields as the heading, so no row was cut off midway.
  for (const auto& row : results)
    EXPECT_EQ(row.size(), results[0].size());
  for (const auto& row : inputs)
    EXPECT_EQ(row.size(), inputs[0].size());
  // The last rows belong to the last printed pass, whose number equals the count of sample lines.
  EXPECT_EQ(results.back()[0], std::to_string(passes));
  EXPECT_EQ(inputs.back()[0], std::to_string(passes));
}

TEST(ProgramTest, AnOutputThroughALinkReplacesWhatTheLinkNames) {
  // The link stays a link; the file it names, not yet there, is made, and
  // its temporary file is beside it, not beside the link.
  const Scratch scratch;
  std::filesystem::create_directory(scratch / "a");
  std::filesystem::create_directory(scratch / "b");
  // The link in b names a file in a, relative to b.
  std::filesystem::create_symlink("../a/t.csv", scratch / "b/l.csv");
  Process p(long_deck(scratch), {"--csv", scratch / "b/l.csv"});
  ASSERT_TRUE(p.read_until("Monte Carlo sample number      2\n"));
  const std::vector<std::string> beside = folder(scratch / "a");
  ASSERT_EQ(beside.size(), 1u);
  // While the run goes on, the CSV is written to a temporary file named after the target and
  // standing beside it in a; b holds only the link.
  EXPECT_EQ(beside[0].rfind(".t.csv.selquant-", 0), 0u) << beside[0];
  EXPECT_EQ(folder(scratch / "b"), std::vector<std::string>{"l.csv"});
  p.signal(SIGINT);
  EXPECT_EQ(WEXITSTATUS(p.finish().status), 1);
  // After the interrupt the link is still a link, and the temporary file has become t.csv.
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "b/l.csv"));
  EXPECT_EQ(folder(scratch / "a"), std::vector<std::string>{"t.csv"});
  EXPECT_EQ(slurp(scratch / "a/t.csv").rfind("sample,stage,group,cutoff,", 0), 0u);
}

TEST(ProgramTest, StatusSaysWhetherThereAreResults) {
  const Scratch scratch;
  // Exact mode, correlations that are no correlation matrix: every pass skipped.
  const std::string deck = scratch / "none.deck";
  // An exact run of three passes whose correlations can never be used, so every pass is skipped.
  std::ofstream(deck) << "0 3 1 1 2 2 0.5 0.5\n0.5\n1 1\n0 0 0\n0 0 0\n1\n-0.9\n0.6 0.6\n";
  const Outcome r = run(deck);
  ASSERT_TRUE(WIFEXITED(r.status));
  // 4 means no results at all; the report says so, and the last message on standard error names
  // it.
  EXPECT_EQ(WEXITSTATUS(r.status), 4);
  EXPECT_NE(r.out.find("No pass could be counted in the summary."), std::string::npos);
  EXPECT_EQ(r.err.substr(r.err.rfind("selquant:")), "selquant: no sample could be computed\n");
}

// --summary-only prints the report without each sample's block, and --summary-csv writes every
// summary statistic; both are checked against a full run.
TEST(ProgramTest, SummaryWithoutTheSamples) {
  const Scratch scratch;
  const std::string deck = kData + "/e2e/rectangular_150.deck";
  const std::string csv = scratch / "summary.csv";
  const Outcome full = run(deck);
  const Outcome brief = run(deck, {"--summary-only", "--summary-csv", csv, "--threads", "2"});
  ASSERT_EQ(WEXITSTATUS(brief.status), 0);
  // The full report without the blocks of the samples: from each sample line
  // up to the blank line that follows its quality of all selected.
  std::string expected;
  bool in_block = false;
  // Drops each block from its sample line through its "Quality all selected" line; skip lines are
  // kept.
  for (const std::string& line : lines(full.out)) {
    if (line.rfind("Monte Carlo sample number", 0) == 0 &&
        line.find("skipped") == std::string::npos) {
      in_block = true;
      // If the text built so far ends in a blank line, that line belongs to the block, and
      // pop_back removes one of the two final newlines.
      if (!expected.empty() && expected.size() >= 2 &&
          expected.substr(expected.size() - 2) == "\n\n")
        expected.pop_back();  // the blank line before the block belongs to it
      continue;
    }
    if (in_block) {
      if (line.rfind("   Quality all selected per stage:", 0) == 0) in_block = false;
      continue;
    }
    expected += line + "\n";
  }
  EXPECT_EQ(without_cpu_time(brief.out), without_cpu_time(expected));
  // The summary CSV: every printed average and percentile, to its decimals.
  const auto rows = csv_rows(slurp(csv));
  EXPECT_EQ(rows[0], (std::vector<std::string>{"stage", "group", "statistic", "quality", "cum_ai",
                                               "stage_ai"}));
  // 2 stages × (all selected and 2 groups) × (mean and 9 percentiles) = 60 rows, plus the heading.
  ASSERT_EQ(rows.size(), 1 + 2 * 3 * 10u);  // 2 stages, all and 2 groups, mean and 9 points
  const auto report = lines(full.out);
  std::size_t checked = 0;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i].rfind("after stage", 0) != 0) continue;
    const int s = std::stoi(report[i].substr(11, 2));
    // Finds the row for the stage, group and statistic. All selected (group "", g 0) reads its
    // quality from column 3, and a group reads its Cum. AI from column 4. A missing row fails the
    // test and yields 0.
    auto field = [&](int g, const std::string& statistic) {
      for (const auto& row : rows)
        if (row[0] == std::to_string(s) && row[1] == (g == 0 ? "" : std::to_string(g)) &&
            row[2] == statistic)
          return std::stod(row[g == 0 ? 3 : 4]);
      ADD_FAILURE() << "no row " << s << " " << g << " " << statistic;
      return 0.0;
    };
    EXPECT_NEAR(field(0, "mean"), std::stod(report[i].substr(report[i].rfind("is") + 2)), 0.00005);
    std::istringstream ai(report[i + 2]);
    for (int g = 1; g <= 2; ++g) {
      double v = 0;
      ai >> v;
      EXPECT_NEAR(field(g, "mean"), v, 0.0005);
    }
    // The percentile rows: quality, then each group's Cum. AI.
    const std::vector<std::string> points = {"p1",  "p5",  "p10", "p25", "p50",
                                             "p75", "p90", "p95", "p99"};
    for (int g = 0; g <= 2; ++g) {
      // All selected's quality percentiles stand 7 lines below the stage line, group 1's Cum. AI
      // percentiles 13 lines below, and each later group's 3 lines further.
      std::istringstream values(report[i + (g == 0 ? 7 : 13 + 3 * (g - 1))]);
      for (const std::string& point : points) {
        double v = 0;
        values >> v;
        EXPECT_NEAR(field(g, point), v, 0.0005) << s << " " << g << " " << point;
        ++checked;
      }
    }
  }
  // 2 stages, each with 3 rows of 9 points.
  EXPECT_EQ(checked, 2 * 3 * 9u);
  // Skipped samples: one line that counts them, before the summary.
  const Outcome skipping = run(kData + "/e2e/invalid_samples.deck", {"--summary-only"});
  // The sampled deck with one skipped sample: the output has no sample lines at all, and the skip
  // line and the not-counted line each appear once.
  const std::string out = without_cpu_time(skipping.out);
  EXPECT_EQ(out.find("Monte Carlo sample number"), std::string::npos);
  EXPECT_NE(out.find("\nMonte Carlo samples skipped: correlations not positive definite:      1\n"
                     "\nPasses not counted in the summary:      1\n"),
            std::string::npos);
}

// The summary from its heading on, without the CPU line.
std::string summary_part(const std::string& report) {
  // Everything from the summary's heading on, including the newline before it, or an empty string
  // if there is no summary. Trailing newlines are trimmed, since an interrupted report and a full
  // one may end differently.
  const std::size_t at = report.find("\nAverage expected quality");
  if (at == std::string::npos) return "";
  std::string s = without_cpu_time(report.substr(at));
  return s.erase(s.find_last_not_of('\n') + 1);
}

TEST(ProgramTest, AnInterruptedSummaryIsThatOfTheSamplesDone) {
  const Scratch scratch;
  // Two threads and the summary only, on the 100000-sample deck, so the interrupt comes long
  // before the run could end.
  Process p(long_deck(scratch), {"--summary-only", "--threads", "2"});
  ASSERT_TRUE(p.read_until("COMPUTATION RESULTS OVERVIEW\n"));
  usleep(500000);  // a hundred samples or more, for the percentiles
  p.signal(SIGINT);
  const Outcome r = p.finish();
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  EXPECT_EQ(r.err, "Interrupt\n");
  const std::string heading = "\n\nInterrupted: the summary of the first";
  const std::size_t at = r.out.find(heading);
  ASSERT_NE(at, std::string::npos) << r.out.substr(r.out.size() - 200);
  // The number of samples done follows the heading, and stoi skips its leading blanks.
  const int done = std::stoi(r.out.substr(at + heading.size()));
  // The number field is 7 characters wide, so " of 100000 samp" starts right after it.
  EXPECT_EQ(r.out.substr(at + heading.size() + 7, 15), " of 100000 samp");
  // The same as a run of that many samples: the same draws, in sample order.
  std::string deck = slurp(scratch / "long.deck");
  // The same deck with the sample count set to the number done. Run with the same default epoch,
  // it draws the same first samples, so equal summaries show that the interrupted summary covers
  // exactly samples 1 to done.
  deck.replace(0, deck.find('\n'), "2 " + std::to_string(done) + " 3 4 10 5 0.1 0.15 0.15 0.2 0.4");
  std::ofstream(scratch / "done.deck") << deck;
  const Outcome whole = run(scratch / "done.deck", {"--summary-only"});
  EXPECT_NE(summary_part(whole.out), "");
  EXPECT_EQ(summary_part(r.out), summary_part(whole.out));
  EXPECT_EQ(r.out.find("CPU TIME"), std::string::npos);
  // While the deck is still being read, an interrupt ends the run at once.
  const std::string fifo = scratch / "deck.fifo";
  // A FIFO lets the test hold the deck open, so the program reads the first line and then waits
  // for more.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Process reading(fifo, {"--summary-only"});
  // Opening the write end blocks until the child has opened the read end, so from here on the
  // program is reading the deck.
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // 21 bytes: the first line with its newline.
  ASSERT_EQ(write(writer, "2 10 1 2 2 2 0.3 0.7\n", 21), 21);
  usleep(200000);
  reading.signal(SIGINT);
  usleep(200000);
  close(writer);  // were it still reading, the deck would end here, too soon
  const Outcome stopped = reading.finish();
  ASSERT_TRUE(WIFEXITED(stopped.status));
  EXPECT_EQ(WEXITSTATUS(stopped.status), 1);
  EXPECT_EQ(stopped.err, "Interrupt\n");
}

TEST(ProgramTest, TheFrontFigureDrawsTheWeightsWithTheirSigns) {
  // Signs free in stage 2; stage 1 has one predictor and no bars.
  const Scratch scratch;
  std::string text = slurp(kData + "/../../examples/bobko_two_stage.toml");
  // 27 is the length of the weights text replaced, so stage 1's weights name CA alone.
  text.replace(text.find("weights = { CA = 1, B = 1 }"), 27, "weights = { CA = 1 }");
  // Stage 1 searched on B alone, where the design weighs CA: B weighs 1.
  text += "signs = \"any\"\nfree = [[\"B\"], [\"CA\", \"SI\", \"C\", \"B\"]]\n";
  // The modified design goes into a file of its own, to be searched by --pareto.
  std::ofstream(scratch / "any.toml") << text;
  const Outcome r =
      run("/dev/null", {"--pareto", scratch / "any.toml", "--plot", scratch / "f.svg"});
  ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  const std::string svg = slurp(scratch / "f.svg");
  EXPECT_EQ(xml_fault(svg), "");
  // Stage 1 has one free predictor, so it gets no weight bars, only a label.
  EXPECT_EQ(svg.find("data-kind=\"weight\" data-stage=\"1\""), std::string::npos);
  EXPECT_NE(svg.find(">Weights of stage 1 (fixed): B 1<"), std::string::npos);
  // The y of the zero line and the pixels per unit of weight in stage 2's weight panel.
  const double zero = std::stod(attribute(svg, "id=\"weights-2\"", "data-zero"));
  const double unit = std::stod(attribute(svg, "id=\"weights-2\"", "data-unit"));
  int negative = 0;
  for (std::size_t at = svg.find("data-kind=\"weight\""); at != std::string::npos;
       at = svg.find("data-kind=\"weight\"", at + 1)) {
    // Each weight bar's element text, from its '<' to its '>'; attribute then looks at that
    // element alone.
    const std::string el = svg.substr(svg.rfind('<', at), svg.find('>', at) - svg.rfind('<', at));
    const double w = std::stod(attribute(el, "data-value", "data-value"));
    const double y = std::stod(attribute(el, "data-value", "y"));
    const double h = std::stod(attribute(el, "data-value", "height"));
    // A bar's height is the weight's size in pixels.
    EXPECT_NEAR(h, std::fabs(w) * unit, 0.01) << el;
    if (w < 0) {
      ++negative;
      // SVG y grows downward: a negative bar starts at the zero line and hangs below it, and a
      // positive bar ends at it.
      EXPECT_GE(y, zero - 0.01) << el;  // below the zero line
    } else {
      EXPECT_LE(y + h, zero + 0.01) << el;
    }
  }
  // With signs free, at least one design on the front has a negative weight.
  EXPECT_GT(negative, 0);
  // The four-fifths label within the panel, below its heading.
  const std::size_t label = svg.find(">0.8<", svg.find("class=\"reference\""));
  // The 0.8 label found after the reference element must stand more than 16 pixels below the panel
  // heading's y.
  const std::size_t heading = svg.find(">Quality of all selected against");
  ASSERT_NE(label, std::string::npos);
  ASSERT_NE(heading, std::string::npos);
  EXPECT_GT(std::stod(attribute(svg.substr(svg.rfind('<', label)), ">0.8<", "y")),
            std::stod(attribute(svg.substr(svg.rfind('<', heading)), ">Quality", "y")) + 16);
}

// Every bundled deck through its design file and back: the same report, byte
// for byte but for the CPU seconds, and the same messages.
class Conversion : public ::testing::TestWithParam<const char*> {};

// Each bundled deck is converted to a design and run, then converted back to a deck and run again;
// both runs must match the plain one.
TEST_P(Conversion, KeepsTheReport) {
  const Scratch scratch;
  const std::string deck = kData + "/" + GetParam() + ".deck";
  const std::string dir = scratch.dir();
  const Outcome plain = run(deck);
  const Outcome design = run(deck, {"--to-design"});
  ASSERT_EQ(WEXITSTATUS(design.status), 0) << design.err;
  // Test processes run side by side: files of their own.
  std::string name = GetParam();
  // "../../examples/x" becomes "______examples_x" and "e2e/normal_100" becomes "e2e_normal_100".
  for (char& c : name)
    if (c == '/' || c == '.') c = '_';
  const std::string toml = dir + "/" + name + ".toml";
  // The design text is the conversion's standard output.
  std::ofstream(toml) << design.out;
  // The design file named as the only argument, with nothing on standard input.
  const Outcome from_design = run("/dev/null", {toml});
  EXPECT_EQ(from_design.status, plain.status);
  // The same findings, naming the design's keys and names instead of reads.
  EXPECT_EQ(lines(from_design.err).size(), lines(plain.err).size()) << from_design.err;
  // The design run words its findings by keys and names, so only the number of its message lines
  // is compared; the deck made back must give the same messages word for word.
  EXPECT_EQ(without_cpu_time(from_design.out), without_cpu_time(plain.out));
  const Outcome back = run("/dev/null", {"--to-deck", toml});
  ASSERT_EQ(WEXITSTATUS(back.status), 0) << back.err;
  const std::string again = dir + "/" + name + ".deck";
  std::ofstream(again) << back.out;
  const Outcome from_deck = run(again);
  EXPECT_EQ(from_deck.err, plain.err);
  EXPECT_EQ(without_cpu_time(from_deck.out), without_cpu_time(plain.out));
}

INSTANTIATE_TEST_SUITE_P(
    Decks, Conversion,
    ::testing::Values("../../examples/two_stage_rectangular", "../../examples/exact_two_stage",
                      "../../examples/normal_three_stage", "../../examples/four_stage_five_group",
                      "e2e/rectangular_150", "e2e/normal_100", "e2e/invalid_samples",
                      "e2e/dfzero_error", "e2e/perfect_correlation", "reference/w22_composite",
                      "reference/w24c_symmetric", "reference/w25b_two_stage"),
    deck_test_name);

// The example design and its deck twin give the same report, while the design's outputs add the
// groups' names.
TEST(ProgramTest, DesignFilesRunAndRefuseWhatIsWrong) {
  const Scratch scratch;
  const std::string design = kData + "/../../examples/two_stage_design.toml";
  const Outcome named =
      run("/dev/null", {design, "--threads", "2", "--csv", scratch / "named.csv", "--summary-csv",
                        scratch / "summary.csv", "--plot", scratch / "named.svg"});
  const Outcome deck = run(kData + "/../../examples/two_stage_rectangular.deck",
                           {"--csv", scratch / "deck.csv", "--plot", scratch / "deck.svg"});
  ASSERT_EQ(WEXITSTATUS(named.status), 0) << named.err;
  EXPECT_EQ(without_cpu_time(named.out), without_cpu_time(deck.out));
  // The files say the groups' names after the columns a deck's have.
  const std::string csv = slurp(scratch / "named.csv"), deck_csv = slurp(scratch / "deck.csv");
  // The design run's CSV heading is the deck run's heading plus a group_name column.
  EXPECT_EQ(csv.substr(0, csv.find('\n')), deck_csv.substr(0, deck_csv.find('\n')) + ",group_name");
  // The first data row, up to the comma before "minority", equals the deck run's first data row,
  // so the name only adds a column.
  EXPECT_EQ(csv.substr(csv.find('\n') + 1, csv.find("minority\n") - csv.find('\n') - 2),
            deck_csv.substr(deck_csv.find('\n') + 1, deck_csv.find('\n', deck_csv.find('\n') + 1) -
                                                         deck_csv.find('\n') - 1));
  // A majority row is followed by pass 2, stage 1, group 1, so rows run group by group within each
  // pass.
  EXPECT_NE(csv.find(",majority\n2,1,1,"), std::string::npos);
  EXPECT_NE(slurp(scratch / "summary.csv").find("1,1,mean,"), std::string::npos);
  EXPECT_NE(slurp(scratch / "summary.csv").find(",majority\n"), std::string::npos);
  EXPECT_NE(slurp(scratch / "named.svg").find(">majority (base)</text>"), std::string::npos);
  EXPECT_NE(slurp(scratch / "deck.svg").find(">Group 2 (base)</text>"), std::string::npos);
  EXPECT_EQ(WEXITSTATUS(run("/dev/null", {"--check", design}).status), 0);
  const std::string bad = scratch / "bad.toml";
  // A design whose stage keeps 1.5 is refused with status 2, and the message gives the file's
  // path, line and column and the key.
  std::ofstream(bad) << "samples = 5\npredictors = [\"a\"]\ncriteria = [\"c\"]\n"
                        "criterion_weights = [1]\n[[stage]]\nretention = 1.5\n";
  const Outcome refused = run("/dev/null", {bad});
  ASSERT_TRUE(WIFEXITED(refused.status));
  EXPECT_EQ(WEXITSTATUS(refused.status), 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "selquant: " + bad +
                             ", line 6, column 13: stage[1].retention: must be above 0 and at "
                             "most 1\n");
  // A deck has no epoch: the conversion says how to keep the numbers.
  std::ofstream(bad) << "epoch = 1765432109\n" << slurp(design) << "\n[costs]\ncognitive = 3\n";
  // An epoch key and a [costs] table, which a deck cannot hold: --to-deck still succeeds and names
  // what it leaves out.
  const Outcome to_deck = run("/dev/null", {"--to-deck", bad});
  EXPECT_EQ(WEXITSTATUS(to_deck.status), 0);
  EXPECT_EQ(to_deck.err,
            "selquant: the deck has no place for the design's epoch 1765432109: run it with "
            "--epoch 1765432109 for the same numbers\n"
            "selquant: the deck has no place for the design's [costs] and [utility]; they are "
            "left out\n");
  std::ofstream(scratch / "epoch.deck") << to_deck.out;
  // The deck made back, run with the design's epoch, gives the design's report.
  EXPECT_EQ(without_cpu_time(run(scratch / "epoch.deck", {"--epoch", "1765432109"}).out),
            without_cpu_time(run("/dev/null", {bad}).out));
  // A .toml file is a design file, even one that holds no key.
  for (auto [text, why] :
       {std::pair{"", "is empty"}, std::pair{"# to do\n\n", "holds no key, only remarks"}}) {
    // Empty and comment-only .toml files are refused as design files rather than read as decks.
    std::ofstream(bad) << text;
    const Outcome empty = run("/dev/null", {bad});
    ASSERT_TRUE(WIFEXITED(empty.status));
    EXPECT_EQ(WEXITSTATUS(empty.status), 2);
    EXPECT_EQ(empty.err, "selquant: " + bad + ": the design file " + why + "\n");
  }
}

// --pareto over two fixed structures, with a predictor name holding a comma; the table, CSV,
// figure and page must name the structures alike.
TEST(ProgramTest, AFrontOfStructuresNamesThemInTheTableTheCsvAndTheFigure) {
  const Scratch scratch;
  const std::string dir = scratch.dir();
  // Biodata renamed with a comma: the CSV quotes the structures that name it.
  std::string text = slurp(kData + "/../../examples/bobko_two_stage.toml");
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\"B\"]", "\"B, bio\"]"},
           {"B = 1 }", "\"B, bio\" = 1 }"},
           {"[pareto]\n", "[costs]\nSI = 150\n\"B, bio\" = 12\n[pareto]\n"},
           {"points = 11\n",
            "points = 5\nconstraints = [\"quality >= 0.3\"]\nstructures = [[[\"CA\", \"B, bio\"], "
            "[\"SI\"]], [[\"C\"], [\"SI\", \"B, bio\"]]]\n"}}) {
    // Each text to be replaced must be present, or the design would not be the one intended.
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), from.size(), to);
  }
  std::ofstream(dir + "/s.toml") << text;
  const Outcome r = run("/dev/null", {"--pareto", dir + "/s.toml", "--csv", dir + "/s.csv",
                                      "--plot", dir + "/s.svg", "--html", dir + "/s.html"});
  ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  const std::vector<std::string> table = lines(r.out);
  const std::vector<std::string> csv = lines(slurp(dir + "/s.csv"));
  // The CSV has a heading and one line per point, like the table.
  ASSERT_EQ(csv.size(), table.size());
  EXPECT_EQ(csv[0].rfind("point,structure,quality,ai_minority,cost,", 0), 0u) << csv[0];
  std::size_t screened = 0;  // points of each structure, in table and CSV alike
  for (std::size_t i = 1; i < csv.size(); ++i) {
    const bool first = csv[i].find(",\"CA+B, bio|SI\",") != std::string::npos;
    EXPECT_TRUE(first || csv[i].find(",\"C|SI+B, bio\",") != std::string::npos) << csv[i];
    // Each structure name starts at column 10 of its table line.
    EXPECT_EQ(table[i].find(first ? " CA+B, bio|SI " : " C|SI+B, bio "), 10u) << table[i];
    // Each pays for what enters: SI after a screen keeping half, B at the
    // first stage or the second.
    const std::vector<std::string> after = csv_rows(csv[i].substr(csv[i].rfind("\",") + 2))[0];
    // After the quoted structure come quality, the Cum. AI and the cost. With stage 1 keeping
    // half, the first structure pays B (12) for everyone and SI (150) for half: 12 + 75 = 87. The
    // second pays both for half: 162 × 0.5 = 81.
    const double cost = std::stod(after[2]);  // after quality and the Cum. AI
    EXPECT_DOUBLE_EQ(cost, first ? 12 + 150 * 0.5 : (150 + 12) * 0.5) << csv[i];
    // Counts the first structure's rows; both structures must have some.
    screened += first;
  }
  EXPECT_GT(screened, 0u);
  EXPECT_LT(screened, csv.size() - 1);
  // The figure: a point per row marked as its structure is in the legend (the
  // fill and the shape), a legend line per structure, the bound where it
  // maps on the quality axis.
  const std::string svg = slurp(dir + "/s.svg");
  // The figure must be well-formed XML before its marks are read.
  EXPECT_EQ(xml_fault(svg), "");
  // Each mark's structure and look: its element, fill and corners.
  auto marks_of = [&](const std::string& kind) {
    std::vector<std::pair<std::string, std::string>> marks;
    for (std::size_t at = 0; (at = svg.find("data-kind=\"" + kind + "\"", at)) != std::string::npos;
         ++at) {
      const std::size_t open = svg.rfind('<', at), close = svg.find("/>", at);
      const std::string element = svg.substr(open, close - open);
      const std::size_t s = element.find("data-structure=\"") + 16;
      const std::size_t f = element.find("fill: ");
      marks.emplace_back(element.substr(s, element.find('"', s) - s),
                         element.substr(0, element.find(' ')) +
                             element.substr(f, element.find('"', f) - f) +
                             std::to_string(std::count(element.begin(), element.end(), 'L')));
    }
    return marks;
  };
  const auto points = marks_of("front"), legend = marks_of("legend");
  // One front mark per CSV row, two legend entries that look different, and each mark looking like
  // its own structure's entry.
  EXPECT_EQ(points.size(), csv.size() - 1);
  ASSERT_EQ(legend.size(), 2u);
  EXPECT_NE(legend[0].second, legend[1].second);
  for (const auto& [structure, look] : points)
    EXPECT_EQ(look, (structure == legend[0].first ? legend[0] : legend[1]).second) << structure;
  EXPECT_NE(svg.find(">CA+B, bio|SI</text>"), std::string::npos);
  EXPECT_NE(svg.find(">C|SI+B, bio</text>"), std::string::npos);
  // The constraint text is escaped inside the attribute: ">=" is written "&gt;=".
  const std::string bound = "data-constraint=\"quality &gt;= 0.3\"";
  const std::string id = "id=\"front-y-1\"";
  const double lo = std::stod(attribute(svg, id, "data-lo"));
  const double hi = std::stod(attribute(svg, id, "data-hi"));
  const double y0 = std::stod(attribute(svg, id, "data-y0"));
  const double y1 = std::stod(attribute(svg, id, "data-y1"));
  // The bound's line stands where 0.3 maps on the quality axis, by the same linear map as the
  // marks.
  EXPECT_NEAR(std::stod(attribute(svg, bound, "y1")), y0 + (0.3 - lo) / (hi - lo) * (y1 - y0),
              0.01);
  // The page: nothing may be fetched, nothing is linked, every row is in its
  // data as the CSV has it.
  const std::string page = slurp(dir + "/s.html");
  // The page allows fetching nothing and links to nothing outside itself, and it carries its rows
  // as JSON inside the page.
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"),
            std::string::npos);
  for (const char* outside : {"<script src", "<link", "src=\"http", "href=\"http", "@import"})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  const std::size_t data = page.find("<script type=\"application/json\" id=\"page-data\">");
  ASSERT_NE(data, std::string::npos);
  const std::string json = page.substr(data, page.find("</script>", data) - data);
  for (std::size_t i = 1; i < csv.size(); ++i) {
    const std::size_t from = csv[i].find(",\"") + 2;
    const std::string structure = csv[i].substr(from, csv[i].find("\",") - from);
    // Each CSV row i must appear in the JSON as an array starting with i and its structure's name.
    EXPECT_NE(json.find("[" + std::to_string(i) + ",\"" + structure + "\","), std::string::npos)
        << i;
  }
  EXPECT_NE(page.find("Made by <code>selquant --pareto "), std::string::npos);
}

// --pareto over the example design writes the front's CSV, table and figure; afterwards the run is
// refused where the design or the options do not fit.
TEST(ProgramTest, ParetoWritesTheFrontAndRefusesWhatIsWrong) {
  const Scratch scratch;
  const std::string design = kData + "/../../examples/bobko_two_stage.toml";
  const std::string dir = scratch.dir();
  const Outcome r = run("/dev/null", {"--pareto", design, "--csv", dir + "/front.csv", "--plot",
                                      dir + "/front.svg", "--threads", "2"});
  ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  const auto rows = csv_rows(slurp(dir + "/front.csv"));
  // After point, quality and the minority's Cum. AI comes one weight column per stage and
  // predictor.
  ASSERT_EQ(rows[0], (std::vector<std::string>{"point", "quality", "ai_minority", "w1_CA", "w1_SI",
                                               "w1_C", "w1_B", "w2_CA", "w2_SI", "w2_C", "w2_B"}));
  // Standard output holds the table, a heading and a line per point, as many lines as the CSV has
  // rows.
  ASSERT_EQ(lines(r.out).size(), rows.size());  // a heading and a line per point
  // Along the front, w1_SI and w1_C (columns 4 and 5) stay 0, and each point has strictly lower
  // quality and strictly higher Cum. AI than the one before.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Not free in the first stage: SI and C; quality falls, Cum. AI rises.
    EXPECT_EQ(rows[i][4], "0");
    EXPECT_EQ(rows[i][5], "0");
    if (i > 1) {
      EXPECT_LT(std::stod(rows[i][1]), std::stod(rows[i - 1][1]));
      EXPECT_GT(std::stod(rows[i][2]), std::stod(rows[i - 1][2]));
    }
  }
  const std::string svg = slurp(dir + "/front.svg");
  EXPECT_EQ(xml_fault(svg), "");
  EXPECT_NE(svg.find("data-kind=\"design\""), std::string::npos);
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(rows[i][0], std::to_string(i));
  // The design's diamond stands where its values, those of an ordinary run,
  // map on the axes.
  const std::string plain = run("/dev/null", {design}).out;
  // Quality and the minority's Cum. AI after the last stage, read from a plain run's summary.
  const std::string after = plain.substr(plain.rfind("after stage 2 over the"));
  const double quality = std::stod(after.substr(after.find(" is ") + 4));
  const double ai = std::stod(after.substr(after.find("are\n") + 4));
  const std::string mark = "data-kind=\"design\"";
  EXPECT_NEAR(std::stod(attribute(svg, mark, "data-x")), ai, 0.0005);
  EXPECT_NEAR(std::stod(attribute(svg, mark, "data-y")), quality, 0.00005);
  // Maps a value onto the named axis' pixels between the attributes from and to, as the figure
  // does.
  auto at = [&](const std::string& axis, const char* from, const char* to, double v) {
    const std::string id = "id=\"" + axis + "\"";
    const double lo = std::stod(attribute(svg, id, "data-lo"));
    const double hi = std::stod(attribute(svg, id, "data-hi"));
    const double p0 = std::stod(attribute(svg, id, from));
    return p0 + (v - lo) / (hi - lo) * (std::stod(attribute(svg, id, to)) - p0);
  };
  std::istringstream path(attribute(svg, mark, "d").substr(1));
  double top_x = 0, top_y = 0;
  // The value's y is therefore top_y + 6, and its x is the top vertex's own x.
  path >> top_x >> top_y;  // the top vertex, 6 above the value
  EXPECT_NEAR(top_x,
              at("front-x-1", "data-x0", "data-x1", std::stod(attribute(svg, mark, "data-x"))),
              0.01);
  EXPECT_NEAR(top_y + 6,
              at("front-y-1", "data-y0", "data-y1", std::stod(attribute(svg, mark, "data-y"))),
              0.01);
  // The same front with one thread, showing progress.
  const Outcome one = run("/dev/null", {"--pareto", design, "--threads", "1", "--progress"});
  // The front with one thread is the same, line for line, as with two.
  EXPECT_EQ(one.out, r.out);
  const std::string shown = lines(one.err).back();
  const std::size_t slash = shown.find('/');
  EXPECT_EQ(shown.rfind("selquant: ", 0), 0u);
  // The last progress line reads "selquant: N/N searches, ...". The count before the slash, with "
  // searches" added, must equal the text after the slash up to the comma.
  EXPECT_EQ(shown.substr(10, slash - 10) + " searches",
            shown.substr(slash + 1, shown.find(',') - slash - 1))
      << shown;
  // Constraints that leave no design: the table's heading, and where they fail.
  std::string none = slurp(design);
  // 39 is the length of the objectives line replaced, leaving quality alone under a constraint no
  // design meets.
  none.replace(none.find("objectives = [\"quality\", \"ai:minority\"]"), 39,
               "objectives = [\"quality\"]\nconstraints = [\"ai:* >= 0.99\"]");
  std::ofstream(dir + "/none.toml") << none;
  const Outcome unmet = run("/dev/null", {"--pareto", dir + "/none.toml"});
  EXPECT_EQ(WEXITSTATUS(unmet.status), 0);
  // Not an error: status 0, only the table heading, and a message naming the nearest constraint.
  EXPECT_EQ(lines(unmet.out).size(), 1u);
  EXPECT_EQ(unmet.err.rfind("selquant: no design meets the constraints; the nearest is "
                            "'ai:minority >= 0.99', where the nearest design reaches 0.",
                            0),
            0u)
      << unmet.err;
  // An unwritable front CSV ends the run with status 3.
  const Outcome full = run("/dev/null", {"--pareto", design, "--csv", "/dev/full"});
  EXPECT_EQ(WEXITSTATUS(full.status), 3);
  EXPECT_EQ(full.err,
            "selquant: the CSV file '/dev/full' could not be written: No space left on device\n");
  // A design without [pareto], a deck, and an output --pareto does not write are each refused with
  // status 2 and nothing on standard output.
  for (auto [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--pareto", kData + "/../../examples/two_stage_design.toml"},
            "selquant: " + kData +
                "/../../examples/two_stage_design.toml: no [pareto] table: its objectives are "
                "needed\n"},
           {{"--pareto", kData + "/e2e/normal_100.deck"},
            "selquant: --pareto needs a design file with a [pareto] table\n"},
           {{"--pareto", design, "--inputs-csv", dir + "/x.csv"},
            "selquant: --pareto writes the front: --csv, --plot and --html carry it\n"}}) {
    const Outcome bad = run("/dev/null", args);
    EXPECT_EQ(WEXITSTATUS(bad.status), 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, message);
  }
}

}  // namespace

// A design's round of a pool: the report as without it, then the table; the
// CSV's rows and the table's agree, on any thread count; --pool-csv needs a
// [pool] table.
TEST(ProgramTest, APoolsRoundFollowsTheReport) {
  const Scratch scratch;
  // plain and pooled differ only by the [pool] table appended to the second.
  const std::string plain = scratch.dir() + "/plain.toml", pooled = scratch.dir() + "/pool.toml";
  const std::string design = slurp(kData + "/../../examples/two_stage_design.toml");
  {
    std::ofstream(plain) << design;
    std::ofstream(pooled) << design << "\n[pool]\napplicants = 60\nrounds = 2000\n";
  }
  const Outcome without = run("/dev/null", {plain, "--threads", "1"});
  std::string csv;
  for (const char* threads : {"1", "2"}) {
    const std::string file = scratch.dir() + "/pool" + threads + ".csv";
    const Outcome with = run("/dev/null", {pooled, "--threads", threads, "--pool-csv", file});
    ASSERT_EQ(WEXITSTATUS(with.status), 0) << with.err;
    // The pool's table follows the ordinary report, and everything before it must be the design's
    // plain report.
    const std::size_t table = with.out.find("\n A round of 60 applicants");
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(without_cpu_time(with.out.substr(0, table)), without_cpu_time(without.out));
    const std::vector<std::string> rows = lines(slurp(file));
    ASSERT_EQ(rows.size(), 1u + 2 * 3);  // a header, two stages of two groups and any
    EXPECT_EQ(rows[0].rfind("stage,group,name,passing_mean,passing_p5,passing_p50,passing_p95,"
                            "none,four_fifths,z,fisher,",
                            0),
              0u);
    // Stage 2's 'any' row has 12 passing at the mean, p5, p50 and p95, and 0 under none, so the
    // count is the same in every round.
    EXPECT_EQ(rows[6].rfind("2,any,any,12,12,12,12,0,", 0), 0u) << rows[6];
    // The first thread count's CSV is kept, and the next one must equal it byte for byte.
    if (csv.empty())
      csv = slurp(file);
    else
      EXPECT_EQ(slurp(file), csv);
  }
  // Pool output with a deck is refused, and so are a calibration table without a calibrating
  // search and a deck conversion of a design with a pool.
  const Outcome deck =
      run(kData + "/reference/w25a_one_stage.deck", {"--pool-csv", scratch.dir() + "/x.csv"});
  EXPECT_EQ(WEXITSTATUS(deck.status), 2);
  EXPECT_EQ(deck.err, "selquant: --pool-csv needs a design file with a [pool] table\n");
  // A calibration's table needs a search with one.
  const Outcome uncalibrated =
      run("/dev/null", {kData + "/../../examples/bobko_two_stage.toml", "--pareto",
                        "--calibration-csv", scratch.dir() + "/c.csv"});
  EXPECT_EQ(WEXITSTATUS(uncalibrated.status), 2);
  EXPECT_EQ(uncalibrated.err,
            "selquant: --calibration-csv needs --pareto and a design file whose [pareto] has a "
            "calibration\n");
  const Outcome to_deck = run("/dev/null", {pooled, "--to-deck"});
  EXPECT_EQ(WEXITSTATUS(to_deck.status), 2);
  EXPECT_EQ(to_deck.err, "selquant: the deck has no place for the [pool] table\n");
}

// Simulated two-stage top-down rounds of 60 applicants against a simulation
// of their own (numpy, 200,000 rounds drawn from the design's correlations
// and effect sizes: four-fifths .906015 (standard error .00065), Z .27351
// (.00100), the hires' mean quality .79363 (.00058)), within four standard
// errors of the difference.
TEST(ProgramTest, SimulatedRoundsMeetAnIndependentSimulation) {
  const Scratch scratch;
  const std::string design = scratch.dir() + "/d.toml", csv = scratch.dir() + "/pool.csv";
  std::ofstream(design) << R"(predictors = ["cognitive", "interview"]
criteria = ["task"]
criterion_weights = [1.0]
[[stage]]
retention = 0.5
weights = { cognitive = 1 }
[[stage]]
retention = 0.2
weights = [0.5, 0.5]
[[group]]
name = "minority"
proportion = 0.3
criterion_d = [-0.4]
predictor_d = [-0.8, -0.3]
[[group]]
name = "majority"
proportion = 0.7
[correlations]
predictors = [[0.3]]
validities = [[0.5, 0.4]]
[pool]
applicants = 60
rounds = 20000
)";
  // The design written above, whose [pool] has 60 applicants and 20000 rounds, run with two
  // threads.
  const Outcome r = run("/dev/null", {design, "--pool-csv", csv, "--threads", "2"});
  ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  const std::vector<std::string> rows = lines(slurp(csv));
  // The heading, then minority, majority and 'any' for each of the two stages, so row 4 is stage
  // 2, group 1.
  ASSERT_EQ(rows.size(), 7u);
  std::vector<std::string> f;  // stage 2, the minority
  std::stringstream row(rows[4]);
  for (std::string v; std::getline(row, v, ',');)
    f.push_back(v);
  // The stage and group fields joined: "2" and "1".
  ASSERT_EQ(f[0] + f[1], "21");
  // Passes when two estimates differ by at most four standard errors of their difference. With se
  // 0.0005 and ref_se 0.00065 that error is about 0.00082, so they may be up to about 0.0033
  // apart.
  auto near = [](double v, double se, double ref, double ref_se) {
    EXPECT_LE(std::fabs(v - ref), 4 * std::sqrt(se * se + ref_se * ref_se)) << v << " " << ref;
  };
  // Each statistic's own standard error stands four columns after it: four_fifths at 8 with 12, z
  // at 9 with 13.
  near(std::stod(f[8]), std::stod(f[12]), 0.906015, 0.00065);  // four_fifths
  near(std::stod(f[9]), std::stod(f[13]), 0.27351, 0.00100);   // z
  // Stage 2's 'any' row, whose field 15 holds the hires' mean quality.
  std::vector<std::string> any;
  std::stringstream all(rows[6]);
  for (std::string v; std::getline(all, v, ',');)
    any.push_back(v);
  // The hires' mean quality, whose own standard error is about .0018.
  near(std::stod(any[15]), 0.0018, 0.79363, 0.00058);
}
