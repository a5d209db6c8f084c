// Design files: what they read to, the round trip through their text, and
// every kind of error against its exact message.
#include "formats/design_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/study.hpp"
#include "formats/deck.hpp"
#include "textio/listin.hpp"

namespace {

using selquant::Design;

// SELQUANT_TEST_DATA is the test data directory. The example decks are reached from it through
// "/../../examples/…", and the e2e decks lie directly under it.
const std::string kData = SELQUANT_TEST_DATA;

// The whole file is streamed into a string through its buffer. A path that cannot be opened gives
// an empty string, so a wrong path shows up only when the text is parsed.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The deck's text is parsed through a ListReader into a Problem and a Model, then converted by
// design_of. EXPECT_EQ does not stop the test, so a failed read is recorded with the path, and the
// design of whatever was read is still returned.
Design design_of_deck(const std::string& path) {
  std::istringstream in(slurp(path));
  textio::ListReader reader(in);
  selquant::Problem p;
  selquant::Model m;
  EXPECT_EQ(selquant::read_deck(reader, p, m), "") << path;
  return selquant::design_of(p, m);
}

// The worked two-stage example as a design file, with one line replaced.
const std::string kExample = R"(sampling = "rectangular"
samples = 500
predictors = ["cognitive", "interview"]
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
criterion_d = [{ low = -0.5, high = -0.3 }]
predictor_d = { cognitive = { low = -0.8, high = -0.6 }, interview = { low = -0.3, high = -0.1 } }
[[group]]
name = "majority"
proportion = 0.7
[correlations]
predictors = [[{ low = 0.2, high = 0.4 }]]
validities = [[{ low = 0.3, high = 0.5 }, { low = 0.2, high = 0.4 }]]
)";

// Each error case below edits exactly one span of kExample, so every expected line and column
// refers to the example's layout after that single edit.
std::string with(const std::string& from, const std::string& to) {
  std::string s = kExample;
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return s.replace(at, from.size(), to);
}

// The text is read as "d.toml" into a throwaway Design and only the message is kept. An empty
// message means the text was accepted.
std::string error_of(const std::string& text) {
  Design d;
  return selquant::read_design(text, "d.toml", d);
}

// The TOML example must equal the design converted from the same worked example's deck. Before the
// comparison, the deck's design is given the predictor, criterion and group names that a deck
// cannot carry.
TEST(DesignFileTest, TheExampleIsTheDeckWithNames) {
  Design d;
  ASSERT_EQ(selquant::read_design(kExample, "d.toml", d), "");
  Design deck = design_of_deck(kData + "/../../examples/two_stage_rectangular.deck");
  deck.predictors = {"cognitive", "interview"};
  deck.criteria = {"task"};
  deck.groups[0].name = "minority";
  deck.groups[1].name = "majority";
  EXPECT_EQ(d, deck);
  // A value is the single-precision number of the same decimal in a deck.
  EXPECT_EQ(static_cast<double>(d.validities[0][0].first), 0.30000001192092896);
  // Retention is held as a double. It equals the literal 0.2 exactly, which a single-precision
  // copy would not.
  EXPECT_EQ(d.stages[1].retention, 0.2);
}

