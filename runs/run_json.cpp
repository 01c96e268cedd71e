/*
 * Builds the JSON text of a command from a RunReport. Small helpers each turn one part of the
 * report into an ordered_json value, and run_json joins them, so the order of the assignments is
 * the order of the keys in the text. An empty seed_list marks a run; a filled one marks an
 * estimate of listed seeds, which changes the seeds and turns the run's own sections into null.
 * The optional original ids are handed down to node_json, through which the chosen, listed, greedy
 * and refined seeds all pass.
 */
#include "runs/run_json.h"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

// Returns value, or null when the run did not use it.
template <typename T>
Json used(bool is_used, T value) {
  // The caller computes value before is_used is tested, so the argument must be valid to evaluate
  // even when null is written.
  return is_used ? Json(value) : Json(nullptr);
}

Json settings_json(const RunReport& r) {
  const RunParameters& p = r.settings;
  // Certify and refine both work on samples, so either one brings in confidence and the budgets;
  // the rng seed also matters to an estimate. With refine alone, rng_seed and confidence are shown
  // while evaluate_runs is null.
  const bool samples = r.certify || r.refine;
  const bool random = r.evaluate || samples;
  Json s;
  s["model"] = model_name(kDiffusionModelNames, p.diffusion_model);
  s["weighting"] = model_name(kWeightingModelNames, p.weighting_model);
  s["directed"] = !p.undirected;
  // The float is widened, not rounded to its short decimal form: a pp of 0.1f is written as
  // 0.10000000149011612.
  s["pp"] = used(p.weighting_model == WeightingModel::IC, static_cast<double>(p.pp));
  s["k"] = p.k;
  s["threshold"] = static_cast<double>(p.threshold);
  s["multiplier"] = used(p.multiplier != 0.0f, static_cast<double>(p.multiplier));
  s["T"] = used(p.time_constrained(), p.T);
  s["alpha"] = used(p.time_constrained(), static_cast<double>(p.alpha));
  s["quality_factor"] = used(p.signed_model(), static_cast<double>(p.quality_factor));
  s["threads"] = r.threads;
  s["memory_limit"] = r.memory_limit;
  s["rng_seed"] = used(random, r.rng_seed);
  s["evaluate_runs"] = used(r.evaluate, r.evaluate_runs);
  s["confidence"] = used(samples, r.confidence);
  // A budget of 0 means that none was set, so it becomes null even when samples were drawn; the
  // same holds for the seconds.
  s["certify_samples"] = used(samples && r.certify_samples > 0, r.certify_samples);
  s["certify_seconds"] = used(samples && r.certify_seconds > 0, r.certify_seconds);
  s["certify"] = r.certify;
  s["refine"] = r.refine;
  return s;
}

Json node_json(int index, std::int32_t node, const std::vector<std::uint64_t>* original_ids) {
  Json j;
  j["index"] = index;
  j["id"] = node;
  // The inner test is needed because used() gets its argument already evaluated: without it a null
  // original_ids would be dereferenced. The node indexes the vector unchecked, so the ids must
  // cover each node that is passed in.
  j["original_id"] = used(original_ids != nullptr,
                          original_ids ? (*original_ids)[static_cast<std::size_t>(node)] : 0);
  return j;
}

Json seeds_json(const RunReport& r, const std::vector<std::uint64_t>* original_ids) {
  Json seeds = Json::array();
  // Listed seeds were given, not chosen, so their position supplies the index. Gain and seconds
  // are still written, as null, to give both kinds of seed the same keys.
  if (!r.seed_list.empty()) {
    for (std::size_t i = 0; i < r.listed_seeds.size(); ++i) {
      Json j = node_json(static_cast<int>(i), r.listed_seeds[i], original_ids);
      j["gain"] = nullptr;
      j["seconds"] = nullptr;
      seeds.push_back(std::move(j));
    }
    return seeds;
  }
  for (const ChosenSeed& s : r.seeds) {
    // The index comes from the seed's own record of its place, not from the loop.
    Json j = node_json(s.index, s.node, original_ids);
    j["gain"] = static_cast<double>(s.gain);
    j["seconds"] = s.elapsed;
    seeds.push_back(std::move(j));
  }
  return seeds;
}

Json times_json(const RunRecord& record) {
  Json t;
  t["mount"] = record.mount;
  t["records"] = record.records;
  t["expansion"] = record.expansion;
  t["distribution"] = record.distribution;
  t["selection"] = record.selection;
  t["result"] = record.result;
  t["cleanup"] = record.cleanup;
  return t;
}

Json counts_json(const RunRecord& record) {
  Json c;
  c["paths_created"] = record.paths_created;
  c["paths_held"] = record.paths_held;
  c["peak_path_bytes"] = record.peak_path_bytes;
  c["seeds_chosen"] = record.seeds_chosen;
  return c;
}

