// The parameter check (field texts -> exact report) and the parameter echo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "runs/run_parameters.h"

namespace corvane {
namespace {

// Tables of typed texts, parsed numbers and expected wording pin down the parameter check, the
// echo and the number helpers. This enum is the key of those tables: a case lists just the fields
// it changes, texts_of turns the list into a full ParameterTexts, and that goes to
// check_parameter_texts directly or to checked_run, whose settings feed echo_lines. The weighting
// and diffusion models travel beside the texts because they decide which fields are read at all.
// Expected strings are compared exactly, so a change of wording, order or line splitting shows up
// here as a failure.
enum class Field { network, pp, k, threshold, multiplier, T, alpha, quality_factor };

// One row of the check table. The models are plain ints because they are assigned straight to the
// int-like members of RunParameters, and the report lists only the field messages: the test itself
// puts the "Input Error!" heading in front.
struct CheckCase {
  const char* name;
  int weighting;
  int model;
  std::vector<std::pair<Field, const char*>> typed;  // every other field keeps its initial text
  std::vector<const char*> report;                   // empty: accepted
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter, so a failing case shows its name instead of a dump of the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Builds the texts a user would have left in the fields: the defaults of ParameterTexts,
// overwritten by the listed pairs in order, so a field listed twice ends with its later text. The
// pointers must not be null, since each one is copied into a std::string.
ParameterTexts texts_of(const std::vector<std::pair<Field, const char*>>& typed) {
  ParameterTexts t;
  // The default network text is empty, which the check rejects. Filling it here lets a case that
  // is about another field be accepted; a case that wants the empty text lists Field::network
  // itself, and the loop below then replaces this value.
  t.network = "network.txt";
  for (const auto& [field, text] : typed) {
    const std::string value = text;
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when Field grows. Without a branch, a new field's text would be dropped silently and
    // its cases would run on the default.
    switch (field) {
      case Field::network: t.network = value; break;
      case Field::pp: t.pp = value; break;
      case Field::k: t.k = value; break;
      case Field::threshold: t.threshold = value; break;
      case Field::multiplier: t.multiplier = value; break;
      case Field::T: t.T = value; break;
      case Field::alpha: t.alpha = value; break;
      case Field::quality_factor: t.quality_factor = value; break;
    }
  }
  return t;
}

class ParameterCheck : public ::testing::TestWithParam<CheckCase> {};

// Compares the whole report, not just the presence of a message, so a missing, repeated or
// misplaced line fails. For example, an empty network, k "abc" and multiplier "-2" must give four
// strings: the heading, then the Network, k and multiplier messages.
TEST_P(ParameterCheck, ReportsEveryRejectedFieldOnceInFieldOrder) {
  const CheckCase& c = GetParam();
  RunParameters params;
  // Both models have to be set before the check runs, because they select the fields it reads: pp
  // under the IC weighting, T and alpha for the t- models, the quality factor for the -N models.
  params.weighting_model = c.weighting;
  params.diffusion_model = c.model;
  std::vector<std::string> report;
  // The return value is true when something was rejected, the opposite of a success flag.
  const bool rejected = check_parameter_texts(texts_of(c.typed), params, report);
  std::vector<std::string> expected;
  // The heading comes once, before the first message, however many fields fail. An accepted input
  // leaves the report completely empty, with no heading either.
  if (!c.report.empty()) expected.push_back("Input Error!\n");
  for (const char* line : c.report) expected.push_back(line);
  EXPECT_EQ(report, expected);
  EXPECT_EQ(rejected, !c.report.empty());
}

// Short names for the tables below. Both model families have an IC, so the diffusion models carry
// a leading m: IC is the weighting and mIC the diffusion model. Swapping them still compiles, as
// both are ints.
constexpr int IC = WeightingModel::IC;
constexpr int WC = WeightingModel::WC;
constexpr int mIC = DiffusionModel::IC;
constexpr int mtIC = DiffusionModel::tIC;
constexpr int mICN = DiffusionModel::ICN;
constexpr int mtICN = DiffusionModel::tICN;

// The cases separate two kinds of fault: text that does not parse gives "check ... again", while a
// parsed number outside its range gives the range message. So k "2147483648", one above the int32
// maximum, and k "7.5" are unparsed, but k "-1" is out of range. For the float fields nan and inf
// count as unparsed, as does threshold "1e40", beyond the float maximum of about 3.4e38. The
// lambda turns each name into part of the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fields, ParameterCheck,
    ::testing::Values(
        CheckCase{"initial_values", WC, mIC, {}, {}},
        CheckCase{"empty_network", WC, mIC, {{Field::network, ""}}, {"check Network again.\n"}},
        CheckCase{"network_is_not_trimmed_or_opened", WC, mIC, {{Field::network, " "}}, {}},
        CheckCase{"three_faults_in_order",
                  WC,
                  mIC,
                  {{Field::network, ""}, {Field::k, "abc"}, {Field::multiplier, "-2"}},
                  {"check Network again.\n", "check k again.\n",
                   "multiplier cannot have negative value.\n"}},
        CheckCase{"pp_not_read_under_wc", WC, mIC, {{Field::pp, "abc"}}, {}},
        CheckCase{"pp_not_read_under_given", WeightingModel::given, mtIC, {{Field::pp, "abc"}},
                  {}},
        CheckCase{"given_weighting_under_lt", WeightingModel::given, DiffusionModel::LT,
                  {{Field::k, "x"}}, {"check k again.\n"}},
        CheckCase{"pp_unparsed_under_ic", IC, mIC, {{Field::pp, "abc"}}, {"check pp again.\n"}},
        CheckCase{"pp_empty", IC, mIC, {{Field::pp, ""}}, {"check pp again.\n"}},
        CheckCase{"pp_one", IC, mIC, {{Field::pp, "1"}}, {}},
        CheckCase{"pp_zero", IC, mIC, {{Field::pp, "0"}}, {}},
        CheckCase{"pp_above_one", IC, mIC, {{Field::pp, "1.5"}},
                  {"pp can only have value ranged [0,1].\n"}},
        CheckCase{"pp_negative", IC, mIC, {{Field::pp, "-0.1"}},
                  {"pp can only have value ranged [0,1].\n"}},
        CheckCase{"pp_nan", IC, mIC, {{Field::pp, "nan"}}, {"check pp again.\n"}},
        CheckCase{"pp_inf", IC, mIC, {{Field::pp, "inf"}}, {"check pp again.\n"}},
        CheckCase{"k_zero", WC, mIC, {{Field::k, "0"}}, {}},
        CheckCase{"k_leading_zero", WC, mIC, {{Field::k, "050"}}, {}},
        CheckCase{"k_fraction", WC, mIC, {{Field::k, "7.5"}}, {"check k again.\n"}},
        CheckCase{"k_empty", WC, mIC, {{Field::k, ""}}, {"check k again.\n"}},
        CheckCase{"k_above_int32", WC, mIC, {{Field::k, "2147483648"}}, {"check k again.\n"}},
        CheckCase{"k_negative", WC, mIC, {{Field::k, "-1"}}, {"k cannot have negative value.\n"}},
        CheckCase{"threshold_negative_has_no_range", WC, mIC, {{Field::threshold, "-1"}}, {}},
        CheckCase{"threshold_unparsed", WC, mIC, {{Field::threshold, "abc"}},
                  {"check threshold again.\n"}},
        CheckCase{"threshold_nan", WC, mIC, {{Field::threshold, "nan"}},
                  {"check threshold again.\n"}},
        CheckCase{"threshold_minus_inf", WC, mIC, {{Field::threshold, "-inf"}},
                  {"check threshold again.\n"}},
        CheckCase{"threshold_overflows_float", WC, mIC, {{Field::threshold, "1e40"}},
                  {"check threshold again.\n"}},
        CheckCase{"multiplier_empty_means_none", WC, mIC, {{Field::multiplier, ""}}, {}},
        CheckCase{"multiplier_space_is_not_empty", WC, mIC, {{Field::multiplier, " "}},
                  {"check multiplier again.\n"}},
        CheckCase{"multiplier_zero", WC, mIC, {{Field::multiplier, "0"}}, {}},
        CheckCase{"multiplier_inf", WC, mIC, {{Field::multiplier, "inf"}},
                  {"check multiplier again.\n"}},
        CheckCase{"multiplier_nan", WC, mIC, {{Field::multiplier, "nan"}},
                  {"check multiplier again.\n"}},
        CheckCase{"T_not_read_for_ic", WC, mIC, {{Field::T, ""}, {Field::alpha, "x"}}, {}},
        CheckCase{"T_empty_for_tic", WC, mtIC, {{Field::T, ""}}, {"check T again.\n"}},
        CheckCase{"T_and_alpha_zero", WC, mtIC, {{Field::T, "0"}, {Field::alpha, "0"}}, {}},
        CheckCase{"T_fraction", WC, mtICN, {{Field::T, "1.5"}}, {"check T again.\n"}},
        CheckCase{"T_negative", WC, mtIC, {{Field::T, "-1"}}, {"T cannot have negative value.\n"}},
        CheckCase{"alpha_unparsed", WC, mtIC, {{Field::alpha, "x"}}, {"check alpha again.\n"}},
        CheckCase{"alpha_negative", WC, mtIC, {{Field::alpha, "-0.5"}},
                  {"alpha cannot have negative value.\n"}},
        CheckCase{"alpha_inf", WC, mtICN, {{Field::alpha, "inf"}}, {"check alpha again.\n"}},
        CheckCase{"T_and_alpha_both_rejected", WC, mtIC, {{Field::T, "x"}, {Field::alpha, "-1"}},
                  {"check T again.\n", "alpha cannot have negative value.\n"}},
        CheckCase{"quality_factor_not_read_for_ic", WC, mIC, {{Field::quality_factor, "abc"}}, {}},
        CheckCase{"quality_factor_not_read_for_tic", WC, mtIC, {{Field::quality_factor, "2"}}, {}},
        CheckCase{"quality_factor_above_one", WC, mICN, {{Field::quality_factor, "1.5"}},
                  {"quality factor can only have value ranged [0,1].\n"}},
        CheckCase{"quality_factor_negative", WC, mICN, {{Field::quality_factor, "-0.1"}},
                  {"quality factor can only have value ranged [0,1].\n"}},
        CheckCase{"quality_factor_unparsed", WC, mtICN, {{Field::quality_factor, "abc"}},
                  {"check Quality Factor again.\n"}},
        CheckCase{"quality_factor_nan", WC, mICN, {{Field::quality_factor, "nan"}},
                  {"check Quality Factor again.\n"}},
        CheckCase{"quality_factor_zero_and_one", WC, mICN, {{Field::quality_factor, "0"}}, {}},
        CheckCase{"quality_factor_one", WC, mtICN, {{Field::quality_factor, "1"}}, {}},
        CheckCase{"every_field_rejected",
                  IC,
                  mtICN,
                  {{Field::network, ""},
                   {Field::pp, "x"},
                   {Field::k, "-1"},
                   {Field::threshold, "x"},
                   {Field::multiplier, "x"},
                   {Field::T, "-2"},
                   {Field::alpha, "x"},
                   {Field::quality_factor, "2"}},
                  {"check Network again.\n", "check pp again.\n", "k cannot have negative value.\n",
                   "check threshold again.\n", "check multiplier again.\n",
                   "T cannot have negative value.\n", "check alpha again.\n",
                   "quality factor can only have value ranged [0,1].\n"}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// A rejection does not roll anything back: the params hold what was parsed, so a caller must look
// at the return value before using them. IC weighting with tICN is chosen because this pair makes
// the check read all the fields.
TEST(ParameterCheckValues, ParsedValuesAreStoredAlsoWhenRejected) {
  RunParameters params;
  params.weighting_model = WeightingModel::IC;
  params.diffusion_model = DiffusionModel::tICN;
  std::vector<std::string> report;
  ParameterTexts t = texts_of({{Field::pp, "0.25"},
                               {Field::k, "-3"},
                               {Field::threshold, "1e-05"},
                               {Field::multiplier, ""},
                               {Field::T, "050"},
                               {Field::alpha, "abc"},
                               {Field::quality_factor, "1.5"}});
  // Three of the texts are at fault: k "-3" and quality factor "1.5" are out of range, and alpha
  // "abc" does not parse. The empty multiplier is accepted and stored as 0.
  EXPECT_TRUE(check_parameter_texts(t, params, report));
  EXPECT_EQ(params.network.path, "network.txt");
  EXPECT_EQ(params.pp, 0.25f);
  EXPECT_EQ(params.k, -3);
  // The comparison is exact, so the text "1e-05" must round to the same float as the literal;
  // parsing with less care in the last digit would fail here.
  EXPECT_EQ(params.threshold, 0.00001f);
  EXPECT_EQ(params.multiplier, 0.0f);
  // "050" is read as decimal. A parser that took the leading zero as an octal prefix would store
  // 40.
  EXPECT_EQ(params.T, 50);
  EXPECT_EQ(params.alpha, 0.0f);  // a failed parse stores 0
  EXPECT_EQ(params.quality_factor, 1.5f);
}

// Under WC weighting and the IC model, pp, T, alpha and the quality factor are skipped entirely:
// their bad texts cause no message and their stored values are not touched.
TEST(ParameterCheckValues, FieldsNotReadKeepTheirValues) {
  RunParameters params;
  params.weighting_model = WeightingModel::WC;
  params.diffusion_model = DiffusionModel::IC;
  // These four values differ both from the defaults (0.01, 5, 1 and 0.9) and from the 0 a failed
  // parse would store, so either kind of overwrite is noticed.
  params.pp = 0.125f;
  params.T = 9;
  params.alpha = 2.5f;
  params.quality_factor = 0.25f;
  std::vector<std::string> report;
  ParameterTexts t = texts_of({{Field::pp, "x"}, {Field::T, "x"}, {Field::alpha, "x"},
                               {Field::quality_factor, "x"}});
  EXPECT_FALSE(check_parameter_texts(t, params, report));
  EXPECT_TRUE(report.empty());
  EXPECT_EQ(params.pp, 0.125f);
  EXPECT_EQ(params.T, 9);
  EXPECT_EQ(params.alpha, 2.5f);
  EXPECT_EQ(params.quality_factor, 0.25f);
}

// The same texts and the same params are checked twice with only the weighting changed. The
// unreadable pp text is ignored under WC and reported under IC, so the outcome depends on the
// current model and not on an earlier acceptance.
TEST(ParameterCheckValues, SwitchingWeightingBackToICBringsThePpMessageBack) {
  ParameterTexts t = texts_of({{Field::pp, "abc"}});
  RunParameters params;
  std::vector<std::string> report;
  params.weighting_model = WeightingModel::WC;
  EXPECT_FALSE(check_parameter_texts(t, params, report));
  params.weighting_model = WeightingModel::IC;
  // A separate vector keeps the final comparison to the messages of the second check alone.
  std::vector<std::string> again;
  EXPECT_TRUE(check_parameter_texts(t, params, again));
  EXPECT_EQ(again, (std::vector<std::string>{"Input Error!\n", "check pp again.\n"}));
}

// --- echo -----------------------------------------------------------------------

struct EchoCase {
  const char* name;
  int weighting;
  bool undirected;
  int model;
  std::vector<std::pair<Field, const char*>> typed;
  // The expected echo, one element for each inserted string rather than for each printed line.
  // Under IC weighting, "Weighting Model : IC, " and "pp : 0.01\n" are two elements that together
  // form one line.
  std::vector<const char*> insertions;
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class ParameterEcho : public ::testing::TestWithParam<EchoCase> {};

// Goes through checked_run, so the echo is made from parsed values and not from the typed texts: k
// "050" comes out as 50.
TEST_P(ParameterEcho, ListsTheCheckedValuesOneInsertionEach) {
  const EchoCase& c = GetParam();
  // This object only holds the three choices passed on below; the settings under test are the ones
  // checked_run returns.
  RunParameters params;
  params.weighting_model = c.weighting;
  params.undirected = c.undirected;
  params.diffusion_model = c.model;
  std::vector<std::string> report;
  std::optional<RunParameters> settings = checked_run(
      params.weighting_model, params.undirected, params.diffusion_model, texts_of(c.typed), report);
  // Has to be an ASSERT: a rejected case gives an empty optional, and going on would dereference
  // it.
  ASSERT_TRUE(settings);
  // Converting to std::string makes the comparison one of contents; comparing the const char*
  // elements themselves would compare addresses.
  std::vector<std::string> expected(c.insertions.begin(), c.insertions.end());
  EXPECT_EQ(echo_lines(*settings), expected);
}

// The fixed order is network, weighting, direction, model, seeds, threshold and multiplier,
// followed by T and alpha for the t- models and the quality factor for the -N models. Numbers
// appear in short form: "0.00001" becomes 1e-05, "1e6" becomes 1e+06 and the default multiplier is
// 5, not 5.0. A multiplier typed as "-0" must show as 0, although a stream would print a negative
// zero with its sign.
INSTANTIATE_TEST_SUITE_P(
    Models, ParameterEcho,
    ::testing::Values(
        EchoCase{"initial_settings",
                 WC,
                 true,
                 mIC,
                 {},
                 {"Network : network.txt\n", "Weighting Model : WC\n", "Undirected graph\n",
                  "IC model\n", "# of seeds : 50\n", "threshold : 0.005\n", "multiplier : 5\n"}},
        EchoCase{"ic_weighting_in_two_insertions",
                 IC,
                 false,
                 mIC,
                 {},
                 {"Network : network.txt\n", "Weighting Model : IC, ", "pp : 0.01\n",
                  "Directed graph\n", "IC model\n", "# of seeds : 50\n", "threshold : 0.005\n",
                  "multiplier : 5\n"}},
        EchoCase{"given_weighting_neither_checks_nor_shows_pp",
                 WeightingModel::given,
                 false,
                 mIC,
                 {{Field::pp, "x"}},
                 {"Network : network.txt\n", "Weighting Model : given\n", "Directed graph\n",
                  "IC model\n", "# of seeds : 50\n", "threshold : 0.005\n",
                  "multiplier : 5\n"}},
        EchoCase{"tic_adds_T_and_alpha",
                 WC,
                 true,
                 mtIC,
                 {{Field::T, "0"}, {Field::alpha, "0.5"}},
                 {"Network : network.txt\n", "Weighting Model : WC\n", "Undirected graph\n",
                  "t-IC model\n", "# of seeds : 50\n", "threshold : 0.005\n", "multiplier : 5\n",
                  "T : 0\n", "alpha : 0.5\n"}},
        EchoCase{"icn_adds_quality_factor",
                 WC,
                 false,
                 mICN,
                 {},
                 {"Network : network.txt\n", "Weighting Model : WC\n", "Directed graph\n",
                  "IC-N model\n", "# of seeds : 50\n", "threshold : 0.005\n", "multiplier : 5\n",
                  "Quality Factor : 0.9\n"}},
        EchoCase{"ticn_adds_all_three",
                 IC,
                 true,
                 mtICN,
                 {{Field::pp, "1"}, {Field::quality_factor, "0"}},
                 {"Network : network.txt\n", "Weighting Model : IC, ", "pp : 1\n",
                  "Undirected graph\n", "t-IC-N model\n", "# of seeds : 50\n",
                  "threshold : 0.005\n", "multiplier : 5\n", "T : 5\n", "alpha : 1\n",
                  "Quality Factor : 0\n"}},
        EchoCase{"lt_takes_no_T_alpha_or_quality_factor",
                 IC,
                 false,
                 DiffusionModel::LT,
                 {{Field::pp, "0.1"}},
                 {"Network : network.txt\n", "Weighting Model : IC, ", "pp : 0.1\n",
                  "Directed graph\n", "LT model\n", "# of seeds : 50\n", "threshold : 0.005\n",
                  "multiplier : 5\n"}},
        EchoCase{"number_texts_of_typed_values",
                 WC,
                 true,
                 mIC,
                 {{Field::network, "dir/my net.txt"},
                  {Field::k, "050"},
                  {Field::threshold, "0.00001"},
                  {Field::multiplier, ""}},
                 {"Network : dir/my net.txt\n", "Weighting Model : WC\n", "Undirected graph\n",
                  "IC model\n", "# of seeds : 50\n", "threshold : 1e-05\n", "multiplier : 0\n"}},
        EchoCase{"large_and_negative_values",
                 WC,
                 true,
                 mIC,
                 {{Field::k, "2147483647"}, {Field::threshold, "-1"}, {Field::multiplier, "1e6"}},
                 {"Network : network.txt\n", "Weighting Model : WC\n", "Undirected graph\n",
                  "IC model\n", "# of seeds : 2147483647\n", "threshold : -1\n",
                  "multiplier : 1e+06\n"}},
        EchoCase{"minus_zero_multiplier_is_shown_as_0",
                 WC,
                 true,
                 mIC,
                 {{Field::multiplier, "-0"}},
                 {"Network : network.txt\n", "Weighting Model : WC\n", "Undirected graph\n",
                  "IC model\n", "# of seeds : 50\n", "threshold : 0.005\n", "multiplier : 0\n"}}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

// What a run takes from the checked fields: the quality factor only for the
// -N models, the multiplier 0 (none) for an empty field, the path as typed.
struct SettingsCase {
  const char* name;
  int model;
  // The text as typed, not a number, so that the empty field can be told apart from "0"; both lead
  // to a multiplier value of 0.
  const char* multiplier;
  // What run_quality_factor() must return, which is 1 for a model without the quality factor,
  // whatever stands in that field.
  float run_quality_factor;
  float multiplier_value;
  bool time_constrained;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class CheckedRun : public ::testing::TestWithParam<SettingsCase> {};

// Checks the accessors a run reads its settings from, as opposed to the raw members that the check
// fills.
TEST_P(CheckedRun, CarriesWhatTheModelUses) {
  const SettingsCase& c = GetParam();
  RunParameters params;
  params.diffusion_model = c.model;
  std::vector<std::string> report;
  // Each case types the quality factor 0.25. It differs from the neutral 1 and from the default
  // 0.9, so a model that wrongly used the field, or wrongly ignored it, gives a visibly different
  // result.
  ParameterTexts texts = texts_of({{Field::multiplier, c.multiplier},
                                   {Field::quality_factor, "0.25"}});
  std::optional<RunParameters> settings = checked_run(
      params.weighting_model, params.undirected, params.diffusion_model, texts, report);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->network.path, "network.txt");
  // A network given by path must not count as one held in memory, even though nothing has opened
  // the file.
  EXPECT_FALSE(settings->network.in_memory());
  EXPECT_EQ(settings->run_quality_factor(), c.run_quality_factor);
  EXPECT_EQ(settings->candidate_multiplier(), c.multiplier_value);
  EXPECT_EQ(settings->time_constrained(), c.time_constrained);
}

// The floats here (0, 0.25, 1, 2.5 and 5) have exact binary forms, so plain equality is enough. In
// the icn case the empty multiplier gives 0 and the typed 0.25 is used; in the tic case the same
// 0.25 is passed over for 1.
INSTANTIATE_TEST_SUITE_P(
    Models, CheckedRun,
    ::testing::Values(SettingsCase{"ic", DiffusionModel::IC, "5", 1.0f, 5.0f, false},
                      SettingsCase{"icn", DiffusionModel::ICN, "", 0.25f, 0.0f, false},
                      SettingsCase{"tic", DiffusionModel::tIC, "0", 1.0f, 0.0f, true},
                      SettingsCase{"ticn", DiffusionModel::tICN, "2.5", 0.25f, 2.5f, true},
                      SettingsCase{"lt", DiffusionModel::LT, "5", 1.0f, 5.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One bad field is enough to get an empty optional, and the report then reads just as it does from
// check_parameter_texts, heading included. As a plain TEST it runs under the suite name
// CheckedRun, while the parameterized cases run under Models/CheckedRun.
TEST(CheckedRun, RejectedFieldsGiveNoRun) {
  RunParameters params;
  std::vector<std::string> report;
  EXPECT_FALSE(checked_run(params.weighting_model, params.undirected, params.diffusion_model,
                           texts_of({{Field::k, "x"}}), report));
  EXPECT_EQ(report, (std::vector<std::string>{"Input Error!\n", "check k again.\n"}));
}

// --- defaults, names and the options beyond the window -------------------------

TEST(RunDefaults, TextsAndValuesAreTheSameDefaults) {
  // The defaults exist twice, as texts for the fields and as numbers in RunParameters. This test
  // ties them together: changing one side alone fails the comparisons at the end.
  const ParameterTexts texts;
  const RunParameters params;
  EXPECT_EQ(texts.network, "");
  EXPECT_EQ(texts.pp, "0.01");
  EXPECT_EQ(texts.k, "50");
  EXPECT_EQ(texts.threshold, "0.005");
  EXPECT_EQ(texts.multiplier, "5");
  EXPECT_EQ(texts.T, "5");
  EXPECT_EQ(texts.alpha, "1");
  EXPECT_EQ(texts.quality_factor, "0.9");
  // The pair IC and tICN makes the check read every field. With other models the skipped members
  // would keep their initial values and match without their texts having been parsed.
  RunParameters checked;
  checked.weighting_model = WeightingModel::IC;
  checked.diffusion_model = DiffusionModel::tICN;
  ParameterTexts named = texts;
  // The default network is empty and would be rejected, so any non-empty name is filled in; the
  // network takes no part in the comparison below.
  named.network = "n";
  std::vector<std::string> report;
  ASSERT_FALSE(check_parameter_texts(named, checked, report));
  EXPECT_EQ(checked.pp, params.pp);
  EXPECT_EQ(checked.k, params.k);
  EXPECT_EQ(checked.threshold, params.threshold);
  EXPECT_EQ(checked.multiplier, params.multiplier);
  EXPECT_EQ(checked.T, params.T);
  EXPECT_EQ(checked.alpha, params.alpha);
  EXPECT_EQ(checked.quality_factor, params.quality_factor);
}

// Looks each name up in both directions, so two entries of a table sharing a name or a model would
// fail, since one of them would read back as the other.
TEST(ModelNames, EveryNameReadsBackAsItsModel) {
  for (const ModelName& m : kDiffusionModelNames) {
    EXPECT_EQ(diffusion_model_named(m.name), m.model);
    EXPECT_STREQ(model_name(kDiffusionModelNames, m.model), m.name);
  }
  for (const ModelName& m : kWeightingModelNames) {
    EXPECT_EQ(weighting_model_named(m.name), m.model);
    EXPECT_STREQ(model_name(kWeightingModelNames, m.model), m.name);
  }
  // The literal lists fix the spelling and the order of the names, which the loops above cannot do
  // because they take both sides from the same table.
  EXPECT_EQ(model_name_list(kDiffusionModelNames),
            (std::vector<std::string>{"ic", "tic", "icn", "ticn", "lt"}));
  EXPECT_EQ(model_name_list(kWeightingModelNames),
            (std::vector<std::string>{"ic", "wc", "given"}));
  // Lookup is case-sensitive, and each family has its own table: "ic" is a name in both, but "tic"
  // names a diffusion model only.
  EXPECT_FALSE(diffusion_model_named("IC"));
  EXPECT_FALSE(weighting_model_named("tic"));
}

struct WholeCase {
  const char* text;
  // Both bounds are inclusive. The value matters only for an accepted text; the rejected rows
  // carry a 0 that is not compared.
  std::int64_t low, high, value;
  const char* fault;
  // Set only when the number is above the upper bound, so that this fault can be told from the
  // others without reading the message. It stays false for a number that is too small and for a
  // text that is no whole number.
  bool too_large;
};

class WholeNumberText : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumberText, GivesTheValueOrWhatIsWrong) {
  const WholeCase& c = GetParam();
  const WholeNumber n = parse_whole_number(c.text, c.low, c.high);
  EXPECT_EQ(n.fault, c.fault);
  EXPECT_EQ(n.too_large, c.too_large);
  // An empty fault is what marks success, so the value is looked at only then.
  if (n.fault.empty()) EXPECT_EQ(n.value, c.value);
}

// "0010" is decimal 10 and sits exactly on the upper bound, so it is accepted. Twenty nines do not
// fit in an int64, whose maximum is about 9.2e18, yet the text must be called too large and quoted
// in full, not wrapped round or called unreadable. A sign is not part of a whole number here, so
// "-1" fails as text before its size is considered.
INSTANTIATE_TEST_SUITE_P(
    Texts, WholeNumberText,
    ::testing::Values(WholeCase{"7", 1, 10, 7, "", false},
                      WholeCase{"0010", 1, 10, 10, "", false},
                      WholeCase{"0", 1, 10, 0, "0 is too small (at least 1)", false},
                      WholeCase{"11", 1, 10, 0, "11 is too large (at most 10)", true},
                      WholeCase{"99999999999999999999", 0, 10, 0,
                                "99999999999999999999 is too large (at most 10)", true},
                      WholeCase{"", 1, 10, 0, "the empty text is not a whole number", false},
                      WholeCase{"-1", 1, 10, 0, "-1 is not a whole number", false},
                      WholeCase{"1.5", 1, 10, 0, "1.5 is not a whole number", false}));

// whole_number_in applies the same bounds and wording to a number that is already parsed. Negative
// input is where the two differ: -3 as a number is too small, whereas "-1" as a text is not a
// whole number. 5000 and 4096 show both sides of the thread limit, which is itself allowed.
TEST(WholeNumberValue, SaysWhatTheTextWouldSay) {
  EXPECT_EQ(whole_number_in(0, 1, kMostThreads).fault,
            parse_whole_number("0", 1, kMostThreads).fault);
  EXPECT_EQ(whole_number_in(5000, 1, kMostThreads).fault, "5000 is too large (at most 4096)");
  EXPECT_EQ(whole_number_in(-3, 1, kMostRuns).fault, "-3 is too small (at least 1)");
  EXPECT_EQ(whole_number_in(4096, 1, kMostThreads).fault, "");
}

TEST(Confidence, OnlyStrictlyBetweenZeroAndOne) {
  EXPECT_EQ(confidence_fault(0.99, "0.99"), "");
  EXPECT_EQ(confidence_fault(0.0, "0"), "0 is not a number between 0 and 1");
  EXPECT_EQ(confidence_fault(1.0, "1.0"), "1.0 is not a number between 0 and 1");
  // NaN compares false with everything, so a check written as "at most 0 or at least 1" would let
  // it pass; this case requires it to be refused.
  EXPECT_EQ(confidence_fault(std::nan(""), "nan"), "nan is not a number between 0 and 1");
  EXPECT_EQ(confidence_fault(0.0, ""), "the empty text is not a number between 0 and 1");
}

}  // namespace
}  // namespace corvane
