/*
 * Builds the window control by control and carries its input into a run and a drawing. The
 * constructor creates the panels before it calls create_connections, which writes to the controls
 * they made. Radio buttons and the check box put their choice into params at once, while the line
 * edits are read when Submit calls check_parameters. submit_clicked passes a copy of params to a
 * shared driver, which reports back through the RunProgress and ResultHolder overrides. hold
 * stores the finished result and draw_clicked takes it; result and no_result are the state these
 * two paths share and must change together.
 */
#include "app/widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>
#include <QTextEdit>

#include "drawing/render.h"
#include "base/thread_pool.h"
#include "runs/number_text.h"
#include "runs/seed_table.h"

using corvane::DiffusionModel;
using corvane::WeightingModel;

namespace {

// Every control is named after its member, so that it can be found by name.
template <typename T>
T* named(T* control, const char* name) {
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

// The frame is a child of window, so Qt deletes it with the window and the member can stay a plain
// pointer. Siblings created later lie on top, so a frame or group has to be made before the
// controls that appear inside its rectangle, or it would cover them.
QFrame* make_frame(QWidget* window, const char* name, int x, int y, int w, int h) {
  QFrame* frame = named(new QFrame(window), name);
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Raised);
  frame->setLineWidth(1);
  frame->setGeometry(x, y, w, h);
  return frame;
}

// The controls drawn inside a group are its siblings, not its children: their coordinates count
// from the window's corner, and moving or disabling the group does not affect them.
QGroupBox* make_group(QWidget* window, const char* name, const char* title, int x, int y, int w,
                      int h) {
  QGroupBox* group = named(new QGroupBox(QString::fromLatin1(title), window), name);
  group->setGeometry(x, y, w, h);
  return group;
}

// Labels, buttons and check boxes keep their natural size: they are only moved.
template <typename T>
T* make_at(QWidget* window, const char* name, const char* text, int x, int y) {
  // T needs a constructor that takes a text and a parent, as QLabel, QPushButton, QCheckBox and
  // QRadioButton have.
  T* control = named(new T(QString::fromLatin1(text), window), name);
  control->move(x, y);
  return control;
}

// Returns the start-up picture: eagle_filtered.png in the working directory,
// else the one installed in the share folder beside the program's folder,
// which a window started from a desktop's menu finds.
QString start_up_picture() {
  const QString name = QStringLiteral("eagle_filtered.png");
  if (QFile::exists(name)) return name;
  // CORVANE_SHARE_FROM_BIN has to be a string literal, since it is joined to its neighbours at
  // compile time. This path is returned unchecked; if no file is there, the QPixmap loaded from it
  // is simply null.
  return QCoreApplication::applicationDirPath() + QStringLiteral("/" CORVANE_SHARE_FROM_BIN "/") +
         name;
}

QLineEdit* make_edit(QWidget* window, const char* name, int x, int y, int w, int h,
                     const std::string& text = "") {
  QLineEdit* edit = named(new QLineEdit(window), name);
  edit->setGeometry(x, y, w, h);
  edit->setText(QString::fromStdString(text));
  return edit;
}

}  // namespace

Widget::Widget(QWidget* parent) : QWidget(parent) {
  // The results frame ends at x = 410 + 5 + 400 = 815 and y = 5 + 390 = 395, which leaves 5 pixels
  // at the right and bottom edges. A wider or taller panel needs a larger window here.
  resize(820, 400);
  setWindowTitle(QStringLiteral("Corvane Demo"));
  // Every text fits between the fixed positions of its row in this font,
  // which Debian installs by default; the controls take it from the window.
  setFont(QFont(QStringLiteral("DejaVu Sans"), 8));

  create_network_panel();
  create_parameter_panel(115);
  create_results_panel(410, 0);
  create_control_row(360);
  create_connections();

  cloud_label = std::make_unique<QLabel>();
  cloud_pixmap = std::make_unique<QPixmap>(start_up_picture());
  cloud_label->hide();
  cloud_label->setWindowTitle(QStringLiteral("Influence Cloud"));

  // One pool serves all runs. run_options hands out a bare pointer to it, so it must exist before
  // the first Submit and live as long as a run can.
  pool = std::make_unique<corvane::ThreadPool>(corvane::ThreadPool::hardware_threads());
}

