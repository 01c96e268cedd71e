/*
 * Builds report lines from finished estimates and certificates without changing them or doing any
 * output. The certificate and refined lines first ask unbounded_line whether the stop left no
 * bounds; if it returns text, that text replaces the figures. Otherwise the numbers pass through
 * tenths_text, which rounds each bound in the direction that keeps it true. An empty string means
 * that there is nothing to report, so callers can join the pieces without testing them.
 */
#include "runs/report_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runs/number_text.h"

namespace corvane {

namespace {

std::string estimate_line(const char* label, const SpreadEstimate& e) {
  std::string line = label + float_text(static_cast<float>(e.mean));
  // A single run has no spread between runs to measure, so the error is left out. A mean of 12.5
  // with error 0.25 over 100 runs ends as "12.5 ± 0.25 (100 runs)".
  if (e.runs > 1) line += " \u00b1 " + float_text(static_cast<float>(e.standard_error));
  return line + " (" + int_text(e.runs) + (e.runs == 1 ? " run)\n" : " runs)\n");
}

}  // namespace

std::string evaluation_text(const Evaluation& evaluation) {
  std::string text = estimate_line("Expected spread : ", evaluation.spread);
  if (evaluation.signed_model) text += estimate_line("Expected activated : ", evaluation.activated);
  return text;
}

namespace {

std::string count_text(std::int64_t value) { return std::to_string(value); }

std::string seeds_text(std::int64_t k) { return count_text(k) + (k == 1 ? " seed" : " seeds"); }

std::string samples_text(std::int64_t theta) {
  return "2 \u00d7 " + count_text(theta) + " reverse samples";
}

// Returns value * scale rounded down (up when up is true) to an integer d,
// as d / 10 with one decimal. fma gives the sign of value * scale - d
// exactly, which corrects a product that rounded across an integer.
std::string tenths_text(double value, double scale, bool up) {
  // With value 0.8567 and scale 1000 the product is 856.7, so rounding down gives 856 and "85.6",
  // rounding up 857 and "85.7".
  double d = up ? std::ceil(value * scale) : std::floor(value * scale);
  // The double nearest 0.3 lies just below 0.3, yet times 10 it rounds to exactly 3. The remainder
  // is then negative, so rounding down steps back to 2 and prints "0.2", which is still a true
  // lower bound.
  const double rest = std::fma(value, scale, -d);
  if (up && rest > 0) d += 1;
  if (!up && rest < 0) d -= 1;
  // The product must be finite and fit a long long, or this conversion is undefined.
  const auto tenths = static_cast<long long>(d);
  char buffer[64];
  // The sign is printed apart from the digits because integer division drops it for small values:
  // -5 / 10 is 0, but the text must be "-0.5".
  std::snprintf(buffer, sizeof buffer, "%s%lld.%lld", tenths < 0 ? "-" : "",
                std::llabs(tenths) / 10, std::llabs(tenths) % 10);
  return buffer;
}

std::string bounds_text(double lower, double upper, double confidence) {
  return "spread \u2265 " + one_decimal(lower, false) + ", best \u2264 " +
         one_decimal(upper, true) + ", " + confidence_text(confidence) + " % confidence";
}

}  // namespace

std::string one_decimal(double value, bool up) { return tenths_text(value, 10, up); }

std::string confidence_text(double confidence) {
  const double percent = confidence * 100;
  char buffer[64];
  // Digits are added only while a percentage below 100 would print as 100. For 0.999999999999, ten
  // and eleven digits both give "100", and twelve give "99.9999999999". Seventeen digits identify
  // a double exactly, so the loop ends there; a value not below 100 returns at the first pass.
  for (int digits = 10;; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, percent);
    if (digits == 17 || !(percent < 100) || std::strtod(buffer, nullptr) < 100) return buffer;
  }
}

namespace {

// Returns the line of a certificate without bounds (its stop tells why)
// after head, or the empty string when it has bounds.
std::string unbounded_line(const std::string& head, const Certificate& c) {
  switch (c.stop) {
    case CertifyStop::nothing_to_certify:
      // The causes are tested in this order, so a network without nodes is named as the cause even
      // when the seeds are missing and k is 0 too.
      return head + "nothing to certify: " +
             (c.n == 0            ? "the network has no nodes\n"
              : c.seed_count == 0 ? "there are no seeds\n"
                                  : "k is 0, so there are no best seeds to compare with\n");
    case CertifyStop::invalid:
      return head +
             "nothing certified: the confidence must lie strictly between 0 and 1 "
             "and every seed in the network\n";
    case CertifyStop::all_nodes:
      return head +
             "every node is a seed, so the seeds reach 100 % of the best possible spread "
             "of " +
             seeds_text(c.k) + " (spread = best = " + count_text(c.n) + ")\n";
    case CertifyStop::no_memory:
      // Adding one less than a MiB before the shift rounds up, so 1048577 bytes show as 2 MiB and
      // a small need never shows as 0.
      return head +
             "not even the first round of reverse samples fits the memory limit (it "
             "needs about " +
             count_text((c.bytes_wanted + (1 << 20) - 1) >> 20) + " MiB)\n";
    // The remaining stops, early ones such as memory_limit included, leave bounds to print, so the
    // caller goes on to its full line.
    default:
      return "";
  }
}

}  // namespace

