// The edge-list import and the id lists on arbitrary bytes.
//
// Input: the file's text. It is imported as an edge list and read as an id
// list. An accepted edge list must hold one entry per line that is neither a
// comment nor blank, with dense ids whose original ids ascend, and must come
// back unchanged through write_network_file and read_edge_list; its original
// ids must come back through write_id_list and read_id_list. A rejected file
// gives one report line naming the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/memory_file.h"
#include "network/edge_list.h"
#include "network/edge_list_import.h"

namespace {

void check_error_line(const std::string& error, const std::string& path) {
  FUZZ_CHECK(error.size() > path.size() && error.compare(0, path.size(), path) == 0,
             "error does not name the file: %s", error.c_str());
  FUZZ_CHECK(error.back() == '\n' && error.find('\n') == error.size() - 1,
             "error is not one line: %s", error.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  corvane::fuzz::MemoryFile file;
  file.write(text.data(), text.size());
  const std::string& path = file.path();

  corvane::Loaded<corvane::ImportedEdgeList> imported = corvane::import_edge_list(path);
  if (!imported) {
    check_error_line(imported.error, path);
  } else {
    const corvane::ImportedEdgeList& list = *imported.value;
    const corvane::EdgeList& entries = list.entries;
    const auto& ids = list.original_ids;
    FUZZ_CHECK(entries.node_count >= 0 && entries.edge_count >= 0);
    FUZZ_CHECK(static_cast<std::size_t>(entries.node_count) == ids.size());
    FUZZ_CHECK(static_cast<std::size_t>(entries.edge_count) == entries.sources.size());
    FUZZ_CHECK(entries.sources.size() == entries.targets.size());
    FUZZ_CHECK(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end(),
               "original ids do not ascend strictly");
    std::vector<bool> used(ids.size(), false);
    for (std::size_t e = 0; e < entries.sources.size(); ++e) {
      for (std::int32_t v : {entries.sources[e], entries.targets[e]}) {
        FUZZ_CHECK(v >= 0 && v < entries.node_count, "entry %zu names node %d", e, v);
        used[v] = true;
      }
    }
    FUZZ_CHECK(std::find(used.begin(), used.end(), false) == used.end(),
               "a node occurs in no entry");
    // Every line is an entry, a comment or blank.
    std::int64_t lines = std::count(text.begin(), text.end(), '\n');
    if (!text.empty() && text.back() != '\n') ++lines;
    FUZZ_CHECK(entries.edge_count + list.skipped_lines == lines,
               "%d entries and %lld skipped lines in %lld lines", entries.edge_count,
               static_cast<long long>(list.skipped_lines), static_cast<long long>(lines));

    corvane::fuzz::MemoryFile network;
    FUZZ_CHECK(corvane::write_network_file(entries, network.path()));
    corvane::Loaded<corvane::EdgeList> back = corvane::read_edge_list(network.path());
    FUZZ_CHECK(back, "the written network file is rejected: %s", back.error.c_str());
    FUZZ_CHECK(back.value->node_count == entries.node_count &&
               back.value->edge_count == entries.edge_count &&
               back.value->sources == entries.sources && back.value->targets == entries.targets);

    corvane::fuzz::MemoryFile id_file;
    FUZZ_CHECK(corvane::write_id_list(ids, id_file.path()));
    corvane::Loaded<corvane::IdList> ids_back = corvane::read_id_list(id_file.path());
    FUZZ_CHECK(ids_back, "the written id list is rejected: %s", ids_back.error.c_str());
    FUZZ_CHECK(ids_back.value->ids == ids);
    for (std::size_t i = 0; i < ids.size(); ++i)
      FUZZ_CHECK(ids_back.value->lines[i] == static_cast<long>(i) + 1);
  }

  corvane::Loaded<corvane::IdList> id_list = corvane::read_id_list(path);
  if (!id_list) {
    check_error_line(id_list.error, path);
  } else {
    const corvane::IdList& list = *id_list.value;
    FUZZ_CHECK(list.ids.size() == list.lines.size());
    std::int64_t lines = std::count(text.begin(), text.end(), '\n') + 1;
    for (std::size_t i = 0; i < list.lines.size(); ++i) {
      FUZZ_CHECK(list.lines[i] >= 1 && list.lines[i] <= lines, "line %ld", list.lines[i]);
      if (i > 0) FUZZ_CHECK(list.lines[i - 1] <= list.lines[i]);
    }
  }
  return 0;
}