TEST(DesignFileTest, FormsDecideTheSamplingAndNamesMayLeaveValuesOut) {
  // No sampling given: the forms decide; plain numbers fit every mode.
  Design d;
  // With the sampling line removed, only { low, high } forms and plain numbers are left, and the
  // reader infers rectangular sampling from them.
  ASSERT_EQ(selquant::read_design(with("sampling = \"rectangular\"\n", ""), "d.toml", d), "");
  EXPECT_EQ(d.sampling, selquant::kRectangular);
  const std::string normal = R"(predictors = ["a", "b"]
criteria = ["c"]
criterion_weights = { c = 2 }
[[stage]]
retention = 0.3
weights = { b = 1 }
[[group]]
proportion = 0.25
predictor_d = { a = { mean = -1, sd = 0.1 } }
[[group]]
[correlations]
predictors = [[1, 0.5], [0.5, 1]]
validities = { c = { b = 0.4 } }
)";
  // This design has only { mean, sd } forms and plain numbers, so normal sampling is inferred. It
  // has no samples key, and the count read is 1.
  ASSERT_EQ(selquant::read_design(normal, "n.toml", d), "");
  EXPECT_EQ(d.sampling, selquant::kNormal);
  EXPECT_EQ(d.samples, 1);
  // A table keyed by criterion name becomes a vector in the order of criteria: { c = 2 } gives
  // {2}.
  EXPECT_EQ(d.criterion_weights, std::vector<double>{2});
  // Weights keyed by name set only the named predictors, and the rest get 0: { b = 1 } over
  // predictors a and b gives {0, 1}.
  EXPECT_EQ(d.stages[0].weights, (std::vector<double>{0, 1}));
  // A group with no name key is named by its 1-based position, so the first group becomes
  // "group_1".
  EXPECT_EQ(d.groups[0].name, "group_1");
  // In normal sampling the second field of Uncertain holds the sd, in single precision.
  EXPECT_EQ(d.groups[0].predictor_d[0], (selquant::Uncertain{-1, 0.1f}));
  // Predictor b is absent from the group's predictor_d table, so it is {0, 0}.
  EXPECT_EQ(d.groups[0].predictor_d[1], (selquant::Uncertain{0, 0}));
  EXPECT_EQ(d.groups[1].proportion, 0.75);                         // the base group: the rest
  EXPECT_EQ(d.predictor_r[1][0], (selquant::Uncertain{0.5f, 0}));  // a fixed value: sd 0
  // Only criterion c's validity at predictor b is given, so the validity of predictor a stays {0,
  // 0}.
  EXPECT_EQ(d.validities[0][0], (selquant::Uncertain{0, 0}));
}

TEST(DesignFileTest, EveryDeckRoundTripsThroughItsDesignFile) {
  for (const char* deck :
       {"/../../examples/two_stage_rectangular.deck", "/../../examples/exact_two_stage.deck",
        "/../../examples/normal_three_stage.deck", "/../../examples/four_stage_five_group.deck",
        "/e2e/invalid_samples.deck", "/e2e/perfect_correlation.deck"}) {
    // Each deck is converted, given fields that a deck cannot express, written by write_design and
    // read back. The result must equal the original field by field.
    Design d = design_of_deck(kData + deck);
    // What a deck cannot hold, but a design file does.
    d.epoch = -12345;
    // The costs are all zero except the last, 12.5, so both a whole and a fractional cost are
    // written.
    d.costs.assign(d.predictors.size(), 0.0);
    d.costs.back() = 12.5;
    // 0.1 + 0.2 has no short decimal form, so an equal read-back shows the writer keeps every
    // digit the double needs.
    d.utility = Design::Utility{1000, 0.1 + 0.2};
    d.pool = selquant::PoolPlan{120, selquant::PoolPlan::Composition::fixed,
                                selquant::PoolPlan::Rule::cutoffs, 0.1 + 0.2, 777};
    Design back;
    ASSERT_EQ(selquant::read_design(selquant::write_design(d), "d.toml", back), "") << deck;
    EXPECT_EQ(back, d) << deck;
  }
}

