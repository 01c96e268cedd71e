// The parameter check as Submit runs it: for each input, the exact report in
// the Results area, or no report and a run.
#include <utility>
#include <vector>

#include "window_fixture.h"

namespace corvane_test {
namespace {

// Drives the window's Submit with a table of inputs and compares what it leaves in the Results
// area and the status line. A row is played as a user would act: a valid quick run is entered
// first, then the row's buttons are clicked, its texts typed over the fields and Submit pressed. A
// row with a report must match it exactly, while a row without one must get as far as mounting the
// network. A separate test records the status texts in between, to show that a rejected input
// starts no run.
struct Check {
  const char* name;
  // Clicked in list order, and a button may be listed twice: IC, WC, IC ends under IC, so the bad
  // pp is reported again.
  std::vector<const char*> clicks;
  // Field and text pairs, typed last, so a row that names network_edit or k_edit replaces the
  // value the test put there.
  std::vector<std::pair<const char*, const char*>> texts;
  const char* report;  // "" when every field is accepted
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, not
// the bytes of the struct.
void PrintTo(const Check& c, std::ostream* os) { *os << c.name; }

class ParameterCheck : public WindowTest, public ::testing::WithParamInterface<Check> {};

// The row every_field_rejected fixes the order: one header, then Network, pp, k, threshold,
// multiplier, T, alpha and quality factor. A bad value in a field that the chosen weighting or
// diffusion does not use adds no line.
TEST_P(ParameterCheck, ReportsEveryRejectedFieldOnceInFieldOrder) {
  const Check& c = GetParam();
  // A valid, quick run unless the row says otherwise.
  type("network_edit", fixture("star.txt"));
  // 0 is an accepted k, so a row that leaves k alone gets no line for it.
  type("k_edit", QStringLiteral("0"));
  for (const char* button : c.clicks) click(button);
  for (const auto& [field, text] : c.texts) type(field, QString::fromLatin1(text));

  // The checks below read the window at once, so this must return only after the report or the
  // whole run is done.
  submit();

  const QString report = QString::fromLatin1(c.report);
  if (report.isEmpty()) {
    // The log of a run holds times that differ from run to run, so only fixed parts of it are
    // compared.
    EXPECT_TRUE(results().startsWith(QStringLiteral("Network : "))) << results().toStdString();
    EXPECT_FALSE(results().contains(QStringLiteral("Input Error!")));
    // Reaching this line is enough: the path " " passes the check too, and nothing here asks that
    // the network can be read.
    EXPECT_TRUE(results().contains(QStringLiteral("\nMounting graph data on memory.\n")));
  } else {
    // Comparing the whole text also catches a field reported twice and any echo around the report.
    EXPECT_EQ(results(), report);
  }
  EXPECT_EQ(status(), QStringLiteral("Ready."));
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique,
// hence pp_1_5 for 1.5.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterCheck,
    ::testing::Values(
        Check{"empty_network_with_defaults", {}, {{"network_edit", ""}, {"k_edit", "50"}},
              "Input Error!\ncheck Network again.\n"},
        Check{"empty_network_bad_k_negative_multiplier",
              {},
              {{"network_edit", ""}, {"k_edit", "abc"}, {"multiplier_edit", "-2"}},
              "Input Error!\ncheck Network again.\ncheck k again.\n"
              "multiplier cannot have negative value.\n"},
        Check{"network_path_is_not_checked_further", {}, {{"network_edit", " "}}, ""},
        Check{"bad_pp_under_IC", {"weighting_ic_radio"}, {{"pp_edit", "x"}},
              "Input Error!\ncheck pp again.\n"},
        Check{"bad_pp_not_read_under_WC",
              {"weighting_ic_radio", "weighting_wc_radio"},
              {{"pp_edit", "x"}},
              ""},
        Check{"bad_pp_read_again_back_under_IC",
              {"weighting_ic_radio", "weighting_wc_radio", "weighting_ic_radio"},
              {{"pp_edit", "x"}},
              "Input Error!\ncheck pp again.\n"},
        Check{"pp_1", {"weighting_ic_radio"}, {{"pp_edit", "1"}}, ""},
        Check{"pp_0", {"weighting_ic_radio"}, {{"pp_edit", "0"}}, ""},
        Check{"pp_1_5", {"weighting_ic_radio"}, {{"pp_edit", "1.5"}},
              "Input Error!\npp can only have value ranged [0,1].\n"},
        Check{"pp_negative", {"weighting_ic_radio"}, {{"pp_edit", "-0.1"}},
              "Input Error!\npp can only have value ranged [0,1].\n"},
        Check{"k_0", {}, {{"k_edit", "0"}}, ""},
        Check{"k_7_5", {}, {{"k_edit", "7.5"}}, "Input Error!\ncheck k again.\n"},
        Check{"k_empty", {}, {{"k_edit", ""}}, "Input Error!\ncheck k again.\n"},
        Check{"k_negative", {}, {{"k_edit", "-1"}},
              "Input Error!\nk cannot have negative value.\n"},
        Check{"bad_threshold", {}, {{"threshold_edit", "abc"}},
              "Input Error!\ncheck threshold again.\n"},
        Check{"threshold_minus_1", {}, {{"threshold_edit", "-1"}}, ""},
        Check{"multiplier_empty", {}, {{"multiplier_edit", ""}}, ""},
        Check{"multiplier_0", {}, {{"multiplier_edit", "0"}}, ""},
        Check{"multiplier_space", {}, {{"multiplier_edit", " "}},
              "Input Error!\ncheck multiplier again.\n"},
        Check{"empty_T_not_read_under_IC", {}, {{"t_edit", ""}}, ""},
        Check{"empty_T_under_tIC", {"diffusion_tic_radio"}, {{"t_edit", ""}},
              "Input Error!\ncheck T again.\n"},
        Check{"negative_T", {"diffusion_tic_radio"}, {{"t_edit", "-1"}},
              "Input Error!\nT cannot have negative value.\n"},
        Check{"T_0_alpha_0", {"diffusion_tic_radio"}, {{"t_edit", "0"}, {"alpha_edit", "0"}}, ""},
        Check{"bad_alpha", {"diffusion_ticn_radio"}, {{"alpha_edit", "a"}},
              "Input Error!\ncheck alpha again.\n"},
        Check{"negative_alpha", {"diffusion_tic_radio"}, {{"alpha_edit", "-1"}},
              "Input Error!\nalpha cannot have negative value.\n"},
        Check{"bad_quality_factor_not_read_under_tIC", {"diffusion_tic_radio"},
              {{"quality_factor_edit", "q"}}, ""},
        Check{"bad_quality_factor", {"diffusion_icn_radio"}, {{"quality_factor_edit", "q"}},
              "Input Error!\ncheck Quality Factor again.\n"},
        Check{"quality_factor_1_5", {"diffusion_ticn_radio"}, {{"quality_factor_edit", "1.5"}},
              "Input Error!\nquality factor can only have value ranged [0,1].\n"},
        Check{"quality_factor_0", {"diffusion_icn_radio"}, {{"quality_factor_edit", "0"}}, ""},
        Check{"quality_factor_1", {"diffusion_icn_radio"}, {{"quality_factor_edit", "1"}}, ""},
        Check{"every_field_rejected",
              {"weighting_ic_radio", "diffusion_ticn_radio"},
              {{"network_edit", ""},
               {"pp_edit", "2"},
               {"k_edit", "-3"},
               {"threshold_edit", "t"},
               {"multiplier_edit", "m"},
               {"t_edit", "-5"},
               {"alpha_edit", "-1"},
               {"quality_factor_edit", "-0.5"}},
              "Input Error!\ncheck Network again.\npp can only have value ranged [0,1].\n"
              "k cannot have negative value.\ncheck threshold again.\n"
              "check multiplier again.\nT cannot have negative value.\n"
              "alpha cannot have negative value.\n"
              "quality factor can only have value ranged [0,1].\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The report is inserted at the Results area's insertion point and nothing
// else is written: no echo, no run.
class CheckReport : public WindowTest {};

// Network is not typed here and starts empty, so it is reported together with k.
TEST_F(CheckReport, InputErrorLeavesOnlyTheReportAndReadyStatus) {
  type("k_edit", QStringLiteral("x"));
  // Must exist before submit() to see the passing status "Checking parameters.".
  StatusRecorder statuses(find<QLabel>("status_label"));
  submit();
  EXPECT_EQ(results(), QStringLiteral("Input Error!\ncheck Network again.\ncheck k again.\n"));
  // A run would put further texts, such as "Mounting graph on memory.", between these two.
  EXPECT_EQ(statuses.seen(),
            (std::vector<QString>{QStringLiteral("Checking parameters."),
                                  QStringLiteral("Ready.")}));
}

}  // namespace
}  // namespace corvane_test