// The controls go with the window; the Influence Cloud window, its picture
// and a result not yet drawn are the window's own to free.
Widget::~Widget() {
  // The destructor's body belongs in this file because unique_ptr needs the complete types of
  // QLabel, QPixmap and ThreadPool to delete them, and the header only declares these.
  result.reset();
  no_result = true;
  cloud_label.reset();
  cloud_pixmap.reset();
}

void Widget::create_network_panel() {
  // A default ParameterTexts supplies the starting text of the field, so the defaults are kept in
  // that type and not repeated here.
  const corvane::ParameterTexts initial;
  network_frame = make_frame(this, "network_frame", 5, 5, 400, 110);
  network_group = make_group(this, "network_group", "Network Setting", 15, 15, 380, 90);
  network_label = make_at<QLabel>(this, "network_label", "Network : ", 25, 45);
  network_edit = make_edit(this, "network_edit", 82, 40, 215, 20);
  browse_button = make_at<QPushButton>(this, "browse_button", "Browse", 305, 38);
  weighting_label = make_at<QLabel>(this, "weighting_label", "Weighting Model : ", 120, 75);
  // Radio buttons with the same parent exclude each other by default, and all of them are children
  // of the window. The two button groups keep the choices apart; without them, picking a diffusion
  // model would clear the weighting model.
  weighting_group = named(new QButtonGroup(this), "weighting_group");
  weighting_group->setExclusive(true);
  weighting_ic_radio = make_at<QRadioButton>(this, "weighting_ic_radio", "IC", 225, 73);
  weighting_wc_radio = make_at<QRadioButton>(this, "weighting_wc_radio", "WC", 265, 73);
  weighting_group->addButton(weighting_ic_radio);
  weighting_group->addButton(weighting_wc_radio);
  pp_label = make_at<QLabel>(this, "pp_label", "PP : ", 317, 75);
  pp_edit = make_edit(this, "pp_edit", 345, 70, 35, 20, initial.pp);
  directed_label = make_at<QLabel>(this, "directed_label", "directed : ", 25, 75);
  directed_check = make_at<QCheckBox>(this, "directed_check", "", 85, 74);
}

// Heights are offsets from top. With top = 115 the frame spans 120 to 345, between the network
// frame, which ends at 115, and the control row at 360.
void Widget::create_parameter_panel(int top) {
  const corvane::ParameterTexts initial;
  parameter_frame = make_frame(this, "parameter_frame", 5, top + 5, 400, 225);
  parameter_group =
      make_group(this, "parameter_group", "Parameter Setting", 15, top + 15, 380, 205);
  diffusion_label = make_at<QLabel>(this, "diffusion_label", "Diffusion Model : ", 25, top + 45);
  diffusion_group = named(new QButtonGroup(this), "diffusion_group");
  diffusion_group->setExclusive(true);
  diffusion_ic_radio = make_at<QRadioButton>(this, "diffusion_ic_radio", "IC", 130, top + 43);
  diffusion_tic_radio = make_at<QRadioButton>(this, "diffusion_tic_radio", "t-IC", 170, top + 43);
  diffusion_icn_radio = make_at<QRadioButton>(this, "diffusion_icn_radio", "IC-N", 220, top + 43);
  diffusion_ticn_radio =
      make_at<QRadioButton>(this, "diffusion_ticn_radio", "t-IC-N", 275, top + 43);
  diffusion_group->addButton(diffusion_ic_radio);
  diffusion_group->addButton(diffusion_tic_radio);
  diffusion_group->addButton(diffusion_icn_radio);
  diffusion_group->addButton(diffusion_ticn_radio);

  general_group = make_group(this, "general_group", "General Parameter", 25, top + 75, 360, 60);
  k_label = make_at<QLabel>(this, "k_label", "k : ", 40, top + 105);
  k_edit = make_edit(this, "k_edit", 60, top + 100, 30, 20, initial.k);
  threshold_label = make_at<QLabel>(this, "threshold_label", "Threshold : ", 100, top + 105);
  threshold_edit = make_edit(this, "threshold_edit", 170, top + 100, 40, 20, initial.threshold);
  multiplier_label =
      make_at<QLabel>(this, "multiplier_label", "Multiplier(optional) : ", 220, top + 105);
  multiplier_edit = make_edit(this, "multiplier_edit", 340, top + 100, 30, 20, initial.multiplier);

  t_options_group = make_group(this, "t_options_group", "t- Options", 25, top + 145, 170, 60);
  t_label = make_at<QLabel>(this, "t_label", "T : ", 40, top + 175);
  // T, alpha and the quality factor start empty here; create_connections fills them in.
  t_edit = make_edit(this, "t_edit", 60, top + 170, 30, 20);
  alpha_label = make_at<QLabel>(this, "alpha_label", "alpha : ", 100, top + 175);
  alpha_edit = make_edit(this, "alpha_edit", 145, top + 170, 30, 20);

  n_option_group = make_group(this, "n_option_group", "-N option", 210, top + 145, 175, 60);
  quality_factor_label =
      make_at<QLabel>(this, "quality_factor_label", "Quality Factor : ", 225, top + 175);
  quality_factor_edit = make_edit(this, "quality_factor_edit", 315, top + 170, 40, 20);
}

