// Submit: the parameter echo, a complete run of each diffusion model with its
// log and status texts, network files that cannot be used, the quality factor
// handed to the drivers, and the log's insertion point.
#include <QFile>
#include <QTextCursor>

#include <utility>
#include <vector>

#include "network/edge_list.h"
#include "window_fixture.h"

namespace corvane_test {
namespace {

// The leading newline belongs to the log, not to the echo, so text cut at this string's index ends
// with the echo's own last newline.
const QString mounting = QStringLiteral("\nMounting graph data on memory.\n");

// A row names only the controls it changes. The others keep the values of a fresh window, so each
// expected echo also pins those starting values, such as 50 seeds and multiplier 5 in the first
// row.
struct Echo {
  const char* name;
  std::vector<const char*> clicks;
  std::vector<std::pair<const char*, const char*>> texts;
  const char* echo;  // after the "Network : " line
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages instead of the struct's raw bytes.
void PrintTo(const Echo& e, std::ostream* os) { *os << e.name; }

class ParameterEcho : public WindowTest, public ::testing::WithParamInterface<Echo> {};

TEST_P(ParameterEcho, ListsTheAcceptedValuesBeforeTheRun) {
  const Echo& e = GetParam();
  type("network_edit", fixture("star.txt"));
  for (const char* button : e.clicks) click(button);
  for (const auto& [field, text] : e.texts) type(field, QString::fromLatin1(text));
  submit();
  const QString text = results();
  // A run that never reaches mounting gives -1 here. The assertion then stops the test, since
  // left(-1) would hand back the whole text and the comparison would report a misleading
  // difference.
  const qsizetype run = text.indexOf(mounting);
  ASSERT_GE(run, 0) << text.toStdString();
  EXPECT_EQ(text.left(run),
            QStringLiteral("Network : ") + fixture("star.txt") + QStringLiteral("\n") +
                QString::fromLatin1(e.echo));
}

// The echo shows the parsed numbers, not the typed text: "050" comes back as 50, an empty
// multiplier as 0, and 0.00001 and 1000000 as 1e-05 and 1e+06, as in general notation with six
// significant digits. T and alpha lines appear for the two t- models only, a Quality Factor line
// for the two -N models only.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterEcho,
    ::testing::Values(
        Echo{"initial_settings", {}, {},
             "Weighting Model : WC\nUndirected graph\nIC model\n# of seeds : 50\n"
             "threshold : 0.005\nmultiplier : 5\n"},
        Echo{"IC_weighting_default_pp", {"weighting_ic_radio"}, {},
             "Weighting Model : IC, pp : 0.01\nUndirected graph\nIC model\n# of seeds : 50\n"
             "threshold : 0.005\nmultiplier : 5\n"},
        Echo{"number_texts",
             {},
             {{"threshold_edit", "0.00001"}, {"k_edit", "050"}, {"multiplier_edit", ""}},
             "Weighting Model : WC\nUndirected graph\nIC model\n# of seeds : 50\n"
             "threshold : 1e-05\nmultiplier : 0\n"},
        Echo{"large_threshold", {}, {{"threshold_edit", "1000000"}, {"k_edit", "3"}},
             "Weighting Model : WC\nUndirected graph\nIC model\n# of seeds : 3\n"
             "threshold : 1e+06\nmultiplier : 5\n"},
        Echo{"directed_tIC", {"directed_check", "diffusion_tic_radio"}, {{"t_edit", "3"}},
             "Weighting Model : WC\nDirected graph\nt-IC model\n# of seeds : 50\n"
             "threshold : 0.005\nmultiplier : 5\nT : 3\nalpha : 1\n"},
        Echo{"ICN", {"diffusion_icn_radio"}, {{"quality_factor_edit", "0.75"}},
             "Weighting Model : WC\nUndirected graph\nIC-N model\n# of seeds : 50\n"
             "threshold : 0.005\nmultiplier : 5\nQuality Factor : 0.75\n"},
        Echo{"tICN_with_IC_weighting",
             {"diffusion_ticn_radio", "weighting_ic_radio"},
             {{"pp_edit", "0.25"}, {"alpha_edit", "0.5"}},
             "Weighting Model : IC, pp : 0.25\nUndirected graph\nt-IC-N model\n# of seeds : 50\n"
             "threshold : 0.005\nmultiplier : 5\nT : 5\nalpha : 0.5\nQuality Factor : 0.9\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Model {
  const char* name;
  const char* radio;
  const char* echo;  // the model's lines, from the model line to the end of the echo
  std::vector<const char*> statuses;
};

void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

class FullSubmit : public WindowTest, public ::testing::WithParamInterface<Model> {};

// Seeds 0 (reaching 1 to 4) and 5 (reaching 6) on the star.
TEST_P(FullSubmit, WritesTheEchoTheRunLogAndTheSeedTable) {
  const Model& m = GetParam();
  prepare_star_run();
  click(m.radio);
  // Must exist before submit(), because it samples the label from a timer that fires while the run
  // handles events. The status from before the click is therefore not recorded, and a text set and
  // replaced between two event points would not be seen either.
  StatusRecorder statuses(find<QLabel>("status_label"));
  submit();

  // The lines before m.echo follow from prepare_star_run(): IC weighting with pp 0.5 and the
  // directed box checked. The lines after it are the same for all four models, with the elapsed
  // seconds masked as S.
  const QString expected = QStringLiteral("Network : ") + fixture("star.txt") +
                           QStringLiteral(
                               "\nWeighting Model : IC, pp : 0.5\n"
                               "Directed graph\n") +
                           QString::fromLatin1(m.echo) +
                           QStringLiteral(
                               "\nMounting graph data on memory.\n"
                               "Graph data mounted at time : S\n"
                               "Expansioning paths.\n"
                               "Path expansioning finished at time : S\n"
                               "Distributing paths\n"
                               "Path distributing at time : S\n"
                               "\nindex\tnode_id\ttime\n"
                               "0\t0\tS\n"
                               "1\t5\tS\n");
  // Compared as std::string so that GoogleTest prints a mismatch as readable text.
  EXPECT_EQ(mask_times(results()).toStdString(), expected.toStdString());

  std::vector<QString> expected_statuses;
  for (const char* s : m.statuses) expected_statuses.push_back(QString::fromLatin1(s));
  // The order and the number of changes count, not just the set of texts: an extra status visible
  // at an event point fails the test.
  EXPECT_EQ(statuses.seen(), expected_statuses);
  EXPECT_EQ(status(), QStringLiteral("Ready."));
}

// Shared by the IC and IC-N rows. The t- models below differ in two places: they show "processing"
// before mounting, and they have no "Finding seed nodes." step.
const std::vector<const char*> ic_statuses = {
    "Checking parameters.", "Mounting graph on memory.", "Expansioning paths.",
    "Distributing paths.", "Finding seed nodes.", "Ready."};
const std::vector<const char*> tic_statuses = {
    "Checking parameters.", "processing", "Mounting graph on memory.", "Expansioning paths.",
    "Distributing paths.", "Ready."};

INSTANTIATE_TEST_SUITE_P(
    EveryModel, FullSubmit,
    ::testing::Values(
        Model{"IC", "diffusion_ic_radio",
              "IC model\n# of seeds : 2\nthreshold : 0.01\nmultiplier : 5\n", ic_statuses},
        Model{"tIC", "diffusion_tic_radio",
              "t-IC model\n# of seeds : 2\nthreshold : 0.01\nmultiplier : 5\nT : 5\nalpha : 1\n",
              tic_statuses},
        Model{"ICN", "diffusion_icn_radio",
              "IC-N model\n# of seeds : 2\nthreshold : 0.01\nmultiplier : 5\n"
              "Quality Factor : 0.9\n",
              ic_statuses},
        Model{"tICN", "diffusion_ticn_radio",
              "t-IC-N model\n# of seeds : 2\nthreshold : 0.01\nmultiplier : 5\nT : 5\n"
              "alpha : 1\nQuality Factor : 0.9\n",
              tic_statuses}),
    [](const auto& info) { return std::string(info.param.name); });

class SecondSubmit : public WindowTest {};

// Masking the times makes two runs comparable. If the second Submit appended instead of clearing,
// its text would hold both runs and differ from the first; the count makes sure that the first
// text itself holds a single log.
TEST_F(SecondSubmit, ShowsOnlyItsOwnEchoAndLog) {
  prepare_star_run();
  submit();
  const QString first = mask_times(results());
  submit();
  EXPECT_EQ(mask_times(results()), first);
  EXPECT_EQ(first.count(mounting), 1);
}

struct BadNetwork {
  const char* name;
  const char* radio;
  const char* file;
};

void PrintTo(const BadNetwork& b, std::ostream* os) { *os << b.name; }

class NetworkError : public WindowTest, public ::testing::WithParamInterface<BadNetwork> {};

// The report follows the mounting line, the status returns to "Ready.", no
// result is held (also none from an earlier run) and the window stays usable.
TEST_P(NetworkError, IsReportedAfterTheMountingLine) {
  const BadNetwork& b = GetParam();
  prepare_star_run();
  click(b.radio);
  // Without this earlier result, the "Graph does not exist." check further down would pass even if
  // a failed run left an old result in place.
  submit();  // holds a result
  const QString path = fixture(b.file);
  type("network_edit", path);
  submit();

  const QString text = results();
  const qsizetype run = text.indexOf(mounting);
  ASSERT_GE(run, 0) << text.toStdString();
  // The reader's own line, whatever its wording.
  const std::string fault =
      corvane::failure_line(corvane::read_edge_list(path.toStdString()).failure);
  // Since the expected text is produced by program code, this checks independently that it names
  // the file before it is used for the comparison.
  ASSERT_TRUE(QString::fromStdString(fault).startsWith(path)) << fault;
  // mid(run) reaches to the end of the text, so nothing may be logged after the fault line.
  EXPECT_EQ(text.mid(run), mounting + QStringLiteral("Network Error!\n") +
                               QString::fromStdString(fault));
  EXPECT_FALSE(text.contains(QStringLiteral("Graph data mounted at time : ")));
  EXPECT_EQ(status(), QStringLiteral("Ready."));

  draw();
  EXPECT_EQ(results(), QStringLiteral("Graph does not exist.\n"));
  EXPECT_FALSE(cloud()->isVisible());

  // Only the path is changed back. The other fields still hold the star settings, so this run must
  // end in the usual seed table.
  type("network_edit", fixture("star.txt"));
  submit();
  EXPECT_TRUE(mask_times(results()).endsWith(QStringLiteral("\n0\t0\tS\n1\t5\tS\n")));
}

// Both files are tried with one plain and one t- model, and each of the four models appears once.
INSTANTIATE_TEST_SUITE_P(
    Table, NetworkError,
    ::testing::Values(
        BadNetwork{"missing_file_IC", "diffusion_ic_radio", "missing.txt"},
        BadNetwork{"missing_file_tICN", "diffusion_ticn_radio", "missing.txt"},
        BadNetwork{"short_file_ICN", "diffusion_icn_radio", "short.txt"},
        BadNetwork{"short_file_tIC", "diffusion_tic_radio", "short.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane_test

namespace corvane_test {
namespace {

// The relative name resolves to the temporary directory that WindowTest makes current for each
// test. A file that cannot be opened gives an empty array, so two failed reads compare equal and
// callers must rule out emptiness themselves.
QByteArray drawn_picture() {
  QFile file(QStringLiteral("file.png"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct QualityFactor {
  const char* name;
  const char* plain;   // the model without a quality factor
  const char* with_n;  // its -N twin
};

void PrintTo(const QualityFactor& q, std::ostream* os) { *os << q.name; }

class QualityFactorPassed : public WindowTest,
                            public ::testing::WithParamInterface<QualityFactor> {
 protected:
  // Returns the drawing of a star run with the given model and Quality
  // Factor field.
  QByteArray picture_of(const char* radio, const char* quality_factor) {
    // Each call makes its own run, because draw() uses up the held result. The bytes are returned
    // at once, since the next call writes its picture under the same file name.
    click(radio);
    // setText() also changes a disabled field, which is how a value gets into it while a plain
    // model is selected.
    type("quality_factor_edit", QString::fromLatin1(quality_factor));
    submit();
    draw();
    EXPECT_TRUE(cloud()->isVisible());
    return drawn_picture();
  }
};

// The plain model runs with quality factor 1 whatever the disabled field
// holds: its drawing is that of the -N twin with quality factor 1.
TEST_P(QualityFactorPassed, IsOneForThePlainModel) {
  prepare_star_run();
  // The field holds 0.5 here on purpose: if it leaked into the plain model's run, the picture
  // would match twin_at_half instead of twin_at_1.
  const QByteArray plain = picture_of(GetParam().plain, "0.5");
  const QByteArray twin_at_1 = picture_of(GetParam().with_n, "1");
  const QByteArray twin_at_half = picture_of(GetParam().with_n, "0.5");
  // Guards the equality below against two pictures that could not be read.
  EXPECT_FALSE(plain.isEmpty());
  EXPECT_EQ(plain, twin_at_1);
  // Shows that the quality factor changes the drawing of this network at all; otherwise the
  // equality above would prove nothing.
  EXPECT_NE(plain, twin_at_half);
}

INSTANTIATE_TEST_SUITE_P(
    BothDrivers, QualityFactorPassed,
    ::testing::Values(QualityFactor{"IC", "diffusion_ic_radio", "diffusion_icn_radio"},
                      QualityFactor{"tIC", "diffusion_tic_radio", "diffusion_ticn_radio"}),
    [](const auto& info) { return std::string(info.param.name); });

class InsertionPoint : public WindowTest {};

// A click into the Results area during a run moves the insertion point: the
// log goes on where the cursor was put.
TEST_F(InsertionPoint, LogFollowsTheCursorMovedDuringARun) {
  prepare_star_run();
  bool moved = false;
  // The callback runs inside submit(), each time the run handles events. Returning false keeps the
  // timer going, and returning true stops it, so the cursor is moved once.
  AtEventPoints points([&] {
    // By this status the echo, the mounting lines and the expansion lines are already written, and
    // the distribution lines are still to come.
    if (status() != QStringLiteral("Distributing paths.")) return false;
    auto* text = find<QTextEdit>("results_text");
    QTextCursor cursor = text->textCursor();
    cursor.movePosition(QTextCursor::Start);
    // textCursor() returns a copy, so moving it has no effect on the widget until it is set back.
    text->setTextCursor(cursor);
    moved = true;
    return true;
  });
  submit();
  ASSERT_TRUE(moved);
  const QString text = mask_times(results());
  // Each insertion pushes the cursor forward, so the later lines keep their own order although all
  // of them land in front of "Network : ".
  EXPECT_TRUE(text.startsWith(QStringLiteral("Distributing paths\nPath distributing at time : S\n"
                                             "\nindex\tnode_id\ttime\n0\t0\tS\n1\t5\tS\n"
                                             "Network : ")))
      << text.toStdString();
  // The last line written before the move is now the end of the text.
  EXPECT_TRUE(text.endsWith(QStringLiteral("Path expansioning finished at time : S\n")));
}

}  // namespace
}  // namespace corvane_test
