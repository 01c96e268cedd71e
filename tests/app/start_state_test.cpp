// The window as it opens: title, size, every control with its text, place,
// size and state, and the hidden "Influence Cloud" window.
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include "window_fixture.h"

namespace corvane_test {
namespace {

// Pins down what a newly opened window holds: its controls in order, their texts and geometry, and
// which of them are enabled or checked. One table of placements feeds two tests, the first
// comparing text and geometry, the second resizing the window to show that nothing moves. Further
// tests read the initial choices, press Draw while no result is held, and destroy the window to
// follow the lifetime of the separate "Influence Cloud" window. The fixture builds a new window
// for each test, so none depends on what another did.
class StartState : public WindowTest {};

TEST_F(StartState, WindowIsCorvaneDemoAt820By400) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvane Demo"));
  EXPECT_EQ(window->size(), QSize(820, 400));
  // Without a layout nothing rearranges the controls, which is what keeps their coordinates fixed
  // when the window is resized.
  EXPECT_EQ(window->layout(), nullptr);
}

TEST_F(StartState, ControlsAreDirectChildrenInCreationOrder) {
  // Order matters beyond the names: later siblings are stacked above earlier ones, so each frame
  // and group box has to come before the controls lying inside its rectangle. "weighting_group"
  // and "diffusion_group" appear here but not in the placement table below.
  const QStringList expected = {
      "network_frame",      "network_group",        "network_label",
      "network_edit",       "browse_button",        "weighting_label",
      "weighting_group",    "weighting_ic_radio",   "weighting_wc_radio",
      "pp_label",           "pp_edit",              "directed_label",
      "directed_check",     "parameter_frame",      "parameter_group",
      "diffusion_label",    "diffusion_group",      "diffusion_ic_radio",
      "diffusion_tic_radio", "diffusion_icn_radio", "diffusion_ticn_radio",
      "general_group",      "k_label",              "k_edit",
      "threshold_label",    "threshold_edit",       "multiplier_label",
      "multiplier_edit",    "t_options_group",      "t_label",
      "t_edit",             "alpha_label",          "alpha_edit",
      "n_option_group",     "quality_factor_label", "quality_factor_edit",
      "results_frame",      "results_group",        "results_text",
      "status_label",       "submit_button",        "draw_button"};
  QStringList names;
  // Children without an object name are passed over, so only named ones count. The lists are
  // compared whole, so an additional named child fails the test just as a missing one does.
  for (QObject* child : window->children())
    if (!child->objectName().isEmpty()) names << child->objectName();
  EXPECT_EQ(names, expected);
}

struct Placed {
  const char* name;
  const char* text;  // label, button or check box text, group box title
  QRect rect;        // a full rectangle, or only a position when sized is false
  bool sized;
};

void PrintTo(const Placed& p, std::ostream* os) { *os << p.name; }

// These two names stand for the last member of a table row. A "moved" control has only a position
// of its own and takes its size from its size hint.
constexpr bool sized = true;
constexpr bool moved = false;

class ControlPlace : public WindowTest, public ::testing::WithParamInterface<Placed> {
 protected:
  // Returns the control's visible text, whatever its kind.
  QString text_of(QWidget* control) const {
    // The casts go by base class, so QAbstractButton covers push buttons, radio buttons and check
    // boxes alike.
    if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    // Plain frames and the text area end up here, which is why their rows in the table carry an
    // empty text.
    return QString();
  }
};

TEST_P(ControlPlace, HasItsTextPlaceAndSize) {
  const Placed& p = GetParam();
  auto* control = find<QWidget>(p.name);
  // find() has already reported a missing control but goes on; this stops the test before the null
  // pointer is used.
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->parentWidget(), window.get());
  // isVisible() is true only when the window itself is shown too, which the fixture has done by
  // now.
  EXPECT_TRUE(control->isVisible());
  EXPECT_EQ(text_of(control), QString::fromLatin1(p.text));
  if (p.sized) {
    EXPECT_EQ(control->geometry(), p.rect);
  } else {
    // Only the corner of the rectangle counts here. For browse_button, {305, 38, 0, 0} gives the
    // position (305, 38), and the two zeros are never compared.
    EXPECT_EQ(control->pos(), p.rect.topLeft());
    // The hint depends on the font and style in use, so it is asked of the control instead of
    // being written as a number.
    EXPECT_EQ(control->size(), control->sizeHint());
  }
}