void Widget::create_results_panel(int left, int top) {
  results_frame = make_frame(this, "results_frame", left + 5, top + 5, 400, 390);
  results_group = make_group(this, "results_group", "Results", left + 15, top + 15, 380, 375);
  results_text = named(new QTextEdit(this), "results_text");
  results_text->setGeometry(left + 25, top + 45, 360, 330);
  results_text->setLineWrapMode(QTextEdit::WidgetWidth);
  // The user may type here and move the text cursor. Reports go in with insertPlainText, so they
  // land at that cursor and not necessarily at the end.
  results_text->setReadOnly(false);
}

void Widget::create_control_row(int top) {
  status_label = named(new QLabel(QStringLiteral("Ready."), this), "status_label");
  // Unlike the make_at labels this one has a fixed width, because its text changes and a label
  // outside a layout does not grow with it. It ends at 225, short of the Submit button at 240.
  status_label->setGeometry(25, top, 200, 20);
  submit_button = make_at<QPushButton>(this, "submit_button", "Submit", 240, top);
  draw_button = make_at<QPushButton>(this, "draw_button", "Draw", 330, top);
}

void Widget::create_connections() {
  connect(browse_button, &QPushButton::clicked, this, &Widget::browse_clicked);
  connect(weighting_ic_radio, &QRadioButton::clicked, this, &Widget::weighting_ic_selected);
  connect(weighting_wc_radio, &QRadioButton::clicked, this, &Widget::weighting_wc_selected);

  // The radio buttons are connected by clicked, which setChecked does not emit, so the slot does
  // not run here. The checked button, the value in params and the enabled state of the edits must
  // therefore be set together by hand.
  weighting_wc_radio->setChecked(true);
  params.weighting_model = WeightingModel::WC;
  pp_edit->setEnabled(false);

  connect(directed_check, &QCheckBox::toggled, this, &Widget::undirected_toggled);
  // toggled, unlike clicked, does fire when code changes the box. The box is already unchecked, so
  // nothing fires here. Starting with a checked box would also mean setting undirected to false
  // after this call.
  directed_check->setChecked(false);
  params.undirected = true;

  connect(diffusion_ic_radio, &QRadioButton::clicked, this, &Widget::diffusion_IC_selected);
  connect(diffusion_tic_radio, &QRadioButton::clicked, this, &Widget::diffusion_tIC_selected);
  connect(diffusion_icn_radio, &QRadioButton::clicked, this, &Widget::diffusion_ICN_selected);
  connect(diffusion_ticn_radio, &QRadioButton::clicked, this, &Widget::diffusion_tICN_selected);

  // As with the weighting model, button, params and edits are set by hand to match what
  // diffusion_IC_selected would do.
  diffusion_ic_radio->setChecked(true);
  params.diffusion_model = DiffusionModel::IC;
  t_edit->setEnabled(false);
  alpha_edit->setEnabled(false);
  quality_factor_edit->setEnabled(false);

  connect(submit_button, &QPushButton::clicked, this, &Widget::submit_clicked);
  connect(draw_button, &QPushButton::clicked, this, &Widget::draw_clicked);

  // Disabled edits still take and keep text, so these values are ready when a model that enables
  // them is picked.
  t_edit->setText(QStringLiteral("5"));
  alpha_edit->setText(QStringLiteral("1"));
  quality_factor_edit->setText(QStringLiteral("0.9"));
}

// --- Selection slots and Browse --------------------------------------------

