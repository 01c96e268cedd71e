// Every text of the window fits between its control's x and the x of the next
// control on its row, measured with the metrics of the font the control uses,
// in the font the window sets: one that Debian's default install has.
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>

#include "window_fixture.h"

namespace corvane_test {
namespace {

// A control with a text and what follows it on its row: the next control, or
// the right edge of the group box it sits in.
struct Row {
  const char* name;
  const char* next;  // the next control, or nullptr for the edge
  int edge;          // the x the text must stay left of when next is nullptr
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class LabelFit : public WindowTest, public ::testing::WithParamInterface<Row> {
 protected:
  // Returns the x the text of GetParam() must stay left of.
  int limit() const {
    const Row& r = GetParam();
    return r.next ? find<QWidget>(r.next)->x() : r.edge;
  }
};

TEST_P(LabelFit, TextStopsShortOfTheNextControl) {
  auto* control = find<QWidget>(GetParam().name);
  ASSERT_NE(control, nullptr);
  // end is one past the text's last pixel column.
  int end = 0;
  if (auto* label = qobject_cast<QLabel*>(control)) {
    end = label->x() + QFontMetrics(label->font()).horizontalAdvance(label->text());
  } else {
    // A button's text comes after its indicator or inside its frame: its
    // natural width holds both.
    end = control->x() + control->sizeHint().width();
  }
  EXPECT_LE(end, limit()) << GetParam().name << " in "
                          << QFontInfo(control->font()).family().toStdString()
                          << " " << QFontInfo(control->font()).pointSize() << " pt";
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, LabelFit,
    ::testing::Values(
        Row{"network_label", "network_edit", 0},
        Row{"browse_button", nullptr, 395},
        Row{"directed_label", "directed_check", 0},
        Row{"weighting_label", "weighting_ic_radio", 0},
        Row{"weighting_ic_radio", "weighting_wc_radio", 0},
        Row{"weighting_wc_radio", "pp_label", 0},
        Row{"pp_label", "pp_edit", 0},
        Row{"diffusion_label", "diffusion_ic_radio", 0},
        Row{"diffusion_ic_radio", "diffusion_tic_radio", 0},
        Row{"diffusion_tic_radio", "diffusion_icn_radio", 0},
        Row{"diffusion_icn_radio", "diffusion_ticn_radio", 0},
        Row{"diffusion_ticn_radio", nullptr, 395},
        Row{"k_label", "k_edit", 0},
        Row{"threshold_label", "threshold_edit", 0},
        Row{"multiplier_label", "multiplier_edit", 0},
        Row{"t_label", "t_edit", 0},
        Row{"alpha_label", "alpha_edit", 0},
        Row{"quality_factor_label", "quality_factor_edit", 0},
        Row{"submit_button", "draw_button", 0},
        Row{"draw_button", "results_frame", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, FontIsDejaVuSansFromTheSystem) {
  const QFontInfo used(window->font());
  EXPECT_EQ(used.family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(used.pointSize(), 8);
  EXPECT_EQ(QFontInfo(find<QLabel>("multiplier_label")->font()).family(), used.family());
}

}  // namespace
}  // namespace corvane_test
