// What a run reports and to whom: the window implements this with its status
// line, Results area and event processing, the command line with stdout and
// stderr, the tests by recording the calls. The sink reports; it owns nothing
// of the run.
//
// ResultHolder is the one place a run's result can be held between runs (the
// window keeps it for Draw): a run discards the held result when it starts
// and hands over its own at the point where the window has always received
// it, before the last event processing of a time-constrained run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/failure.h"
#include "influence/influence_network.h"

namespace corvane {

enum class Phase { expansion, selection };

class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // Shows a phase text on the status line.
  virtual void status(const std::string& text) = 0;
  // Appends log text at the insertion point; every line carries its own "\n".
  virtual void log(const std::string& text) = 0;
  // Keeps the newest line of a growing listing in view.
  virtual void scroll_to_end() {}
  // The run has reached a point where pending user events may be handled.
  virtual void process_events() {}
  // Reports a fault of the network file or of a resource limit; the sink
  // shows it as failure_report renders it.
  virtual void error(const Failure& failure) = 0;
  // The seed of the given index (from 0) was chosen elapsed whole seconds
  // after the run's time reference; the sink writes its table row
  // (write_seed_row in runs/seed_table.h).
  virtual void seed_row(int index, std::int32_t node, std::int64_t elapsed) = 0;
  // Work done so far inside a phase that processes no events.
  virtual void tick(Phase, std::int64_t /*done*/, std::int64_t /*total*/) {}
};

// A sink that shows nothing, for runs whose outcome alone matters
// (benchmarks, scripts); the outcome keeps the failure of a failed run.
class SilentProgress : public RunProgress {
 public:
  void status(const std::string&) override {}
  void log(const std::string&) override {}
  void error(const Failure&) override {}
  void seed_row(int, std::int32_t, std::int64_t) override {}
};

class ResultHolder {
 public:
  virtual ~ResultHolder() = default;
  // Frees the result held from an earlier run, if any.
  virtual void discard() = 0;
  // Takes the new result of the run.
  virtual void hold(std::unique_ptr<InfluenceNetwork> result) = 0;
};

}  // namespace corvane