void Widget::browse_clicked() {
  // The dialog returns a null string when it is cancelled, and the field is then emptied.
  browsed_file = QFileDialog::getOpenFileName(this, QString(), QString(), QString(), nullptr,
                                              QFileDialog::Options());
  network_edit->setText(browsed_file);
}

// A click on the button that is already selected calls the slot again. That is harmless, since the
// selection slots assign fixed values; undirected_toggled flips its value and so depends on a
// signal that fires once per change.
void Widget::weighting_ic_selected() {
  params.weighting_model = WeightingModel::IC;
  pp_edit->setEnabled(true);
}

void Widget::weighting_wc_selected() {
  params.weighting_model = WeightingModel::WC;
  pp_edit->setEnabled(false);
}

// The box starts unchecked with undirected true and every change of the box
// toggles once, so undirected is true exactly while the box is unchecked.
void Widget::undirected_toggled() { params.undirected = !params.undirected; }

// Each diffusion slot sets all three edits, so the outcome does not depend on the model chosen
// before. T and alpha are open for tIC and tICN, the quality factor for ICN and tICN.
void Widget::diffusion_IC_selected() {
  params.diffusion_model = DiffusionModel::IC;
  t_edit->setEnabled(false);
  alpha_edit->setEnabled(false);
  quality_factor_edit->setEnabled(false);
}

void Widget::diffusion_tIC_selected() {
  params.diffusion_model = DiffusionModel::tIC;
  t_edit->setEnabled(true);
  alpha_edit->setEnabled(true);
  quality_factor_edit->setEnabled(false);
}

void Widget::diffusion_ICN_selected() {
  params.diffusion_model = DiffusionModel::ICN;
  t_edit->setEnabled(false);
  alpha_edit->setEnabled(false);
  quality_factor_edit->setEnabled(true);
}

void Widget::diffusion_tICN_selected() {
  params.diffusion_model = DiffusionModel::tICN;
  t_edit->setEnabled(true);
  alpha_edit->setEnabled(true);
  quality_factor_edit->setEnabled(true);
}

// --- Parameter check and Submit ---------------------------------------------

bool Widget::check_parameters() {
  // Every edit is read, enabled or not, so a disabled field still passes its text to the check.
  corvane::ParameterTexts texts;
  texts.network = network_edit->text().toStdString();
  texts.pp = pp_edit->text().toStdString();
  texts.k = k_edit->text().toStdString();
  texts.threshold = threshold_edit->text().toStdString();
  texts.multiplier = multiplier_edit->text().toStdString();
  texts.T = t_edit->text().toStdString();
  texts.alpha = alpha_edit->text().toStdString();
  texts.quality_factor = quality_factor_edit->text().toStdString();

  std::vector<std::string> report;
  // params already holds the choices made by the selection slots when it goes in; the check adds
  // the values of the edits.
  bool rejected = corvane::check_parameter_texts(texts, params, report);
  for (const std::string& insertion : report)
    results_text->insertPlainText(QString::fromStdString(insertion));
  // A Submit handled here runs its own check, but rejected is a local, so the answer of this call
  // stays the same.
  QCoreApplication::processEvents();
  return rejected;
}

void Widget::submit_clicked() {
  results_text->clear();
  status_label->setText(QStringLiteral("Checking parameters."));
  // The run will occupy the user-interface thread, so the cleared area and the new status text are
  // painted now.
  QCoreApplication::processEvents();

  // True means rejected. No driver is called then, and a result held from an earlier run stays
  // available to Draw.
  if (check_parameters()) {
    status_label->setText(QStringLiteral("Ready."));
    QCoreApplication::processEvents();
    return;
  }
  // The run works on the values it echoes, even if a Submit handled while
  // events are processed below checks the fields again.
  const corvane::RunParameters run = params;
  for (const std::string& insertion : corvane::echo_lines(run))
    results_text->insertPlainText(QString::fromStdString(insertion));
  QCoreApplication::processEvents();

  // The returned status is not used; what the user sees of the run comes through the RunProgress
  // overrides.
  if (run.time_constrained())
    run_tIC(run);
  else
    run_IC(run);
  // The driver has handed its result over through hold; nothing is stored
  // here, since a nested Submit or Draw may already have replaced or freed it.
  QCoreApplication::processEvents();
}

// --- Runs -------------------------------------------------------------------

