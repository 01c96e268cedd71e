// The window under abuse: network fields naming a directory, an unreadable
// or missing file, or a path with spaces and non-ASCII characters; a header
// that announces more nodes than the memory limit allows; a "file.png" that
// cannot be written or fills the disk; and Submit and Draw clicked many times over, several
// levels deep, while runs and drawings handle events. After each, the Results
// text, the status line and the held result are exact, and a normal run on a
// good network still works.
#include <QFile>
#include <QFileDevice>
#include <QImage>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/memory_bounds.h"
#include "network/edge_list.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "window_fixture.h"

namespace corvane_test {
namespace {

// --- The texts of a star run (prepare_star_run: IC weighting, pp 0.5,
// directed, threshold 0.01), times masked ------------------------------------

struct Model {
  const char* name;
  const char* radio;
  const char* lines;  // from the model line to the end of the echo; %1 is k
  bool time_constrained;
};

const Model ic{"IC", "diffusion_ic_radio",
               "IC model\n# of seeds : %1\nthreshold : 0.01\nmultiplier : 5\n", false};
const Model tic{"tIC", "diffusion_tic_radio",
                "t-IC model\n# of seeds : %1\nthreshold : 0.01\nmultiplier : 5\nT : 5\n"
                "alpha : 1\n",
                true};
const Model icn{"ICN", "diffusion_icn_radio",
                "IC-N model\n# of seeds : %1\nthreshold : 0.01\nmultiplier : 5\n"
                "Quality Factor : 0.9\n",
                false};
const Model ticn{"tICN", "diffusion_ticn_radio",
                 "t-IC-N model\n# of seeds : %1\nthreshold : 0.01\nmultiplier : 5\nT : 5\n"
                 "alpha : 1\nQuality Factor : 0.9\n",
                 true};

const QString mounting_line = QStringLiteral("\nMounting graph data on memory.\n");
const QString no_graph = QStringLiteral("Graph does not exist.\n");
const QString k_error = QStringLiteral("Input Error!\ncheck k again.\n");

// The log of a star run in pieces: mounting, expansion, distribution with
// the seed table. With k seeds the table lists node 0, then node 5.
struct Texts {
  QString path;
  Model model;