std::string certificate_line(const Certificate& c) {
  const std::string head = "Certified : ";
  if (std::string line = unbounded_line(head, c); !line.empty()) return line;
  // The ratio is a fraction; scale 1000 turns it into tenths of a percent in one step, so it is
  // rounded only once.
  return head + "the seeds reach at least " + tenths_text(c.ratio, 1000, false) +
         " % of the best possible spread of " + seeds_text(c.k) + " (" +
         bounds_text(c.lower, c.upper, c.confidence) + ", " + samples_text(c.samples) + ")\n";
}

std::string greedy_line(const Certificate& c) {
  if (!c.has_greedy || c.rounds == 0) return "";
  return "Greedy seeds : " + seeds_text(static_cast<std::int64_t>(c.greedy_seeds.size())) +
         " chosen on the reverse samples spread at least " + one_decimal(c.greedy_lower, false) +
         " (" + confidence_text(c.confidence) + " % confidence)\n";
}

std::string stop_line(const Certificate& c) {
  // For the three stops handled here certificate_line has already printed the bounds reached; this
  // line adds only why the doubling went no further.
  if (c.stop == CertifyStop::memory_limit)
    return "Certified : the memory limit stopped the doubling at " + samples_text(c.samples) +
           "; more memory may tighten the bounds\n";
  if (c.stop == CertifyStop::sample_budget)
    return "Certified : the sample budget stopped the doubling at " + samples_text(c.samples) +
           " while the ratio still gained\n";
  if (c.stop == CertifyStop::time_limit)
    return "Certified : the time budget stopped the doubling at " + samples_text(c.samples) +
           "; more time may tighten the bounds\n";
  return "";
}

std::string certificate_report(const Certificate& c) {
  return certificate_line(c) + greedy_line(c) + stop_line(c);
}

std::string round_line(const CertifyRound& r) {
  char seconds[32];
  // Elapsed time is no bound, so it takes ordinary rounding to the nearest tenth, unlike the
  // figures below.
  std::snprintf(seconds, sizeof seconds, "%.1f", r.seconds);
  return "Certify round " + std::to_string(r.round) + "/" + std::to_string(r.max_rounds) + ": " +
         samples_text(r.samples) + ", at least " + tenths_text(r.ratio, 1000, false) +
         " % (spread \u2265 " + one_decimal(r.lower, false) + ", best \u2264 " +
         one_decimal(r.upper, true) + "), " + seconds + " s\n";
}

std::string certificate_not_offered_line() {
  return "The certificate is offered for the IC, t-IC and LT models only, not for IC-N and "
         "t-IC-N\n";
}

std::string certificate_memory_report(const Certificate& certificate) {
  return "Memory Error!\n" + certificate_line(certificate);
}

std::string refined_table(const Certificate& c, const std::vector<std::uint64_t>* original_ids) {
  if (!c.has_refined || c.refined_seeds.empty()) return "";
  const std::string header =
      original_ids ? "rank\tnode_id\toriginal_id\n" : "rank\tnode_id\n";
  std::string text = "\nRefined seeds\n";
  for (std::size_t rank = 0; rank < c.refined_seeds.size(); ++rank) {
    // The header returns every ten ranks. Rank 0 needs no empty line before it because the title
    // has just ended its own line.
    if (rank % 10 == 0) text += (rank == 0 ? "" : "\n") + header;
    const std::int32_t node = c.refined_seeds[rank];
    text += int_text(static_cast<std::int64_t>(rank)) + "\t" + int_text(node);
    // A node beyond the end of original_ids gets a row without the third column instead of a read
    // past the end; a negative node turns into a huge index and fails the same test.
    if (original_ids && static_cast<std::size_t>(node) < original_ids->size())
      text += "\t" + std::to_string((*original_ids)[static_cast<std::size_t>(node)]);
    text += "\n";
  }
  return text;
}

std::string refined_line(const Certificate& c) {
  const std::string head = "Refined : ";
  // Comes before the has_refined test, so a certificate without bounds still gives its reason even
  // when no refined seeds exist.
  if (std::string line = unbounded_line(head, c); !line.empty()) return line;
  if (!c.has_refined) return "";
  return head + "the refined seeds reach at least " + tenths_text(c.refined_ratio, 1000, false) +
         " % of the best possible spread of " + seeds_text(c.k) + " (" +
         bounds_text(c.refined_lower, c.upper, c.confidence) + ", " + samples_text(c.samples) +
         ")\n";
}

std::string refinement_not_offered_line() {
  return "The refined seeds are offered for the IC, t-IC and LT models only, not for IC-N and "
         "t-IC-N\n";
}

std::string refined_memory_report(const Certificate& certificate) {
  return "Memory Error!\n" + refined_line(certificate);
}

}  // namespace corvane