Json estimate_json(const std::optional<Evaluation>& e) {
  // The nullptr converts to a JSON null, so the key that receives it stays in the document.
  if (!e) return nullptr;
  Json j;
  j["runs"] = e->spread.runs;
  j["spread"] = e->spread.mean;
  j["spread_error"] = e->spread.standard_error;
  j["activated"] = e->activated.mean;
  j["activated_error"] = e->activated.standard_error;
  j["signed"] = e->signed_model;
  return j;
}

Json nodes_json(const std::vector<std::int32_t>& nodes,
                const std::vector<std::uint64_t>* original_ids) {
  Json list = Json::array();
  for (std::size_t i = 0; i < nodes.size(); ++i)
    list.push_back(node_json(static_cast<int>(i), nodes[i], original_ids));
  return list;
}

Json certificate_json(const Certificate& c, const std::vector<std::uint64_t>* original_ids) {
  Json j;
  j["confidence"] = c.confidence;
  j["k"] = c.k;
  j["seed_count"] = c.seed_count;
  j["lower"] = c.lower;
  j["upper"] = c.upper;
  j["ratio"] = c.ratio;
  j["sample_estimate"] = c.estimate;
  // The greedy bound and its seeds depend on the same flag, so they are null together.
  j["greedy_lower"] = used(c.has_greedy, c.greedy_lower);
  j["greedy_seeds"] = c.has_greedy ? nodes_json(c.greedy_seeds, original_ids) : Json(nullptr);
  j["samples"] = c.samples;
  j["rounds"] = c.rounds;
  j["max_rounds"] = c.max_rounds;
  j["sample_size"] = c.sample_size;
  j["bytes"] = c.bytes;
  j["stop"] = certify_stop_name(c.stop);
  return j;
}

Json refined_json(const RunReport& r, const std::vector<std::uint64_t>* original_ids) {
  // Asking for refinement is not enough: without a certificate there are no figures to read, and
  // the whole section is null.
  if (!r.refine || !r.certificate) return nullptr;
  const Certificate& c = *r.certificate;
  Json j;
  j["seeds"] = nodes_json(c.refined_seeds, original_ids);
  j["lower"] = used(c.has_refined, c.refined_lower);
  // The upper bound is the certificate's own, shared with the "certificate" section. It is null
  // along with the lower bound and the ratio when has_refined is false, while the seeds are listed
  // either way.
  j["upper"] = used(c.has_refined, c.upper);
  j["ratio"] = used(c.has_refined, c.refined_ratio);
  j["samples"] = c.samples;
  j["estimate"] = estimate_json(r.refined_estimate);
  return j;
}

}  // namespace

const char* certify_stop_name(CertifyStop stop) {
  // The switch has no default, so a compiler that checks enum switches can point out a value added
  // without a name. Scripts read these strings, so renaming one changes the document's format.
  switch (stop) {
    case CertifyStop::converged: return "converged";
    case CertifyStop::sample_budget: return "sample_budget";
    case CertifyStop::memory_limit: return "memory_limit";
    case CertifyStop::no_memory: return "no_memory";
    case CertifyStop::nothing_to_certify: return "nothing_to_certify";
    case CertifyStop::all_nodes: return "all_nodes";
    case CertifyStop::invalid: return "invalid";
    case CertifyStop::time_limit: return "time_limit";
    case CertifyStop::fixed_samples: return "fixed_samples";
    case CertifyStop::cancelled: return "cancelled";
  }
  return "";
}

std::string run_json(const RunReport& report, const std::vector<std::uint64_t>* original_ids) {
  const RunRecord& record = report.record;
  const bool run = report.seed_list.empty();
  Json doc;
  doc["settings"] = settings_json(report);
  Json network;
  network["source"] = report.settings.network.shown;
  // The network's counts are taken from the record for a seed list too, so the caller must fill
  // them in even when no run took place.
  network["nodes"] = record.node_count;
  network["entries"] = record.entry_count;
  network["arcs"] = record.arc_count;
  doc["network"] = std::move(network);
  doc["seed_list"] = used(!run, report.seed_list);
  doc["seeds"] = seeds_json(report, original_ids);
  doc["times"] = run ? times_json(record) : Json(nullptr);
  doc["counts"] = run ? counts_json(record) : Json(nullptr);
  doc["estimate"] = estimate_json(report.estimate);
  // A certificate can be present for refine alone. It is then left out here and only feeds the
  // "refined" section.
  doc["certificate"] =
      report.certify && report.certificate ? certificate_json(*report.certificate, original_ids) : Json(nullptr);
  doc["refined"] = refined_json(report, original_ids);
  // The false keeps UTF-8 text unescaped. The replace handler matters for a source name with
  // invalid bytes: the default strict handler would throw and lose the whole document.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace corvane