TEST(DesignFileTest, ErrorsNameTheFileTheLineAndTheKey) {
  for (auto [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"predictors = [",
            "d.toml, line 1, column 15: not valid TOML: "
            "Error while parsing array: encountered end-of-file"},
           // Letters from U+00A1 on where whitespace may stand (once undefined
           // behaviour in the TOML reader's test for whitespace).
           {"samples = 10 \u00e9",
            "d.toml, line 1, column 14: not valid TOML: Error while parsing key-value pair: "
            "expected a comment or whitespace, saw '\u00e9'"},
           {"\u023f = 1",
            "d.toml, line 1, column 1: not valid TOML: Error while parsing root table: "
            "expected keys, tables, whitespace or comments, saw '\u023f'"},
           {with("predictor_d = {", "predictors_d = {"),
            "d.toml, line 16, column 16: group[1].predictors_d: unknown key; did you mean "
            "'predictor_d'?"},
           {with("retention = 0.2\n", ""),
            "d.toml, line 9, column 1: stage[2]: the key 'retention' is missing"},
           {with("retention = 0.5", "retention = \"half\""),
            "d.toml, line 7, column 13: stage[1].retention: must be a number"},
           {with("weights = [0.5, 0.5]", "weights = [0.5, 0.5, 1]"),
            "d.toml, line 11, column 11: stage[2].weights: 3 values for 2 predictors"},
           {with("weights = { cognitive = 1 }", "weights = { cognitiv = 1 }"),
            "d.toml, line 8, column 24: stage[1].weights.cognitiv: no predictor 'cognitiv'; did "
            "you mean 'cognitive'?"},
           {with("[[{ low = 0.2, high = 0.4 }]]", "[[1, 0.2], [0.3, 1]]"),
            "d.toml, line 21, column 19: correlations.predictors[1][2]: the matrix is not "
            "symmetric: this element differs from its mirror"},
           {with("[[{ low = 0.2, high = 0.4 }]]", "[[1, 0.2], [0.2, 0.9]]"),
            "d.toml, line 21, column 31: correlations.predictors[2][2]: the diagonal must be 1"},
           {with("[[{ low = 0.2, high = 0.4 }]]", "[[1, 0.2], [0.2, 2]]"),
            "d.toml, line 21, column 31: correlations.predictors[2][2]: the diagonal must be 1"},
           {with("[[{ low = 0.2, high = 0.4 }]]", "[[0.2], [0.1], [0.3]]"),
            "d.toml, line 21, column 14: correlations.predictors: 3 rows: the strict lower "
            "triangle of 2 has 1, the full matrix 2"},
           {with("\"cognitive\", \"interview\"]", "\"cognitive\", \"cognitive\"]"),
            "d.toml, line 3, column 28: predictors[2]: 'cognitive' is named twice"},
           {with("name = \"majority\"", "name = \"minority\""),
            "d.toml, line 18, column 8: group[2].name: 'minority' is named twice"},
           {with("low = -0.5, high = -0.3", "low = -0.2, high = -0.3"),
            "d.toml, line 15, column 16: group[1].criterion_d[1]: low -0.2 is above high -0.3"},
           {with("{ low = 0.3, high = 0.5 }", "{ mean = 0.3, sd = -0.1 }"),
            "d.toml, line 22, column 16: correlations.validities[1][1]: { mean, sd } in a design "
            "whose sampling is \"rectangular\""},
           {kExample + "[costs]\ncognitiv = 10\n",
            "d.toml, line 24, column 12: costs.cognitiv: no predictor 'cognitiv'; did you mean "
            "'cognitive'?"},
           {kExample + "[costs]\ninterview = -1\n",
            "d.toml, line 24, column 13: costs.interview: must be a cost of 0 or more"},
           {kExample + "[utility]\napplicants = 100\n",
            "d.toml, line 23, column 1: utility: the key 'sdy' is missing"},
           // A round's pool: its size, rule, composition and level.
           {kExample + "[pool]\napplicants = 1\n",
            "d.toml, line 24, column 14: pool.applicants: 1 is out of range: 2 to 100000"},
           {kExample + "[pool]\napplicants = 100001\n",
            "d.toml, line 24, column 14: pool.applicants: 100001 is out of range: 2 to 100000"},
           {kExample + "[pool]\napplicants = 50\nrule = \"top_down\"\n",
            "d.toml, line 25, column 8: pool.rule: must be \"top-down\" or \"cutoffs\""},
           {kExample + "[pool]\napplicants = 50\ncomposition = \"drawn\"\n",
            "d.toml, line 25, column 15: pool.composition: must be \"random\" or \"fixed\""},
           {kExample + "[pool]\napplicants = 50\nalpha = 1\n",
            "d.toml, line 25, column 9: pool.alpha: must be above 0 and below 1"},
           {kExample + "[pool]\napplicants = 50\nrounds = 0\n",
            "d.toml, line 25, column 10: pool.rounds: 0 is out of range: 1 to 200000"},
           {kExample + "[pool]\napplicant = 50\n",
            "d.toml, line 24, column 13: pool.applicant: unknown key; did you mean 'applicants'?"},
           {with("proportion = 0.7", "proportion = { low = 0.6, high = 0.8 }"),
            "d.toml, line 19, column 14: group[2].proportion: the base group takes what the "
            "others leave: its proportion is not drawn"},
           {with("proportion = 0.3", "proportion = { low = 0.2, high = 1.2 }"),
            "d.toml, line 14, column 14: group[1].proportion: low and high must be from 0 to 1"},
           {with("samples = 500", "samples = 0"),
            "d.toml, line 2, column 11: samples: 0 is out of range: 1 to 100000"},
           // Hints for a short form, a swap, and single brackets on a table of many.
           {with("{ low = -0.5, high = -0.3 }", "{ lo = -0.5, high = -0.3 }"),
            "d.toml, line 15, column 23: group[1].criterion_d[1].lo: unknown key; did you mean "
            "'low'?"},
           {with("{ low = -0.5, high = -0.3 }", "{ low = -0.5, hgih = -0.3 }"),
            "d.toml, line 15, column 37: group[1].criterion_d[1].hgih: unknown key; did you mean "
            "'high'?"},
           {with("[[group]]\nname = \"majority\"", "[group]\nname = \"majority\""),
            "d.toml, line 17, column 1: not valid TOML: Error while parsing table header: cannot "
            "redefine existing array 'group' as table; each group is a table of its own, written "
            "[[group]] (two brackets)"},
           {with("{ low = 0.2, high = 0.4 }]]", "{ low = 0.2, high = 1.4 }]]"),
            "d.toml, line 21, column 16: correlations.predictors[1][1]: a correlation must lie "
            "in [-1, 1]"}}) {
    // The check is non-fatal, so every case is compared even after one differs.
    EXPECT_EQ(error_of(text), message);
  }
  // Equal bounds are that value.
  Design equal;
  // Equal bounds are accepted, unlike a low above its high, and both stay -0.2.
  ASSERT_EQ(selquant::read_design(with("low = -0.5, high = -0.3", "low = -0.2, high = -0.2"),
                                  "d.toml", equal),
            "");
  EXPECT_EQ(equal.groups[0].criterion_d[0], (selquant::Uncertain{-0.2f, -0.2f}));
  // Mixed forms where no sampling is given; a negative standard deviation.
  const std::string mixed = with("sampling = \"rectangular\"\n", "");
  // The sampling key is absent and one { mean, sd } sits among { low, high } forms. The message is
  // placed on the { low, high } of predictor_d.cognitive and names the { mean, sd } at
  // criterion_d[1] that it conflicts with. The count 27 is the length of "{ low = -0.5, high =
  // -0.3 }".
  std::string normal_one = mixed;
  normal_one.replace(normal_one.find("{ low = -0.5, high = -0.3 }"), 27,
                     "{ mean = -0.5, sd = 0.1 }");
  EXPECT_EQ(error_of(normal_one),
            "d.toml, line 15, column 29: group[1].predictor_d.cognitive: { low, high } beside "
            "{ mean, sd } at group[1].criterion_d[1]: a design mixes forms only with plain "
            "numbers");
  // Sampling is set to normal and every { low, high } becomes a plain number, except the first
  // validity, which becomes { mean = 0.3, sd = -0.5 }. The negative sd is then the only fault
  // left.
  std::string negative = kExample;
  // Everything before the first newline is the sampling line, and it is replaced whole.
  negative.replace(0, negative.find('\n'), "sampling = \"normal\"");
  negative.replace(negative.find("{ low = 0.3, high = 0.5 }"), 25, "{ mean = 0.3, sd = -0.5 }");
  negative.replace(negative.find("{ low = -0.5, high = -0.3 }"), 27, "-0.4");
  negative.replace(negative.find("{ low = -0.8, high = -0.6 }"), 27, "-0.7");
  negative.replace(negative.find("{ low = -0.3, high = -0.1 }"), 27, "-0.2");
  // The text "{ low = 0.2, high = 0.4 }" occurs twice, once in the predictor correlations and once
  // as the second validity. Two finds replace them in that order.
  negative.replace(negative.find("{ low = 0.2, high = 0.4 }"), 25, "0.3");
  negative.replace(negative.find("{ low = 0.2, high = 0.4 }"), 25, "0.3");
  EXPECT_EQ(error_of(negative),
            "d.toml, line 22, column 16: correlations.validities[1][1]: sd -0.5 is negative");
}

