// The main window, "Corvane Demo": the Network Setting and Parameter Setting
// panels, the Results area, the status line and the Submit and Draw buttons,
// all placed at fixed pixel positions without a layout manager.
//
// Submit checks the fields, echoes the accepted values and runs the chosen
// diffusion model on the user-interface thread; the run reports through the
// window's RunProgress side: phase texts on the status line, log text at the
// Results area's insertion point, pending events handled at every point the
// run offers. Submit and Draw stay enabled during a run, so a click handled
// at such a point runs a nested Submit or Draw.
//
// The window holds at most one run result. A run frees the held result when
// it starts, and again when it hands over its own and finds one held (stored
// by a nested Submit). Draw takes the result out of the window before it
// handles events, renders it to "file.png", shows the picture in the
// "Influence Cloud" window and frees it: each result is drawn once.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "base/failure.h"
#include "influence/influence_network.h"
#include "runs/progress.h"
#include "runs/run_driver.h"
#include "runs/run_parameters.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPixmap;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace corvane {
class ThreadPool;
}

class Widget : public QWidget, private corvane::RunProgress, private corvane::ResultHolder {
  Q_OBJECT

 public:
  explicit Widget(QWidget* parent = nullptr);
  ~Widget() override;

 public slots:
  void browse_clicked();
  void weighting_ic_selected();
  void weighting_wc_selected();
  void undirected_toggled();
  void diffusion_IC_selected();
  void diffusion_tIC_selected();
  void diffusion_ICN_selected();
  void diffusion_tICN_selected();
  void submit_clicked();
  void draw_clicked();

 private:
  void create_network_panel();
  void create_parameter_panel(int top);
  void create_results_panel(int left, int top);
  void create_control_row(int top);
  void create_connections();

  // Reads the line edits into params, inserts the report of every rejected
  // field into the Results area and returns true when one was rejected.
  bool check_parameters();

  // Run one computation (IC and IC-N, t-IC and t-IC-N) on the shared
  // drivers; the result reaches the window through hold.
  corvane::RunStatus run_IC(const corvane::RunParameters& settings);
  corvane::RunStatus run_tIC(const corvane::RunParameters& settings);
  // Returns the options every run of this window takes.
  corvane::RunOptions run_options();

  // RunProgress: how a run shows itself in this window.
  void status(const std::string& text) override;
  void log(const std::string& text) override;
  void scroll_to_end() override;
  void process_events() override;
  void error(const corvane::Failure& failure) override;
  void seed_row(int index, std::int32_t node, std::int64_t elapsed) override;

  // ResultHolder: the window keeps one result for Draw.
  void discard() override;
  void hold(std::unique_ptr<corvane::InfluenceNetwork> new_result) override;

  // Network panel.
  QFrame* network_frame = nullptr;
  QGroupBox* network_group = nullptr;
  QLabel* network_label = nullptr;
  QLineEdit* network_edit = nullptr;
  QLabel* weighting_label = nullptr;
  QButtonGroup* weighting_group = nullptr;
  QRadioButton* weighting_ic_radio = nullptr;
  QRadioButton* weighting_wc_radio = nullptr;
  QLabel* pp_label = nullptr;
  QLineEdit* pp_edit = nullptr;
  QLabel* directed_label = nullptr;
  QCheckBox* directed_check = nullptr;
  QPushButton* browse_button = nullptr;

  // Parameter panel.
  QFrame* parameter_frame = nullptr;
  QGroupBox* parameter_group = nullptr;
  QGroupBox* general_group = nullptr;
  QGroupBox* t_options_group = nullptr;
  QGroupBox* n_option_group = nullptr;
  QLabel* diffusion_label = nullptr;
  QButtonGroup* diffusion_group = nullptr;
  QRadioButton* diffusion_ic_radio = nullptr;
  QRadioButton* diffusion_tic_radio = nullptr;
  QRadioButton* diffusion_icn_radio = nullptr;
  QRadioButton* diffusion_ticn_radio = nullptr;
  QLabel* k_label = nullptr;
  QLineEdit* k_edit = nullptr;
  QLabel* threshold_label = nullptr;
  QLineEdit* threshold_edit = nullptr;
  QLabel* multiplier_label = nullptr;
  QLineEdit* multiplier_edit = nullptr;
  QLabel* quality_factor_label = nullptr;
  QLineEdit* quality_factor_edit = nullptr;
  QLabel* t_label = nullptr;
  QLineEdit* t_edit = nullptr;
  QLabel* alpha_label = nullptr;
  QLineEdit* alpha_edit = nullptr;

  // Results panel and control row.
  QFrame* results_frame = nullptr;
  QGroupBox* results_group = nullptr;
  QTextEdit* results_text = nullptr;
  QLabel* status_label = nullptr;
  QPushButton* submit_button = nullptr;
  QPushButton* draw_button = nullptr;

  // The values read by the last parameter check.
  corvane::RunParameters params;

  // The result of the last completed run; meaningful only while no_result is
  // false.
  std::unique_ptr<corvane::InfluenceNetwork> result;
  bool no_result = true;

  // The "Influence Cloud" window, a top-level label without parent, and the
  // full-size picture shown in it.
  std::unique_ptr<QLabel> cloud_label;
  std::unique_ptr<QPixmap> cloud_pixmap;

  // The file name last returned by the Browse dialog.
  QString browsed_file;

  // The workers every run of this window computes on, one per hardware thread.
  std::unique_ptr<corvane::ThreadPool> pool;
};