corvane::RunOptions Widget::run_options() {
  // Widget derives privately from ResultHolder and RunProgress, so only its own members can pass
  // the window as either one. Runs therefore have to be started from inside the class.
  corvane::RunOptions options;
  options.pool = pool.get();
  options.holder = this;
  return options;
}

corvane::RunStatus Widget::run_IC(const corvane::RunParameters& settings) {
  // The qualified name reaches the shared driver; a plain run_IC would find this member instead.
  return corvane::run_IC(settings, *this, run_options()).status;
}

corvane::RunStatus Widget::run_tIC(const corvane::RunParameters& settings) {
  return corvane::run_tIC(settings, *this, run_options()).status;
}

void Widget::status(const std::string& text) {
  // The label is repainted when events are next handled, so a caller that wants the text seen at
  // once follows with process_events.
  status_label->setText(QString::fromStdString(text));
}

void Widget::log(const std::string& text) {
  results_text->insertPlainText(QString::fromStdString(text));
}

void Widget::scroll_to_end() {
  QScrollBar* bar = results_text->verticalScrollBar();
  bar->setValue(bar->maximum());
}

// Slots may run inside this call, so result, no_result and params can differ once it returns.
void Widget::process_events() { QCoreApplication::processEvents(); }

void Widget::error(const corvane::Failure& failure) {
  results_text->insertPlainText(QString::fromStdString(corvane::failure_report(failure)));
  // Unlike log, an error scrolls and handles events itself, so the report is visible without a
  // further call.
  scroll_to_end();
  QCoreApplication::processEvents();
}

void Widget::seed_row(int index, std::int32_t node, std::int64_t elapsed) {
  corvane::write_seed_row(*this, index, corvane::int_text(node), elapsed);
}

void Widget::discard() {
  result.reset();
  no_result = true;
}

void Widget::hold(std::unique_ptr<corvane::InfluenceNetwork> new_result) {
  // A nested Submit may have stored its result while this run handled events.
  result = std::move(new_result);
  // Taken from result because new_result is empty after the move. A null hand-over sets no_result,
  // and Draw then answers that there is no graph.
  no_result = !result;
}

// --- Draw -------------------------------------------------------------------

void Widget::draw_clicked() {
  // This test also guards the dereference of drawn below, which would be null without a held
  // result.
  if (no_result) {
    results_text->clear();
    results_text->insertPlainText(QStringLiteral("Graph does not exist.\n"));
    QCoreApplication::processEvents();
    return;
  }
  // The drawing is this call's own from here on: a Submit or Draw handled
  // below can neither free it nor draw it a second time.
  std::unique_ptr<corvane::InfluenceNetwork> drawn = std::move(result);
  // Set before events are handled, so that a nested Draw takes the early return above.
  no_result = true;

  status_label->setText(QStringLiteral("Drawing influence network."));
  QCoreApplication::processEvents();

  std::string failure = corvane::render_influence_network(*drawn, "file.png");
  // The picture is loaded into a local first, so after a failure the cloud window and cloud_pixmap
  // stay as they were. It is loaded only when rendering succeeded, or a file.png left by an
  // earlier drawing could be shown as the new one.
  QPixmap picture;
  if (failure.empty() && !picture.load(QStringLiteral("file.png")))
    failure = "file.png cannot be read.";

  if (failure.empty()) {
    *cloud_pixmap = picture;
    corvane::ShownSize shown = corvane::shown_size(cloud_pixmap->width(), cloud_pixmap->height());
    // The scaled copy goes to the label while cloud_pixmap keeps the full size. The aspect ratio
    // is ignored because both sides come from shown_size and are to be met exactly.
    cloud_label->setPixmap(cloud_pixmap->scaled(shown.width, shown.height,
                                                Qt::IgnoreAspectRatio, Qt::FastTransformation));
    cloud_label->show();
    // The fixed size fits the window to the picture and is set again for each drawing, as the next
    // may differ.
    cloud_label->setFixedSize(shown.width, shown.height);
  } else {
    results_text->insertPlainText(QString::fromStdString("Drawing failed: " + failure + "\n"));
    scroll_to_end();
  }
  // Freed before events are handled below, so a Submit that runs there does not start with this
  // network still in memory.
  drawn.reset();

  status_label->setText(QStringLiteral("Ready."));
  QCoreApplication::processEvents();
}
