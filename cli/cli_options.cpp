/*
 * Turns a command line into a filled CliArguments, or into an exit status when the command ends at
 * the parse. parse_arguments binds CLI11 options straight to the struct's fields, so the
 * constructor's defaults must be in place before the options are added, since the help text is
 * built from them. The raw arguments are first rewritten into forms that CLI11 reads as meant.
 * Many numbers are only stored as text here, with a flag for whether the option was given. Rules
 * between options are kept by CLI11's excludes, except for one check made by hand after the parse.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <limits>

#include "cli/cli_app.h"
#include "cli/cli_printing.h"
#include "influence/certificate.h"
#include "influence/evaluate.h"

namespace corvane::cli {

namespace {

// Returns the shortest text that reads back as value.
std::string shortest_text(double value) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 suffice and ec needs no look.
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating null, so the string is built from the range up to end.
  return std::string(text, end);
}

}  // namespace

// These four defaults are read from default-constructed parameter structs, so the command line
// keeps no second copy that could drift from them.
CliArguments::CliArguments()
    : weighting(model_name(kWeightingModelNames, RunParameters{}.weighting_model)),
      model(model_name(kDiffusionModelNames, RunParameters{}.diffusion_model)),
      rng_seed(EvaluationOptions{}.rng_seed),
      confidence(shortest_text(CertifyOptions{}.confidence)) {}

namespace {

// CLI11 takes an empty string from a validator as success and a non-empty one as the error
// message.
CLI::Validator uint64_validator() {
  return CLI::Validator(
      [](std::string& text) {
        // May stay unset, because from_chars leaves it alone on failure; only the outcome of the
        // conversion is used.
        std::uint64_t value;
        const char* end = text.data() + text.size();
        auto [stop, ec] = std::from_chars(text.data(), end, value);
        // The whole text must be consumed: "12x" stops at the x and fails, "-1" is no unsigned
        // number, and 18446744073709551616 (2^64) sets ec to out of range.
        return !text.empty() && ec == std::errc() && stop == end
                   ? std::string()
                   : "Value " + text + " is not an integer from 0 to 2^64 - 1";
      },
      "");
}

// The options that mirror the window's fields.
void add_run_options(CLI::App& app, CliArguments& a) {
  // Without leading dashes the name makes this a positional argument. It is required here, and
  // parse_arguments lifts that for an import.
  app.add_option("NETWORK_FILE", a.texts.network,
                 "network file: n m, then m pairs u v (triples u v p under given weighting); "
                 "- for standard input")
      ->type_name("FILE")
      ->required();
  // capture_default_str copies the field's value at this moment into the help, so the field must
  // already hold its default. IsMember refuses a name outside the table during the parse.
  app.add_option("--weighting", a.weighting,
                 "edge weighting: ic (uniform pp), wc (1/in-degree) or given (the file's p)")
      ->type_name("NAME")
      ->check(CLI::IsMember(model_name_list(kWeightingModelNames)))
      ->capture_default_str();
  // Bound to a text field without a check, so a malformed number passes the parse; the same holds
  // for the other fields of texts.
  app.add_option("--pp", a.texts.pp, "propagation probability under ic weighting")
      ->type_name("NUMBER")
      ->capture_default_str();
  app.add_flag("--directed", a.directed, "read the network as directed (default: undirected)");
  app.add_option("--model", a.model, "diffusion model: ic, tic, icn, ticn or lt")
      ->type_name("NAME")
      ->check(CLI::IsMember(model_name_list(kDiffusionModelNames)))
      ->capture_default_str();
  app.add_option("-k", a.texts.k, "number of seeds")->type_name("NUMBER")->capture_default_str();
  app.add_option("--threshold", a.texts.threshold, "path threshold")
      ->type_name("NUMBER")
      ->capture_default_str();
  app.add_option("--multiplier", a.texts.multiplier,
                 "keep at most multiplier x k candidates; empty for none")
      ->type_name("NUMBER")
      ->capture_default_str();
  app.add_option("-T", a.texts.T, "time limit of t-IC and t-IC-N")
      ->type_name("NUMBER")
      ->capture_default_str();
  app.add_option("--alpha", a.texts.alpha, "fading rate of t-IC and t-IC-N")
      ->type_name("NUMBER")
      ->capture_default_str();
  app.add_option("--quality-factor", a.texts.quality_factor, "quality factor of IC-N and t-IC-N")
      ->type_name("NUMBER")
      ->capture_default_str();
  app.add_option("--result", a.result_file, "write the influence network as text to FILE")
      ->type_name("FILE");
  app.add_option("--draw", a.draw_file, "render the influence network to FILE as PNG")
      ->type_name("FILE");
  app.add_option("--draw-svg", a.draw_svg_file,
                 "render the influence network to FILE as SVG in the layout of --draw, with the "
                 "seeds outlined and named and every node's id and influence in its tooltip")
      ->type_name("FILE");
  app.add_option("--json", a.json_file,
                 "write the run as one JSON document to FILE (- for stdout, the Results text "
                 "then going to stderr): settings, network, seeds with their gains, phase times, "
                 "counts, and any estimate, certificate and refined seeds")
      ->type_name("FILE");
  app.add_option("--seeds-out", a.seeds_out_file,
                 "write the ids of the last seed table printed (the refined seeds with --refine) "
                 "to FILE (- for stdout, the Results text then going to stderr), one a line, as "
                 "original ids with --original-ids")
      ->type_name("FILE");
  app.add_option("--memory-limit", a.memory_limit,
                 "bytes the network and the paths may take, with suffix K, M or G "
                 "(default: the smallest of half of physical memory, the address-space and "
                 "data limits less what the process has mapped, and its cgroup's memory limit)")
      ->type_name("BYTES");
  // The range stands in the help only; the parse stores whatever text is given.
  app.add_option("--threads", a.threads, "worker threads, 1 to " + std::to_string(kMostThreads) + " (default: all cores)")
      ->type_name("NUMBER");
}

// The options beyond the window: evaluation, import and original ids.
void add_evaluation_options(CLI::App& app, CliArguments& a) {
  // The Option pointers are kept so that the exclusions at the end of this function can refer to
  // them.
  CLI::Option* evaluate =
      app.add_option("--evaluate", a.evaluate_runs,
                     "after the seed table, estimate the seeds' expected spread under the "
                     "run's model from R simulated cascades (1 to " + std::to_string(kMostRuns) + ")")
          ->type_name("R");
  // The check sees the text before CLI11 converts it to the 64-bit field, so a negative or too
  // large seed is refused with the validator's message.
  app.add_option("--rng-seed", a.rng_seed, "random seed of the simulated cascades")
      ->type_name("NUMBER")
      ->check(uint64_validator())
      ->capture_default_str();
  CLI::Option* seeds =
      app.add_option("--evaluate-seeds", a.seeds_file,
                     "estimate the expected spread of the seed list in FILE (ids separated by "
                     "white space, # comments; - for standard input) instead of choosing "
                     "seeds; R from --evaluate, 10000 by default")
          ->type_name("FILE");
  // Takes exactly two values, so after a successful parse import_files is either empty or holds IN
  // at index 0 and OUT at index 1.
  CLI::Option* import =
      app.add_option("--import-edge-list", a.import_files,
                     "convert the edge list IN (# and % comments, two ids per line; - for "
                     "standard input) into the network file OUT, with the original id of every "
                     "node in OUT.ids")
          ->expected(2)
          ->option_text("IN OUT");
  CLI::Option* certify = app.add_flag(
      "--certify", a.certify,
      "after the seed table (and any estimate), prove a lower bound on the seeds' spread and an "
      "upper bound on the best possible spread of as many seeds, from reverse samples (IC, t-IC "
      "and LT)");
  CLI::Option* refine = app.add_flag(
      "--refine", a.refine,
      "after the seed table (and any estimate and certificate), improve the seeds by swaps on "
      "the certificate's reverse samples and print them as the table Refined seeds with their "
      "certificate line (IC, t-IC and LT)");
  // --certify or --refine, which CLI11's needs cannot say: parse_arguments checks it.
  const std::string needs = " Needs: --certify or --refine";
  // option_text replaces CLI11's own type and default in the help, so the default is written in by
  // hand. That works because a.confidence still holds the default before the parse.
  app.add_option("--confidence", a.confidence,
                 "the probability with which both bounds of --certify hold, in (0, 1)")
      ->option_text("NUMBER=" + a.confidence + needs);
  app.add_option("--certify-samples", a.certify_samples,
                 "draw one round of N reverse samples per collection for --certify instead of "
                 "doubling from 2^16 to 2^23 (1 to 2^31)")
      ->option_text("N" + needs);
  app.add_option("--certify-seconds", a.certify_seconds,
                 "stop the doubling of --certify before a round that would likely end past S "
                 "seconds (default: no time budget)")
      ->option_text("S" + needs);
  CLI::Option* ids = app.add_option(
      "--original-ids", a.ids_file,
      "show the seed table and the result file in the original ids listed in FILE (the .ids "
      "file of --import-edge-list; - for standard input); --evaluate-seeds then reads "
      "original ids")
      ->type_name("FILE");
  // CLI11 applies an exclusion in both directions, so one call per pair is enough. get_option
  // throws for a name that is not registered, which is why add_run_options must have run before.
  seeds->excludes(app.get_option("--result"))->excludes(app.get_option("--draw"));
  seeds->excludes(app.get_option("--draw-svg"));
  import->excludes(certify);
  import->excludes(refine);
  import->excludes(evaluate)
      ->excludes(seeds)
      ->excludes(ids)
      ->excludes(app.get_option("--result"))
      ->excludes(app.get_option("--draw"))
      ->excludes(app.get_option("--draw-svg"))
      ->excludes(app.get_option("--json"))
      ->excludes(app.get_option("--seeds-out"))
      ->excludes(app.get_option("NETWORK_FILE"));
}

// Returns the arguments in order, with "--opt=" as the option and the empty
// value (an empty multiplier means none) and "-k=5" as "-k 5", like the long
// options.
std::vector<std::string> normalised_arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    // Splits only when the single "=" is the last character: "--multiplier=" becomes
    // "--multiplier" and "", while "--json=a=" stays whole. The size test leaves a bare "--="
    // alone, and i > 0 keeps the program name as it is.
    if (i > 0 && a.size() > 3 && a.rfind("--", 0) == 0 && a.back() == '=' &&
        a.find('=') == a.size() - 1) {
      args.push_back(a.substr(0, a.size() - 1));
      args.push_back("");
    } else if (i > 0 && a.size() >= 3 && a[0] == '-' && a[1] != '-' && a[2] == '=') {
      // "-k=5" gives "-k" and "5", and "-k=" gives "-k" and an empty value. Unsplit, CLI11 would
      // take "=5" as the value of -k.
      args.push_back(a.substr(0, 2));
      args.push_back(a.substr(3));
    } else {
      args.push_back(a);
    }
  }
  return args;
}

// Returns true when the arguments ask for an import, which needs no network file.
bool asks_for_import(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Matches both spellings, with the values as separate arguments or the first one joined by
    // "=". It is a plain text test because the answer is needed before CLI11 parses.
    if (a == "--import-edge-list" || a.rfind("--import-edge-list=", 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<int> parse_arguments(int argc, const char* const* argv, CliArguments& a,
                                   std::ostream& out, std::ostream& err) {
  CLI::App app{"Finds the k seed nodes of a network whose influence is expected to spread "
               "furthest.",
               a.program};
  // Must come before add_evaluation_options, which looks up options registered here.
  add_run_options(app, a);
  add_evaluation_options(app, a);
  app.set_version_flag("--version", std::string(a.program) + " " + CORVANE_VERSION,
                       "print the version and exit");
  // The import option excludes NETWORK_FILE, so if that stayed required, no import could ever pass
  // the parse.
  if (asks_for_import(argc, argv)) app.get_option("NETWORK_FILE")->required(false);
  app.footer(a.help_footer);
  const std::vector<std::string> args = normalised_arguments(argc, argv);
  // Holds pointers into the strings of args, which must stay alive and unchanged until the parse
  // is over. CLI11's argc and argv overload takes the arguments in their natural order, unlike its
  // vector overload, which expects them reversed.
  std::vector<const char*> in_order;
  for (const std::string& arg : args) in_order.push_back(arg.c_str());
  // The help, version and extras exceptions all derive from ParseError, so their handlers must
  // stand before the general one; otherwise --help would be reported as a usage error.
  try {
    app.parse(static_cast<int>(in_order.size()), in_order.data());
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return exit_ok;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return exit_ok;
  } catch (const CLI::ExtrasError&) {
    // CLI11's own message lists the extras last first.
    const std::vector<std::string> extras = app.remaining();
    std::string listed;
    // Joins the extras with single blanks, so a stray x and y read "arguments were not expected: x
    // y".
    for (const std::string& x : extras) listed += (listed.empty() ? "" : " ") + x;
    return usage_error(a.program,
                       std::string("The following argument") +
                           (extras.size() > 1 ? "s were" : " was") + " not expected: " + listed,
                       err);
  } catch (const CLI::ParseError& e) {
    return usage_error(a.program, e.what(), err);
  }
  // The count tells an option that was left out from one given with an empty value, such as
  // "--threads=", and a given confidence from the default text already in its field.
  a.memory_limit_given = app.count("--memory-limit") > 0;
  a.threads_given = app.count("--threads") > 0;
  a.evaluate_given = app.count("--evaluate") > 0;
  a.confidence_given = app.count("--confidence") > 0;
  a.certify_samples_given = app.count("--certify-samples") > 0;
  a.certify_seconds_given = app.count("--certify-seconds") > 0;
  if (!a.certify && !a.refine)
    for (const char* option : {"--confidence", "--certify-samples", "--certify-seconds"})
      if (app.count(option) > 0)
        return usage_error(a.program, std::string(option) + " requires --certify or --refine",
                           err);
  return std::nullopt;
}

}  // namespace corvane::cli