  QString echo(int k) const {
    return QStringLiteral("Network : ") + path +
           QStringLiteral("\nWeighting Model : IC, pp : 0.5\nDirected graph\n") +
           QString::fromLatin1(model.lines).arg(k);
  }
  static QString mounted() {
    return mounting_line + QStringLiteral("Graph data mounted at time : S\n");
  }
  static QString expansion() {
    return QStringLiteral("Expansioning paths.\nPath expansioning finished at time : S\n");
  }
  static QString table(int k) {
    QString text;
    if (k >= 1) text += QStringLiteral("\nindex\tnode_id\ttime\n0\t0\tS\n");
    if (k >= 2) text += QStringLiteral("1\t5\tS\n");
    return text;
  }
  static QString distribution(int k) {
    return QStringLiteral("Distributing paths\nPath distributing at time : S\n") + table(k);
  }
  QString full(int k) const { return echo(k) + mounted() + expansion() + distribution(k); }
};

Texts texts_for(const QString& path, const Model& model) { return Texts{path, model}; }

QByteArray picture_bytes() {
  QFile file(QStringLiteral("file.png"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void copy_star_to(const QString& path) {
  ASSERT_TRUE(QFile::copy(fixture("star.txt"), path)) << path.toStdString();
}

class Abuse : public WindowTest {
 protected:
  Texts star(const Model& model) const { return Texts{fixture("star.txt"), model}; }

  // A normal Submit on the star network with two seeds, then its Draw: the
  // window was left usable.
  void expect_usable(const Model& model) {
    type("network_edit", fixture("star.txt"));
    type("k_edit", QStringLiteral("2"));
    click(model.radio);
    submit();
    EXPECT_EQ(mask_times(results()), star(model).full(2));
    EXPECT_EQ(status(), QStringLiteral("Ready."));
    const QString log = results();
    draw();
    EXPECT_EQ(results(), log);
    EXPECT_EQ(status(), QStringLiteral("Ready."));
    ASSERT_NE(cloud(), nullptr);
    EXPECT_TRUE(cloud()->isVisible());
    EXPECT_FALSE(QImage(QStringLiteral("file.png")).isNull());
    draw();
    EXPECT_EQ(results(), no_graph);
  }
};

// --- Network fields that name no usable network -----------------------------

enum class Field { directory, unreadable, missing, missing_non_ascii, trailing_space };

struct Unusable {
  const char* name;
  Model model;
  Field field;
  const char* fault;  // the reader's words after the path
};

void PrintTo(const Unusable& u, std::ostream* os) { *os << u.name; }

class UnusableNetwork : public Abuse, public ::testing::WithParamInterface<Unusable> {
 protected:
  // Returns the path to type for the row, or an empty text when the row
  // cannot be set up here.
  QString prepare(Field field) {
    const QDir dir(directory());
    switch (field) {
      case Field::directory: {
        const QString path = dir.filePath(QStringLiteral("network"));
        EXPECT_TRUE(dir.mkdir(QStringLiteral("network")));
        return path;
      }
      case Field::unreadable: {
        const QString path = dir.filePath(QStringLiteral("locked.txt"));
        copy_star_to(path);
        EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
        return path;
      }
      case Field::missing:
        return dir.filePath(QStringLiteral("missing.txt"));
      case Field::missing_non_ascii:
        return dir.filePath(QString::fromUtf8("dir with spaces/réseau ü.txt"));
      case Field::trailing_space:
        return fixture("star.txt") + QStringLiteral(" ");
    }
    return QString();
  }
};

// The report follows the mounting line, with the path exactly as typed; the
// status returns to "Ready.", the result of the earlier run is gone, and the
// next run on a good network works.
TEST_P(UnusableNetwork, IsReportedAndTheWindowStaysUsable) {
  const Unusable& u = GetParam();
  prepare_star_run();
  click(u.model.radio);
  submit();  // holds a result
  ASSERT_EQ(mask_times(results()), star(u.model).full(2));

  const QString path = prepare(u.field);
  if (u.field == Field::unreadable && ::access(QFile::encodeName(path).constData(), R_OK) == 0)
    GTEST_SKIP() << "a file without permissions is still readable here (running as root)";
  type("network_edit", path);
  submit();

  EXPECT_EQ(results(), texts_for(path, u.model).echo(2) + mounting_line +
                           QStringLiteral("Network Error!\n") + path +
                           QString::fromLatin1(u.fault) + QStringLiteral("\n"));
  EXPECT_EQ(status(), QStringLiteral("Ready."));
  draw();
  EXPECT_EQ(results(), no_graph);
  EXPECT_FALSE(cloud()->isVisible());

  expect_usable(u.model);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableNetwork,
    ::testing::Values(
        Unusable{"directory_IC", ic, Field::directory, ": cannot be read."},
        Unusable{"directory_tICN", ticn, Field::directory, ": cannot be read."},
        Unusable{"unreadable_ICN", icn, Field::unreadable, ": cannot be opened."},
        Unusable{"unreadable_tIC", tic, Field::unreadable, ": cannot be opened."},
        Unusable{"missing_IC", ic, Field::missing, ": cannot be opened."},
        Unusable{"missing_non_ascii_tIC", tic, Field::missing_non_ascii, ": cannot be opened."},
        Unusable{"trailing_space_is_kept_IC", ic, Field::trailing_space, ": cannot be opened."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A path with spaces and non-ASCII characters ----------------------------

class UnusualPath : public Abuse, public ::testing::WithParamInterface<Model> {};

TEST_P(UnusualPath, LoadsRunsAndIsEchoedExactly) {
  const Model& model = GetParam();
  const QString folder = QDir(directory()).filePath(QStringLiteral("dir with spaces"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = QDir(folder).filePath(QString::fromUtf8("réseau ü.txt"));
  copy_star_to(path);

  prepare_star_run();
  click(model.radio);
  type("network_edit", path);
  submit();
  const QString text = results();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Network : ") + path + QStringLiteral("\n")));
  EXPECT_EQ(mask_times(text), texts_for(path, model).full(2));
  EXPECT_EQ(status(), QStringLiteral("Ready."));

  draw();
  EXPECT_EQ(results(), text);
  EXPECT_TRUE(cloud()->isVisible());
  EXPECT_FALSE(QImage(QStringLiteral("file.png")).isNull());
  draw();
  EXPECT_EQ(results(), no_graph);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, UnusualPath, ::testing::Values(ic, ticn),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A header that announces more than the memory limit allows --------------

struct Huge {
  const char* name;
  Model model;
  std::int32_t nodes;
  std::int32_t edges;
};

void PrintTo(const Huge& h, std::ostream* os) { *os << h.name; }

class HugeHeader : public Abuse, public ::testing::WithParamInterface<Huge> {};

// The header is rejected before anything is allocated: "Memory Error!" and
// the reader's line right after the mounting line, no result held.
TEST_P(HugeHeader, IsRejectedWithAMemoryError) {
  const Huge& h = GetParam();
  const std::int64_t limit = corvane::default_memory_limit();
  const std::int64_t need = h.model.time_constrained
                                ? corvane::tICModel::bytes_needed(h.nodes, h.edges, false, 5)
                                : corvane::Network::bytes_needed(h.nodes, h.edges, false);
  if (need <= limit) GTEST_SKIP() << "this machine's memory limit holds the network";

  const QString path = QDir(directory()).filePath(QStringLiteral("huge.txt"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(h.nodes) + " " + QByteArray::number(h.edges) + "\n0 1\n");
  }
  prepare_star_run();
  click(h.model.radio);
  submit();  // holds a result
  type("network_edit", path);
  submit();

  EXPECT_EQ(results(), texts_for(path, h.model).echo(2) + mounting_line +
                           QStringLiteral("Memory Error!\n") + path +
                           QStringLiteral(": the header announces %1 nodes and %2 edges, which "
                                          "need more than the memory limit of %3 bytes.\n")
                               .arg(h.nodes)
                               .arg(h.edges)
                               .arg(limit));
  EXPECT_EQ(status(), QStringLiteral("Ready."));
  draw();
  EXPECT_EQ(results(), no_graph);

  expect_usable(h.model);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HugeHeader,
    ::testing::Values(Huge{"two_billion_nodes_IC", ic, 2000000000, 1},
                      Huge{"two_billion_nodes_tICN", ticn, 2000000000, 1},
                      Huge{"largest_counts_ICN", icn, 2147483647, 2147483647},
                      Huge{"few_nodes_many_edges_tIC", tic, 2, 2000000000}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Draw where "file.png" cannot be written --------------------------------

enum class Obstacle {
  directory,
  dangling_link,
  read_only_file,
  read_only_working_directory,
  link_to_dev_full,
  file_size_limit,
};

struct Unwritable {
  const char* name;
  Obstacle obstacle;
  bool keeps_earlier;  // the earlier file.png is still there after the failed Draw
};

void PrintTo(const Unwritable& u, std::ostream* os) { *os << u.name; }

class UnwritablePicture : public Abuse, public ::testing::WithParamInterface<Unwritable> {
 protected:
  void TearDown() override {
    if (limited_) lift_file_size_limit();
    // The temporary working directory must be writable to be removed.
    QFile::setPermissions(directory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    Abuse::TearDown();
  }

  void place(Obstacle obstacle) {
    const QString picture = QStringLiteral("file.png");
    switch (obstacle) {
      case Obstacle::directory:
        ASSERT_TRUE(QFile::remove(picture));
        ASSERT_TRUE(QDir().mkdir(picture));
        break;
      case Obstacle::dangling_link:
        ASSERT_TRUE(QFile::remove(picture));
        ASSERT_TRUE(QFile::link(QStringLiteral("missing/folder/file.png"), picture));
        break;
      case Obstacle::read_only_file:
        ASSERT_TRUE(QFile::setPermissions(picture, QFileDevice::ReadOwner));
        break;
      case Obstacle::read_only_working_directory:
        ASSERT_TRUE(QFile::remove(picture));
        ASSERT_TRUE(QFile::setPermissions(directory(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        break;
      case Obstacle::link_to_dev_full:
        ASSERT_TRUE(QFile::remove(picture));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), picture));
        break;
      case Obstacle::file_size_limit: {
        // A full disk: no file of this process may grow past 1000 bytes, and
        // a write past that fails (SIGXFSZ ignored).
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &earlier_limit_), 0);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit full{1000, earlier_limit_.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        limited_ = true;
        break;
      }
    }
  }

  void lift_file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &earlier_limit_);
    std::signal(SIGXFSZ, SIG_DFL);
    limited_ = false;
  }

  // Whether the obstacle stops writing here: permissions do not stop root.
  static bool stops_writing(Obstacle obstacle) {
    switch (obstacle) {
      case Obstacle::read_only_file:
        return ::access("file.png", W_OK) != 0;
      case Obstacle::read_only_working_directory:
        return ::access(".", W_OK) != 0;
      default:
        return true;
    }
  }

  void remove(Obstacle obstacle) {
    const QString picture = QStringLiteral("file.png");
    switch (obstacle) {
      case Obstacle::directory:
        ASSERT_TRUE(QDir().rmdir(picture));
        break;
      case Obstacle::dangling_link:
        ASSERT_TRUE(QFile::remove(picture));
        break;
      case Obstacle::read_only_file:
        ASSERT_TRUE(QFile::setPermissions(picture,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        break;
      case Obstacle::read_only_working_directory:
        ASSERT_TRUE(QFile::setPermissions(directory(), QFileDevice::ReadOwner |
                                                           QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner));
        break;
      case Obstacle::link_to_dev_full:
        ASSERT_TRUE(QFile::remove(picture));
        break;
      case Obstacle::file_size_limit:
        lift_file_size_limit();
        break;
    }
  }

 private:
  rlimit earlier_limit_{};
  bool limited_ = false;
};

// One line at the end of the Results area, status "Ready.", the result taken
// by the Draw and gone, the Influence Cloud still showing the earlier
// drawing, an earlier file.png that stayed as it was, no other file left;
// once the obstacle is gone the next run is drawn again.
TEST_P(UnwritablePicture, IsOneLineAndTheWindowStaysUsable) {
  const Obstacle obstacle = GetParam().obstacle;
  prepare_star_run();
  submit();
  draw();
  const QByteArray earlier = picture_bytes();
  ASSERT_FALSE(earlier.isEmpty());
  const QSize shown = cloud()->size();

  submit();
  const QString log = results();
  ASSERT_EQ(mask_times(log), star(ic).full(2));
  place(obstacle);
  if (!stops_writing(obstacle)) {
    remove(obstacle);
    GTEST_SKIP() << "permissions do not stop writing here (running as root)";
  }
  const QStringList names =
      QDir(directory()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
  draw();
  EXPECT_EQ(results(), log + QStringLiteral("Drawing failed: file.png cannot be written.\n"));
  EXPECT_EQ(status(), QStringLiteral("Ready."));
  EXPECT_TRUE(cloud()->isVisible());
  EXPECT_EQ(cloud()->size(), shown);
  EXPECT_EQ(QDir(directory()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            names);
  draw();
  EXPECT_EQ(results(), no_graph);
  remove(obstacle);
  if (GetParam().keeps_earlier) {
    EXPECT_EQ(picture_bytes(), earlier);
  }

  submit();
  draw();
  EXPECT_EQ(picture_bytes(), earlier);
  EXPECT_EQ(mask_times(results()), star(ic).full(2));
  EXPECT_EQ(status(), QStringLiteral("Ready."));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnwritablePicture,
    ::testing::Values(Unwritable{"directory", Obstacle::directory, false},
                      Unwritable{"link_into_a_missing_folder", Obstacle::dangling_link, false},
                      Unwritable{"read_only_file", Obstacle::read_only_file, true},
                      Unwritable{"read_only_working_directory",
                                 Obstacle::read_only_working_directory, false},
                      Unwritable{"link_to_dev_full", Obstacle::link_to_dev_full, false},
                      Unwritable{"full_disk", Obstacle::file_size_limit, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Scripted clicks several levels deep ------------------------------------

// At the first event point of the call in progress that shows status `when`,
// type k (unless null) and click Submit ('S') or Draw ('D'); the next step
// waits for its status inside that click.
struct Step {
  const char* when;
  char click;
  const char* k;
};

struct Script {
  const char* name;
  Model model;
  const char* held_before;  // k of a run whose result is held before the outer click, or null
  char outer;               // the test's own click, 'S' or 'D'
  std::vector<Step> steps;
  QString (*expected)(const Texts&);
  int drawn;  // k of the result whose picture is in file.png afterwards, -1 for none
  int held;   // k of the result held afterwards, -1 for none
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class NestedClicks : public Abuse, public ::testing::WithParamInterface<Script> {
 protected:
  std::unique_ptr<AtEventPoints> arm(std::size_t level) {
    if (level >= GetParam().steps.size()) return nullptr;
    return std::make_unique<AtEventPoints>([this, level] {
      const Step& step = GetParam().steps[level];
      if (status() != QString::fromLatin1(step.when)) return false;
      std::unique_ptr<AtEventPoints> inner = arm(level + 1);
      if (step.k) type("k_edit", QString::fromLatin1(step.k));
      ++fired;
      click(step.click == 'S' ? "submit_button" : "draw_button");
      return true;
    });
  }

  std::size_t fired = 0;
};

// Nested runs and drawings work on their own copies: every level's log ends
// where it was interrupted, the last run to finish holds its result, and
// each drawing shows the result it took.
TEST_P(NestedClicks, KeepTheLogAndTheResultsInOrder) {
  const Script& s = GetParam();
  prepare_star_run();
  click(s.model.radio);
  // The pictures of the results with 0, 1 and 2 seeds.
  std::map<int, QByteArray> pictures;
  for (int k = 0; k <= 2; ++k) {
    type("k_edit", QString::number(k));
    submit();
    draw();
    pictures[k] = picture_bytes();
    ASSERT_FALSE(pictures[k].isEmpty());
  }
  ASSERT_NE(pictures[0], pictures[1]);
  ASSERT_NE(pictures[1], pictures[2]);
  ASSERT_TRUE(QFile::remove(QStringLiteral("file.png")));

  if (s.held_before) {
    type("k_edit", QString::fromLatin1(s.held_before));
    submit();
  }
  type("k_edit", QStringLiteral("2"));
  {
    std::unique_ptr<AtEventPoints> first = arm(0);
    s.outer == 'S' ? submit() : draw();
  }
  ASSERT_EQ(fired, s.steps.size());
  EXPECT_EQ(mask_times(results()), s.expected(star(s.model)));
  EXPECT_EQ(status(), QStringLiteral("Ready."));
  if (s.drawn < 0) {
    EXPECT_FALSE(QFile::exists(QStringLiteral("file.png")));
  } else {
    EXPECT_EQ(picture_bytes(), pictures[s.drawn]);
  }

  const QString text = results();
  draw();
  if (s.held < 0) {
    EXPECT_EQ(results(), no_graph);
  } else {
    EXPECT_EQ(results(), text);
    EXPECT_EQ(picture_bytes(), pictures[s.held]);
  }
  draw();
  EXPECT_EQ(results(), no_graph);
  expect_usable(s.model);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NestedClicks,
    ::testing::Values(
        // Three Submits, each interrupting the one before.
        Script{"submit_in_submit_in_submit_IC", ic, nullptr, 'S',
               {{"Expansioning paths.", 'S', "1"}, {"Distributing paths.", 'S', "0"}},
               [](const Texts& t) {
                 return t.full(0) + t.distribution(1) + t.expansion() + t.distribution(2);
               },
               -1, 2},
        // A Draw finds no graph while two runs are under way; a Submit
        // handled inside that Draw stores a result the runs replace.
        Script{"submit_in_draw_in_submit_in_submit_IC", ic, nullptr, 'S',
               {{"Distributing paths.", 'S', "1"},
                {"Finding seed nodes.", 'D', nullptr},
                {"Finding seed nodes.", 'S', "0"}},
               [](const Texts& t) { return t.full(0) + t.table(1) + t.distribution(2); },
               -1, 2},
        // The Draw took its result before handling events: the nested
        // Draws find none, the nested run's result stays held.
        Script{"draws_in_submit_in_draw_IC", ic, "1", 'D',
               {{"Drawing influence network.", 'S', "0"},
                {"Distributing paths.", 'D', nullptr},
                {"Distributing paths.", 'D', nullptr}},
               [](const Texts& t) { return no_graph + t.distribution(0); }, 1, 0},
        Script{"submit_in_draw_in_submit_in_submit_tIC", tic, nullptr, 'S',
               {{"processing", 'S', "1"},
                {"Expansioning paths.", 'D', nullptr},
                {"Expansioning paths.", 'S', "0"}},
               [](const Texts& t) {
                 return t.full(0) + t.expansion() + t.distribution(1) + t.mounted() +
                        t.expansion() + t.distribution(2);
               },
               -1, 2},
        // A Draw before the outer Submit's check draws the held result; a
        // Submit inside it changes k, which the outer check then reads.
        Script{"submit_in_draw_in_draw_before_the_check_tICN", ticn, "1", 'S',
               {{"Checking parameters.", 'D', nullptr},
                {"Drawing influence network.", 'D', nullptr},
                {"Drawing influence network.", 'S', "0"}},
               [](const Texts& t) { return t.full(0) + t.full(0); }, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Many clicks at every event point ---------------------------------------

struct StormRow {
  const char* name;
  Model model;
  char outer;             // 'S' or 'D' (a result is held before a Draw)
  const char* stop_when;  // the outer call's status at which the clicks stop
  bool outer_holds;       // the outer call leaves its own result held
};

void PrintTo(const StormRow& r, std::ostream* os) { *os << r.name; }

// Submit ('S'), Submit with an input error ('E') and Draw ('D'), in turn.
constexpr char pattern[] = "SDSEDDSD";
constexpr int budget = 60;
constexpr int deepest_level = 5;

class ClickStorm : public Abuse, public ::testing::WithParamInterface<StormRow> {
 protected:
  // Clicks at every event point of the call in progress until the budget is
  // spent, with the next level clicking inside each click. The outer level
  // stops at the outer call's stop status and notes the Results text.
  std::unique_ptr<AtEventPoints> arm(int level) {
    return std::make_unique<AtEventPoints>([this, level] {
      if (level == 1 && status() == QString::fromLatin1(GetParam().stop_when)) {
        at_stop = results();
        stopped = true;
        return true;
      }
      if (clicks >= budget) return false;
      const char what = pattern[clicks % (sizeof pattern - 1)];
      ++clicks;
      reached = std::max(reached, level);
      std::unique_ptr<AtEventPoints> inner = level < deepest_level ? arm(level + 1) : nullptr;
      const QString text_before = results();
      const QString status_before = status();
      if (what == 'E') type("k_edit", QStringLiteral("x"));
      click(what == 'D' ? "draw_button" : "submit_button");
      if (what == 'E') type("k_edit", QStringLiteral("2"));
      if (!inner) check_leaf(what, text_before, status_before);
      return false;
    });
  }

  // A click with no clicks inside it: its outcome is exact.
  void check_leaf(char what, const QString& text_before, const QString& status_before) {
    const bool k_broken = edit("k_edit")->text() == QStringLiteral("x");
    if (what == 'D') {
      const bool drew = results() == text_before && status() == QStringLiteral("Ready.");
      const bool none = results() == no_graph && status() == status_before;
      EXPECT_TRUE(drew || none) << results().toStdString();
      ++(drew ? leaf_draws : leaf_no_graph);
    } else {
      EXPECT_EQ(mask_times(results()),
                what == 'E' || k_broken ? k_error : star(GetParam().model).full(2));
      EXPECT_EQ(status(), QStringLiteral("Ready."));
      ++leaf_submits;
    }
  }

  int clicks = 0;
  int reached = 0;
  int leaf_draws = 0, leaf_no_graph = 0, leaf_submits = 0;
  bool stopped = false;
  QString at_stop;
};

TEST_P(ClickStorm, LeavesTheWindowConsistent) {
  const StormRow& r = GetParam();
  prepare_star_run();
  click(r.model.radio);
  submit();
  draw();
  const QByteArray picture = picture_bytes();  // of every run in the storm
  ASSERT_FALSE(picture.isEmpty());
  ASSERT_TRUE(QFile::remove(QStringLiteral("file.png")));
  if (r.outer == 'D') submit();

  {
    std::unique_ptr<AtEventPoints> first = arm(1);
    r.outer == 'S' ? submit() : draw();
  }
  ASSERT_TRUE(stopped);
  EXPECT_EQ(clicks, budget);
  EXPECT_EQ(reached, deepest_level);
  EXPECT_GT(leaf_draws, 0);
  EXPECT_GT(leaf_no_graph, 0);
  EXPECT_GT(leaf_submits, 0);

  // After the stop the outer Submit writes the rest of its log; a Draw
  // writes nothing after its last event point.
  const QString rest = r.outer == 'S' ? Texts::distribution(2) : QString();
  EXPECT_EQ(mask_times(results()), mask_times(at_stop) + rest);
  EXPECT_EQ(status(), QStringLiteral("Ready."));
  EXPECT_EQ(edit("k_edit")->text(), QStringLiteral("2"));
  // Every run in the storm had the same parameters, so every drawing,
  // the outer one included, is the same picture.
  EXPECT_EQ(picture_bytes(), picture);

  const QString text = results();
  draw();
  if (r.outer_holds) {
    EXPECT_EQ(results(), text);
    EXPECT_EQ(picture_bytes(), picture);
  } else {
    EXPECT_TRUE(results() == text || results() == no_graph) << results().toStdString();
  }
  draw();
  EXPECT_EQ(results(), no_graph);
  expect_usable(r.model);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClickStorm,
    ::testing::Values(StormRow{"in_a_run_IC", ic, 'S', "Distributing paths.", true},
                      StormRow{"in_a_run_tICN", ticn, 'S', "Distributing paths.", true},
                      StormRow{"in_a_drawing", ic, 'D', "Ready.", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane_test
