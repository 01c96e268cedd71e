// The selection controls: which fields each choice enables, the independence
// of the two radio groups, the directed box, and Browse.
#include <QCheckBox>
#include <QFileDialog>
#include <QRadioButton>

#include <vector>

#include "window_fixture.h"

namespace corvane_test {
namespace {

// Clicks and types in a fresh window for each test, then reads back which fields are enabled,
// which buttons are checked and what the texts say. A table of click sequences feeds one test that
// replays them in order. The directed box is judged by the echo of a submitted run as well as by
// its own state. The Browse tests hand a callback to an event-time hook, because the dialog has to
// be answered while the click that opened it is still being handled.
struct Selection {
  const char* name;
  std::vector<const char*> clicks;
  bool pp, t, alpha, quality_factor;  // enabled afterwards
  const char* weighting;              // the checked radio buttons afterwards
  const char* diffusion;
};

void PrintTo(const Selection& s, std::ostream* os) { *os << s.name; }

class SelectionSlots : public WindowTest, public ::testing::WithParamInterface<Selection> {};

TEST_P(SelectionSlots, EnableExactlyTheFieldsOfTheChosenModels) {
  const Selection& s = GetParam();
  // The clicks start from the opening state, WC weighting and IC diffusion, and their order
  // counts. In "weighting_IC_then_WC" the first click enables pp_edit and the second must disable
  // it again.
  for (const char* button : s.clicks) click(button);
  EXPECT_EQ(edit("pp_edit")->isEnabled(), s.pp);
  EXPECT_EQ(edit("t_edit")->isEnabled(), s.t);
  EXPECT_EQ(edit("alpha_edit")->isEnabled(), s.alpha);
  EXPECT_EQ(edit("quality_factor_edit")->isEnabled(), s.quality_factor);
  // These four belong to no particular model, so they must stay enabled in every row of the table.
  for (const char* name : {"k_edit", "threshold_edit", "multiplier_edit", "network_edit"})
    EXPECT_TRUE(edit(name)->isEnabled()) << name;
  EXPECT_TRUE(find<QRadioButton>(s.weighting)->isChecked());
  EXPECT_TRUE(find<QRadioButton>(s.diffusion)->isChecked());
  // The two expected buttons are checked above; a total of 2 over all six also rules out an extra
  // one. The radios share one parent, where Qt's auto-exclusion would keep only one checked if the
  // two sets were not grouped separately.
  int checked = 0;
  for (const char* name : {"weighting_ic_radio", "weighting_wc_radio", "diffusion_ic_radio",
                           "diffusion_tic_radio", "diffusion_icn_radio", "diffusion_ticn_radio"})
    checked += find<QRadioButton>(name)->isChecked();
  EXPECT_EQ(checked, 2);
  // Disabling a field never changes its text.
  EXPECT_EQ(edit("pp_edit")->text(), QStringLiteral("0.01"));
  EXPECT_EQ(edit("t_edit")->text(), QStringLiteral("5"));
  EXPECT_EQ(edit("alpha_edit")->text(), QStringLiteral("1"));
  EXPECT_EQ(edit("quality_factor_edit")->text(), QStringLiteral("0.9"));
}

// A row's name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionSlots,
    ::testing::Values(
        Selection{"weighting_IC", {"weighting_ic_radio"}, true, false, false, false,
                  "weighting_ic_radio", "diffusion_ic_radio"},
        Selection{"weighting_IC_then_WC", {"weighting_ic_radio", "weighting_wc_radio"}, false,
                  false, false, false, "weighting_wc_radio", "diffusion_ic_radio"},
        Selection{"WC_clicked_again", {"weighting_wc_radio"}, false, false, false, false,
                  "weighting_wc_radio", "diffusion_ic_radio"},
        Selection{"tIC", {"diffusion_tic_radio"}, false, true, true, false, "weighting_wc_radio",
                  "diffusion_tic_radio"},
        Selection{"ICN", {"diffusion_icn_radio"}, false, false, false, true,
                  "weighting_wc_radio", "diffusion_icn_radio"},
        Selection{"tICN", {"diffusion_ticn_radio"}, false, true, true, true,
                  "weighting_wc_radio", "diffusion_ticn_radio"},
        Selection{"tICN_then_IC", {"diffusion_ticn_radio", "diffusion_ic_radio"}, false, false,
                  false, false, "weighting_wc_radio", "diffusion_ic_radio"},
        Selection{"IC_clicked_again", {"diffusion_ic_radio", "diffusion_ic_radio"}, false, false,
                  false, false, "weighting_wc_radio", "diffusion_ic_radio"},
        Selection{"tICN_clicked_again", {"diffusion_ticn_radio", "diffusion_ticn_radio"}, false,
                  true, true, true, "weighting_wc_radio", "diffusion_ticn_radio"},
        Selection{"weighting_IC_with_tIC",
                  {"weighting_ic_radio", "diffusion_tic_radio"},
                  true, true, true, false, "weighting_ic_radio", "diffusion_tic_radio"},
        Selection{"ICN_then_weighting_IC_then_tICN",
                  {"diffusion_icn_radio", "weighting_ic_radio", "diffusion_ticn_radio"},
                  true, true, true, true, "weighting_ic_radio", "diffusion_ticn_radio"},
        Selection{"tIC_then_weighting_WC", {"diffusion_tic_radio", "weighting_wc_radio"}, false,
                  true, true, false, "weighting_wc_radio", "diffusion_tic_radio"}),
    [](const auto& info) { return std::string(info.param.name); });

class DirectedBox : public WindowTest, public ::testing::WithParamInterface<int> {};

// The echo of a Submit shows how the run treats the network.
TEST_P(DirectedBox, TreatsTheNetworkAsDirectedExactlyWhileChecked) {
  auto* box = find<QCheckBox>("directed_check");
  // click() toggles the box as a user would, so the parameter is the number of toggles from the
  // unchecked start.
  for (int i = 0; i < GetParam(); ++i) box->click();
  type("network_edit", fixture("star.txt"));
  type("k_edit", QStringLiteral("0"));
  submit();
  // An odd number of clicks leaves the box checked: 3 gives 3 % 2 == 1, directed, while 0, 2 and 6
  // end undirected.
  const bool directed = GetParam() % 2 == 1;
  EXPECT_EQ(box->isChecked(), directed);
  // The newlines on both sides make the match cover a whole line of the echo.
  EXPECT_TRUE(results().contains(directed ? QStringLiteral("\nDirected graph\n")
                                          : QStringLiteral("\nUndirected graph\n")))
      << results().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Toggles, DirectedBox, ::testing::Values(0, 1, 2, 3, 6));

class Browse : public WindowTest {
 protected:
  // Clicks Browse and lets answer handle the file dialog once it is open.
  void browse(const std::function<void(QFileDialog*)>& answer) {
    bool answered = false;
    // The hook must exist before the click. It keeps returning false until a visible dialog is
    // found, and the true after the answer stops it, so the dialog is answered once.
    AtEventPoints points([&] {
      auto* dialog = window->findChild<QFileDialog*>();
      if (!dialog || !dialog->isVisible()) return false;
      answer(dialog);
      answered = true;
      return true;
    });
    click("browse_button");
    // Fails if no dialog became visible before the click returned; otherwise the callback's own
    // effect would go untested.
    EXPECT_TRUE(answered);
  }
};

TEST_F(Browse, CancellingEmptiesTheNetworkField) {
  // The field is filled first, so that its being empty later can only come from the cancelled
  // dialog.
  type("network_edit", fixture("star.txt"));
  browse([](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_TRUE(edit("network_edit")->text().isEmpty());
  submit();
  EXPECT_EQ(results(), QStringLiteral("Input Error!\ncheck Network again.\n"));
}

TEST_F(Browse, ChosenFileFillsTheNetworkField) {
  const QString file = fixture("star.txt");
  browse([&](QFileDialog* dialog) {
    dialog->selectFile(file);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the cast
    // changes only the access and the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(edit("network_edit")->text(), file);
}

}  // namespace
}  // namespace corvane_test
