/*
 * Reads a network's text file in byte shares, so that several readers can each parse a part of it.
 * share_cut moves a proposed byte offset to a token boundary, count_share counts the tokens and
 * lines of a share, and read_share parses its ids. read_share relies on share.first_token and
 * share.first_line being the totals of what precedes the share, which the counts of the earlier
 * shares add up to. The header's counts must be read first, since read_share takes them as input.
 * Each call opens its own descriptor and shares no state with the others.
 */
#include "network/share_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "network/file_tokens.h"

namespace corvane {

using namespace file_tokens;

namespace {

// Reads the ids of share from the rounds of its bytes: first the header's
// tokens still to pass at its start, then the ids up to its end.
Loaded<EntryBlocks> read_rounds(RoundReader& rounds, const std::string& path,
                                std::size_t skip, IdReader& ids) {
  for (;;) {
    rounds.next();
    const std::string_view text = rounds.text();
    std::size_t pos = 0;
    if (skip > 0) ids.skip(text, pos, skip);
    // Tested again rather than in an else: the header's tokens may end in this round, with ids
    // after them, or run on into the next round.
    if (skip == 0) {
      if (std::optional<Failure> fault = ids.read(text, pos))
        return Loaded<EntryBlocks>::failed(std::move(*fault));
      // Comes before the tail check, so a bad tail behind the last id wanted is not reported.
      if (ids.full()) return ids.done();
    }
    if (std::optional<Failure> fault = tail_fault(rounds, path, ids.line()))
      return Loaded<EntryBlocks>::failed(std::move(*fault));
    // The shares after it hold the rest.
    if (rounds.tail() == RoundReader::Tail::end) return ids.done();
  }
}

}  // namespace

Loaded<EntryBlocks> read_network_header(const std::string& path, const ReadOptions& options) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Loaded<EntryBlocks>::failed(cannot_open(path));
  RoundReader rounds(fd, options.round_bytes, options.jobs);
  HeaderReader header(path, options);
  std::size_t pos = 0;
  std::optional<Failure> fault = header.read(rounds, pos);
  ::close(fd);
  if (fault) return Loaded<EntryBlocks>::failed(std::move(*fault));
  Loaded<EntryBlocks> result;
  result.value = header.counts();
  return result;
}

// Moves offset forward to the next token start, or to the file's end if none follows. In "12 345
// 6", offset 4 lies inside 345 and gives 7, while offset 3 already starts a token and stays. The
// result depends only on the file and offset, so two neighbouring shares that cut at the same
// offset meet without gap or overlap.
std::uint64_t share_cut(const std::string& path, std::uint64_t offset) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return offset;
  struct stat st {};
  const std::uint64_t size = fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  std::uint64_t at = std::min(offset, size);
  if (at > 0 && at < size) {
    std::vector<char> chunk(std::size_t{1} << 16);
    char before = 0;
    std::size_t run = 0;  // bytes of the token that at is in
    if (::pread(fd, &before, 1, static_cast<off_t>(at - 1)) != 1) before = ' ';
    bool found = false;
    while (!found && at < size) {
      const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(at));
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i, ++at) {
        const char c = chunk[static_cast<std::size_t>(i)];
        // The break skips ++at, leaving at on the token's first byte. The run limit keeps one
        // endless token from being scanned to the file's end.
        if ((is_space(before) && !is_space(c)) || run > kLongestToken) {
          found = true;
          break;
        }
        run = is_space(c) ? 0 : run + 1;
        before = c;
      }
    }
  }
  ::close(fd);
  return at;
}

Loaded<ShareCount> count_share(const std::string& path, const FileShare& share,
                               const ReadOptions& options) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Loaded<ShareCount>::failed(cannot_open(path));
  RoundReader rounds(fd, options.round_bytes, options.jobs, share.begin, share.end);
  ShareCount count;
  for (;;) {
    rounds.next();
    const std::string_view text = rounds.text();
    std::vector<Piece> pieces = split(text, 0, options.piece_bytes);
    // Each job writes only to its own piece, so the totals can be summed afterwards without
    // locking.
    run_jobs(options.jobs, pieces.size(), [&](std::size_t j) { count_piece(text, pieces[j]); });
    for (const Piece& piece : pieces) {
      count.tokens += piece.tokens;
      count.lines += piece.lines;
    }
    if (rounds.tail() == RoundReader::Tail::more) continue;
    // An overlong token ends the count as one token, not as a failure.
    if (rounds.tail() == RoundReader::Tail::too_long) ++count.tokens;
    break;
  }
  ::close(fd);
  if (rounds.tail() == RoundReader::Tail::failed)
    return Loaded<ShareCount>::failed(
        Failure::of_file(FailureKind::network_fault, path, "cannot be read."));
  Loaded<ShareCount> result;
  result.value = count;
  return result;
}

Loaded<EntryBlocks> read_share(const std::string& path, const FileShare& share,
                               const EntryBlocks& header, const ReadOptions& options) {
  // first_token 0 skips two tokens and first_token 1 skips one, both starting at id 0; first_token
  // 5 skips none and starts at id 3.
  const std::uint64_t first = share.first_token;
  // The file's tokens 0 and 1 are the header's.
  const std::size_t skip = first < 2 ? static_cast<std::size_t>(2 - first) : 0;
  IdReader ids(path, options, header, static_cast<std::size_t>(first + skip - 2),
               share.first_line);
  if (ids.full()) return ids.done();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Loaded<EntryBlocks>::failed(cannot_open(path));
  RoundReader rounds(fd, options.round_bytes, options.jobs, share.begin, share.end);
  Loaded<EntryBlocks> result = read_rounds(rounds, path, skip, ids);
  ::close(fd);
  return result;
}

std::optional<Failure> missing_pairs_fault(const std::string& path, std::int32_t m,
                                           std::uint64_t tokens, bool probabilities) {
  const int entry_words = probabilities ? kTripleWords : kPairWords;
  // With two words per entry and m = 4, 10 tokens suffice, while 9 leave 7 words and give a fault.
  // Surplus tokens pass.
  const std::uint64_t words = tokens > 2 ? tokens - 2 : 0;
  if (words >= static_cast<std::uint64_t>(entry_words) * static_cast<std::uint64_t>(m))
    return std::nullopt;
  return missing_pairs(path, m, words, entry_words);
}

}  // namespace corvane