TEST_P(ControlPlace, StaysInPlaceWhenTheWindowIsResized) {
  auto* control = find<QWidget>(GetParam().name);
  ASSERT_NE(control, nullptr);
  const QRect before = control->geometry();
  // One size smaller than the opening one, one larger, and then the opening size again, so a shift
  // that is not undone shows as well.
  for (QSize size : {QSize(300, 200), QSize(1200, 900), QSize(820, 400)}) {
    window->resize(size);
    // Lets pending resize and layout events take effect; geometry read before that could miss a
    // later move.
    QApplication::processEvents();
    EXPECT_EQ(control->geometry(), before) << size.width() << "x" << size.height();
  }
}

// Positions are relative to the window, not to the surrounding group box, since every control is a
// direct child. k_edit at (60, 215) thus lies inside general_group, which spans 190 to 250
// vertically.
INSTANTIATE_TEST_SUITE_P(
    EveryControl, ControlPlace,
    ::testing::Values(
        Placed{"network_frame", "", {5, 5, 400, 110}, sized},
        Placed{"network_group", "Network Setting", {15, 15, 380, 90}, sized},
        Placed{"network_label", "Network : ", {25, 45, 0, 0}, moved},
        Placed{"network_edit", "", {82, 40, 215, 20}, sized},
        Placed{"browse_button", "Browse", {305, 38, 0, 0}, moved},
        Placed{"weighting_label", "Weighting Model : ", {120, 75, 0, 0}, moved},
        Placed{"weighting_ic_radio", "IC", {225, 73, 0, 0}, moved},
        Placed{"weighting_wc_radio", "WC", {265, 73, 0, 0}, moved},
        Placed{"pp_label", "PP : ", {317, 75, 0, 0}, moved},
        Placed{"pp_edit", "0.01", {345, 70, 35, 20}, sized},
        Placed{"directed_label", "directed : ", {25, 75, 0, 0}, moved},
        Placed{"directed_check", "", {85, 74, 0, 0}, moved},
        Placed{"parameter_frame", "", {5, 120, 400, 225}, sized},
        Placed{"parameter_group", "Parameter Setting", {15, 130, 380, 205}, sized},
        Placed{"diffusion_label", "Diffusion Model : ", {25, 160, 0, 0}, moved},
        Placed{"diffusion_ic_radio", "IC", {130, 158, 0, 0}, moved},
        Placed{"diffusion_tic_radio", "t-IC", {170, 158, 0, 0}, moved},
        Placed{"diffusion_icn_radio", "IC-N", {220, 158, 0, 0}, moved},
        Placed{"diffusion_ticn_radio", "t-IC-N", {275, 158, 0, 0}, moved},
        Placed{"general_group", "General Parameter", {25, 190, 360, 60}, sized},
        Placed{"k_label", "k : ", {40, 220, 0, 0}, moved},
        Placed{"k_edit", "50", {60, 215, 30, 20}, sized},
        Placed{"threshold_label", "Threshold : ", {100, 220, 0, 0}, moved},
        Placed{"threshold_edit", "0.005", {170, 215, 40, 20}, sized},
        Placed{"multiplier_label", "Multiplier(optional) : ", {220, 220, 0, 0}, moved},
        Placed{"multiplier_edit", "5", {340, 215, 30, 20}, sized},
        Placed{"t_options_group", "t- Options", {25, 260, 170, 60}, sized},
        Placed{"t_label", "T : ", {40, 290, 0, 0}, moved},
        Placed{"t_edit", "5", {60, 285, 30, 20}, sized},
        Placed{"alpha_label", "alpha : ", {100, 290, 0, 0}, moved},
        Placed{"alpha_edit", "1", {145, 285, 30, 20}, sized},
        Placed{"n_option_group", "-N option", {210, 260, 175, 60}, sized},
        Placed{"quality_factor_label", "Quality Factor : ", {225, 290, 0, 0}, moved},
        Placed{"quality_factor_edit", "0.9", {315, 285, 40, 20}, sized},
        Placed{"results_frame", "", {415, 5, 400, 390}, sized},
        Placed{"results_group", "Results", {425, 15, 380, 375}, sized},
        Placed{"results_text", "", {435, 45, 360, 330}, sized},
        Placed{"status_label", "Ready.", {25, 360, 200, 20}, sized},
        Placed{"submit_button", "Submit", {240, 360, 0, 0}, moved},
        Placed{"draw_button", "Draw", {330, 360, 0, 0}, moved}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartState, FramesAreRaisedBoxesOfLineWidthOne) {
  for (const char* name : {"network_frame", "parameter_frame", "results_frame"}) {
    auto* frame = find<QFrame>(name);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameShape(), QFrame::Box) << name;
    EXPECT_EQ(frame->frameShadow(), QFrame::Raised) << name;
    EXPECT_EQ(frame->lineWidth(), 1) << name;
  }
}