TEST(DesignFileTest, AnUncertainProportionIsDrawnAndTheBaseGroupTakesTheRest) {
  // The first group's proportion becomes uncertain, from 0.2 to 0.4. The base group's proportion
  // line is removed; 17 is the length of "proportion = 0.7\n".
  std::string text = with("proportion = 0.3\n", "proportion = { low = 0.2, high = 0.4 }\n");
  text.erase(text.find("proportion = 0.7\n"), 17);
  Design d;
  ASSERT_EQ(selquant::read_design(text, "d.toml", d), "");
  EXPECT_EQ(d.groups[0].uncertain_proportion, (selquant::Uncertain{0.2f, 0.4f}));
  // The fixed proportion read is the middle of the bounds: (0.2 + 0.4) / 2 = 0.3. The base group
  // gets the rest, 0.7, and has no uncertain_proportion of its own.
  EXPECT_DOUBLE_EQ(d.groups[0].proportion, 0.3);
  EXPECT_DOUBLE_EQ(d.groups[1].proportion, 0.7);
  EXPECT_FALSE(d.groups[1].uncertain_proportion);
  Design again;
  // The uncertain proportion must survive a write and read back.
  ASSERT_EQ(selquant::read_design(selquant::write_design(d), "again.toml", again), "");
  EXPECT_EQ(again, d);
  // Drawn between its bounds, the base group taking the rest of every draw.
  d.samples = 2000;
  selquant::StudyOptions options;
  options.epoch = 1772874303;
  const selquant::Study s = selquant::study(d, options);
  const std::vector<double>& minority = s.inputs["prop_1"].values;
  const std::vector<double>& majority = s.inputs["prop_2"].values;
  ASSERT_EQ(minority.size(), 2000u);
  for (std::size_t k = 0; k < minority.size(); ++k) {
    EXPECT_TRUE(minority[k] >= 0.2 && minority[k] <= 0.4) << minority[k];
    // Exact equality shows that the base group's value is computed as 1 minus each draw.
    EXPECT_EQ(majority[k], 1 - minority[k]);
  }
  // The least and greatest draws lie within 0.001 of the bounds, so the draws span the whole
  // range.
  EXPECT_LT(*std::min_element(minority.begin(), minority.end()), 0.201);
  EXPECT_GT(*std::max_element(minority.begin(), minority.end()), 0.399);
}

TEST(DesignFileTest, ContentTellsADesignFromADeck) {
  // The decision rests on content. TOML keys mark a design even after a '#' comment and a blank
  // line. A line of numbers, a remark followed by numbers, or empty text does not.
  EXPECT_TRUE(selquant::is_design_text(kExample));
  EXPECT_TRUE(selquant::is_design_text("# a design\n\nsamples = 5\n"));
  EXPECT_FALSE(selquant::is_design_text("2 500 1 2 2 2 0.3 0.7\n"));
  EXPECT_FALSE(selquant::is_design_text("# a remark\n-1 5\n"));
  EXPECT_FALSE(selquant::is_design_text(""));
}

}  // namespace
