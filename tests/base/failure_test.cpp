// A failure rendered as the front ends show it, handed between processes as
// bytes, and the exit status its kind gives.
#include <gtest/gtest.h>

#include <string>

#include "base/exit_status.h"
#include "base/failure.h"

namespace corvane {
namespace {

struct RenderCase {
  const char* name;
  Failure failure;
  // The text without a heading, ending in a newline.
  std::string line;
  // The same line below the heading of its kind. In the table, network_fault adds "Network Error!"
  // and memory_limit adds "Memory Error!"; list_fault, output and usage have no heading, so there
  // both texts are equal.
  std::string report;
  ExitStatus status;
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class FailureText : public ::testing::TestWithParam<RenderCase> {};

TEST_P(FailureText, IsTheLineAfterTheHeadingOfItsKind) {
  const RenderCase& c = GetParam();
  EXPECT_EQ(failure_line(c.failure), c.line);
  EXPECT_EQ(failure_report(c.failure), c.report);
  EXPECT_EQ(exit_status_of(c.failure.kind), c.status);
}

// The whole Failure is compared, so the rows with a line number, a token, a limit or no file at
// all check that these fields come back too.
TEST_P(FailureText, SurvivesTheTripThroughBytes) {
  const Failure& f = GetParam().failure;
  EXPECT_EQ(failure_from_bytes(failure_bytes(f)), f);
}

// Takes its argument by value, so a row can pass a factory's temporary and get it back with the
// limit added.
Failure with_limit(Failure f, std::int64_t limit) {
  f.limit = limit;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureText,
    ::testing::Values(
        RenderCase{"whole_file",
                   Failure::of_file(FailureKind::network_fault, "net.txt", "cannot be opened."),
                   "net.txt: cannot be opened.\n", "Network Error!\nnet.txt: cannot be opened.\n",
                   exit_network_error},
        RenderCase{"at_a_line",
                   Failure::at_line(FailureKind::network_fault, "a b.txt", 12,
                                    "\"x\" is not a node id.", "x"),
                   "a b.txt line 12: \"x\" is not a node id.\n",
                   "Network Error!\na b.txt line 12: \"x\" is not a node id.\n",
                   exit_network_error},
        RenderCase{"memory_limit",
                   with_limit(Failure::of_file(FailureKind::memory_limit, "n",
                                               "needs more than 9 bytes."),
                              9),
                   "n: needs more than 9 bytes.\n", "Memory Error!\nn: needs more than 9 bytes.\n",
                   exit_memory_limit},
        RenderCase{"list_fault",
                   Failure::at_line(FailureKind::list_fault, "seeds", 2, "\"q\" is not an id.",
                                    "q"),
                   "seeds line 2: \"q\" is not an id.\n", "seeds line 2: \"q\" is not an id.\n",
                   exit_list_error},
        RenderCase{"output", Failure::of_file(FailureKind::output, "r.txt", "cannot be written."),
                   "r.txt cannot be written.\n", "r.txt cannot be written.\n",
                   exit_output_error},
        RenderCase{"of_the_run",
                   with_limit(Failure::of_run(FailureKind::memory_limit,
                                              "Path expansion stopped at node 3."),
                              9),
                   "Path expansion stopped at node 3.\n",
                   "Memory Error!\nPath expansion stopped at node 3.\n", exit_memory_limit},
        RenderCase{"usage", Failure::of_file(FailureKind::usage, "--k", "is no number."),
                   "--k: is no number.\n", "--k: is no number.\n", exit_usage}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(FailureBytes, ATruncatedTextDecodesWithoutReadingPastItsEnd) {
  const Failure f = Failure::at_line(FailureKind::list_fault, "file", 3, "what", "token");
  std::vector<char> bytes = failure_bytes(f);
  // Three of the four characters of "what" are cut off. The decoder must drop such an incomplete
  // text entirely, giving "" and not "w", while the file and token, which lie before the cut, stay
  // whole.
  bytes.resize(bytes.size() - 3);
  const Failure cut = failure_from_bytes(bytes);
  EXPECT_EQ(cut.file, "file");
  EXPECT_EQ(cut.token, "token");
  EXPECT_EQ(cut.what, "");
}

}  // namespace
}  // namespace corvane
