// The index of --grep for large archives: an SQLite database per directory of capture files, in
// the user's cache directory, with the text as --cat shows it in blocks of lines.
//
// A block is about 16 KiB of a file's lines; the database keeps where it is in the file, for
// every trigram of the shown text the list of the blocks that hold it (gram_lists.h: it finds the
// blocks that may hold a string of three characters or more), and for every character the list
// of the blocks that hold it (which answers a string of one or two characters: the blocks that
// hold all of them). Characters are case folded in both, so the lists serve -i too. The
// blocks found are then searched exactly as a scan searches a file, so the index never gives a hit
// the scan would not, and misses none of a fresh file. A file is fresh while its size and time
// are those it was indexed with; a database that SQLite cannot read, of another format, or made
// for another drive is never used, and --index makes it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "search/capture_files.h"

namespace qiv {

struct IndexPlace {
  std::string dir;  // host directory of the databases ($XDG_CACHE_HOME/qiv98)
  // What a drive letter is mounted on (a host directory, an image), so that a database serves
  // only the drive it was made from.
  std::function<std::string(char)> drive_identity;
};

// A block of whole lines of a file, read from the file itself when it is searched.
struct IndexBlock {
  std::uint64_t first_line = 1;
  std::uint64_t offset = 0;  // of its first byte in the file
  std::size_t length = 0;    // at most TextReader::kBufferSize
};

struct IndexedFile {
  bool utf8 = false;
  std::vector<IndexBlock> blocks;  // the blocks that may hold the string, in file order
};

// The blocks of each file (in the order of `files`) that may hold a fixed string (UTF-8, as
// shown); nothing when a file is not fresh in the index or a database cannot be trusted.
std::optional<std::vector<IndexedFile>> IndexCandidates(const IndexPlace& place,
                                                        const std::vector<CaptureFile>& files,
                                                        std::string_view shown_pattern,
                                                        bool ignore_case, bool ambiguous_wide);

// qiv98 --index: makes or updates the databases of the capture files under `paths` (Shift-JIS
// DOS paths); a directory whose files are all fresh keeps its database. Returns the exit status
// (0, or 2 when a file could not be read or a database not written).
//
// A thread builds one directory at a time and holds at most about `held_bytes` of its lists (and
// a fourth as much of the character lists), besides the fixed buffers of its runs and of SQLite;
// the rest waits in a spill file without a name in the cache directory. So a build of any size
// needs about 60 MiB a thread.
constexpr std::size_t kIndexHeldBytes = std::size_t{24} << 20;
int BuildIndex(Dos& dos, const std::vector<std::string>& paths, const IndexPlace& place, int jobs,
               bool ambiguous_wide, int out_fd, int err_fd,
               std::size_t held_bytes = kIndexHeldBytes);

}  // namespace qiv