TEST_F(StartState, OnlyTheFieldsOfTheInitialModelsAreEnabled) {
  for (const char* name : {"network_edit", "k_edit", "threshold_edit", "multiplier_edit"})
    EXPECT_TRUE(edit(name)->isEnabled()) << name;
  // Each of these waits for a choice that is not made at the start: pp_edit for IC weighting,
  // t_edit and alpha_edit for a t- model, quality_factor_edit for a -N model.
  for (const char* name : {"pp_edit", "t_edit", "alpha_edit", "quality_factor_edit"})
    EXPECT_FALSE(edit(name)->isEnabled()) << name;
  EXPECT_TRUE(find<QWidget>("submit_button")->isEnabled());
  EXPECT_TRUE(find<QWidget>("draw_button")->isEnabled());
}

TEST_F(StartState, WCUndirectedAndICAreChosen) {
  EXPECT_TRUE(find<QRadioButton>("weighting_wc_radio")->isChecked());
  EXPECT_FALSE(find<QRadioButton>("weighting_ic_radio")->isChecked());
  EXPECT_FALSE(find<QCheckBox>("directed_check")->isChecked());
  EXPECT_TRUE(find<QRadioButton>("diffusion_ic_radio")->isChecked());
  for (const char* name : {"diffusion_tic_radio", "diffusion_icn_radio", "diffusion_ticn_radio"})
    EXPECT_FALSE(find<QRadioButton>(name)->isChecked()) << name;
}

TEST_F(StartState, ResultsAreaIsEmptyEditableAndWraps) {
  auto* text = find<QTextEdit>("results_text");
  EXPECT_TRUE(text->toPlainText().isEmpty());
  // The area accepts a cursor and typing, so a user can move the place where text is inserted.
  EXPECT_FALSE(text->isReadOnly());
  EXPECT_EQ(text->lineWrapMode(), QTextEdit::WidgetWidth);
  EXPECT_EQ(status(), QStringLiteral("Ready."));
}

TEST_F(StartState, InfluenceCloudExistsHiddenAndOpensWithoutStartUpPicture) {
  // A precondition: the fixture's working directory is new and empty. If the picture were there,
  // the checks below would say nothing about opening without it.
  ASSERT_FALSE(QFile::exists(QStringLiteral("eagle_filtered.png")));
  QLabel* label = cloud();
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->isVisible());
  // With no parent, Qt does not delete this window together with the main one, so its release has
  // to be tested separately.
  EXPECT_EQ(label->parentWidget(), nullptr);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(StartState, DrawBeforeAnySubmitReportsThatNoGraphExists) {
  // With no result held, Draw writes only its message and leaves both the status and the hidden
  // window as they were.
  draw();
  EXPECT_EQ(results(), QStringLiteral("Graph does not exist.\n"));
  EXPECT_EQ(status(), QStringLiteral("Ready."));
  EXPECT_FALSE(cloud()->isVisible());
}

TEST_F(StartState, DestroyingTheWindowFreesTheInfluenceCloud) {
  window.reset();
  // cloud() searches all top-level windows of the process, hidden ones too, and returns the first
  // match. A window left over here would therefore also be found by later tests in place of their
  // own.
  EXPECT_EQ(cloud(), nullptr);
  // Opening a second window shows that the pair can be created again after the first was
  // destroyed.
  open_window();
  EXPECT_NE(cloud(), nullptr);
}

}  // namespace
}  // namespace corvane_test
