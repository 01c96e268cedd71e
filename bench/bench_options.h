// The benchmarks' command lines, read with CLI11 as corvane-cli reads its
// own: the networks they run on and the parse that ends a program with its
// usage.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvane::bench {

// A network file and the name its rows carry.
struct NamedNetwork {
  std::string name;
  std::string path;
  bool undirected;
};

// Returns the network that "NAME=FILE[:directed|:undirected]" names. The
// file reads as undirected unless its suffix is ":directed".
inline NamedNetwork named_network(const std::string& text) {
  const auto eq = text.find('=');
  NamedNetwork n{text.substr(0, eq), text.substr(eq + 1), true};
  const auto colon = n.path.rfind(':');
  if (colon == std::string::npos) return n;
  const std::string suffix = n.path.substr(colon + 1);
  // Any other colon belongs to the file's name.
  if (suffix != "directed" && suffix != "undirected") return n;
  n.undirected = suffix == "undirected";
  n.path.resize(colon);
  return n;
}

// Returns the networks NAME.txt of folder that exist, in the order of names:
// nethept read as undirected and the others as directed, as the README of
// the public networks says.
inline std::vector<NamedNetwork> networks_in(const std::string& folder,
                                             std::initializer_list<const char*> names) {
  std::vector<NamedNetwork> found;
  for (const char* name : names) {
    const std::string path = folder + "/" + name + ".txt";
    if (std::filesystem::exists(path)) found.push_back({name, path, std::string(name) == "nethept"});
  }
  return found;
}

// Adds "--network NAME=FILE[:directed|:undirected]", which may be repeated;
// each one goes to networks when it is read, in the order of the arguments.
inline void add_network_option(CLI::App& app, std::vector<NamedNetwork>& networks) {
  app.add_option_function<std::string>(
         "--network",
         [&networks](const std::string& text) { networks.push_back(named_network(text)); },
         "the network file FILE, named NAME, read as undirected unless :directed follows; "
         "repeat for several")
      ->type_name("NAME=FILE[:directed|:undirected]")
      ->trigger_on_parse();
}

// Writes the usage of app to stderr.
inline void print_usage(const CLI::App& app) { std::fputs(app.help().c_str(), stderr); }

// Parses argv with app. Returns -1 when the program goes on; otherwise the
// status it ends with: 0 after --help wrote the usage to stdout, 2 after a
// fault of the arguments was written with the usage to stderr.
inline int parse_options(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), e.what());
    print_usage(app);
    return 2;
  }
  return -1;
}

}  // namespace corvane::bench
