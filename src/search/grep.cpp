#include "search/grep.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/spare_thread.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/sjis_text.h"
#include "platform/write_all.h"
#include "search/capture_files.h"
#include "search/matcher.h"
#include "search/sjis_bytes.h"
#include "search/text_reader.h"
#include "textutil/sjis.h"

namespace qiv {

namespace {

// Output of a file is written once it is this large and the files before it are written; the
// output waiting behind an earlier file is held to kPendingLimit in all.
constexpr std::size_t kFlushAt = 1 << 20;
constexpr std::size_t kPendingLimit = 64u << 20;

const char* kColourName = "\x1b[35m";
const char* kColourLine = "\x1b[32m";
const char* kColourSep = "\x1b[36m";
const char* kColourMatch = "\x1b[01;31m";
const char* kColourHeading = "\x1b[1m";
const char* kColourOff = "\x1b[m";

const char* KindName(CaptureKind k) {
  switch (k) {
    case CaptureKind::kMessage:
      return "message";
    case CaptureKind::kTitle:
      return "title";
    case CaptureKind::kLibrary:
      return "library";
    case CaptureKind::kBoard:
      return "board";
    case CaptureKind::kOther:
      break;
  }
  return "file";
}

// The kind as the log pane's users call it.
const char* KindShown(CaptureKind k) {
  switch (k) {
    case CaptureKind::kMessage:
      return "本文";
    case CaptureKind::kTitle:
      return "ﾀｲﾄﾙ";
    case CaptureKind::kLibrary:
      return "ﾗｲﾌﾞﾗﾘ";
    case CaptureKind::kBoard:
      return "掲示板";
    case CaptureKind::kOther:
      break;
  }
  return "";
}

void JsonString(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Shift-JIS text as --cat shows it.
std::string Shown(GlyphTable& glyphs, std::string_view sjis) {
  std::string out;
  SjisTextWriter w(glyphs);
  w.Feed(sjis, out);
  w.Finish(out);
  return out;
}

// What every thread shares.
struct Search {
  Search(Dos& d, const GrepOptions& opt) : dos(d), o(opt) {}

  Dos& dos;
  const GrepOptions& o;
  GrepIo io;
  std::unique_ptr<LineRegex> regex;
  // A fixed string, or a pattern without a character special to a regular expression (which
  // matches as the fixed string does): searched by its bytes and `plan`.
  bool literal = false;
  FixedPlan plan;
  std::optional<ByteFinder> finder;  // the fixed string's bytes
  bool colour = false;
  bool context = false;
  std::vector<CaptureFile> files;
  std::vector<std::string> shown_paths;  // UTF-8
  // From a fresh index: the blocks of each file that may hold the fixed string.
  std::optional<std::vector<IndexedFile>> indexed;

  std::mutex dos_lock;  // the Dos and the files it reads on one thread at a time

  std::mutex out_lock;
  std::condition_variable out_turn;
  std::size_t next_to_write = 0;
  std::vector<std::optional<std::string>> finished;  // output of files done, waiting their turn
  std::vector<std::string> finished_errors;          // and their error lines, written with it
  std::size_t pending = 0;
  bool any_written = false;      // for the "--" between the groups of two files
  bool separate_groups = false;  // lines of context are shown: groups are set apart by "--"

  std::atomic<std::size_t> next_file{0};
  std::atomic<std::size_t> files_done{0};
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> any_match{false};
  std::atomic<bool> any_error{false};

  // Writes the output of files whose turn it is. Requires out_lock.
  void DrainLocked() {
    while (next_to_write < finished.size() && finished[next_to_write]) {
      std::string& text = *finished[next_to_write];
      if (!text.empty()) {
        if (separate_groups && any_written) WriteOut("--\n");
        any_written = true;
      }
      WriteOut(text);
      WriteErrors(finished_errors[next_to_write]);
      pending -= text.size();
      finished[next_to_write].reset();
      ++next_to_write;
    }
    out_turn.notify_all();
  }

  // A file's error lines go out on its turn, as a search of one file after the other writes them
  // (the same lines in the same order, whichever thread met them first).
  void WriteErrors(std::string& text) {
    if (!text.empty()) WriteAll(io.err_fd, text);
    text.clear();
  }

  void WriteOut(std::string_view text) {
    if (text.empty() || stop) return;
    if (!WriteAll(io.out_fd, text)) {
      stop = true;
      any_error = true;
    }
  }
};

// One thread's own pieces: the glyph cache and PCRE2's match data.
struct Worker {
  explicit Worker(Search& s) : glyphs(s.io.ambiguous_wide), md(*s.regex) {}
  GlyphTable glyphs;
  LineRegex::MatchData md;
  // The bytes of the file being read, kept from file to file (its pages stay mapped); made at
  // the first file read (an index's blocks need none).
  std::unique_ptr<char[]> buffer;
};

class FileScan {
 public:
  FileScan(Search& s, Worker& w, std::size_t index)
      : s_(s),
        w_(w),
        index_(index),
        file_(s.files[index]),
        path_(s.shown_paths[index]),
        need_lines_(Printing() && (s.o.line_number || s.context || s.o.json)) {
    for (int b = 0; b < 256; ++b) {
      if (s.plan.other_leads[b] && other_lead_count_ < other_lead_bytes_.size()) {
        other_lead_bytes_[other_lead_count_++] = static_cast<char>(b);
      }
    }
  }

  void Run() {
    if (s_.indexed && (*s_.indexed)[index_].blocks.empty()) {
      Report();  // the index holds no block of this file that may match: not opened
      return;
    }
    StatusOr<std::unique_ptr<ByteFile>> opened = [&] {
      std::lock_guard<std::mutex> g(s_.dos_lock);
      return s_.dos.OpenBytes(file_.dos_path);
    }();
    if (!opened.ok()) {
      FileError(DosErrorText(opened.status().code()));
      Finish();
      return;
    }
    std::unique_ptr<ByteFile> bytes = std::move(*opened);
    if (s_.indexed) {
      ScanBlocks(*bytes, (*s_.indexed)[index_]);
    } else {
      Scan(*bytes);
    }
    Report();
  }

 private:
  // The count or the name of the file, and its output on its turn.
  void Report() {
    if (s_.o.count && !s_.o.quiet) {
      if (s_.o.json) {
        out_ += "{\"path\":";
        JsonString(out_, path_);
        out_ += ",\"count\":" + std::to_string(matches_) + "}\n";
      } else {
        Name();
        out_ += (s_.o.null_after_name ? "" : ":") + std::to_string(matches_) + "\n";
      }
    }
    if (s_.o.files_with_matches && matches_ > 0 && !s_.o.quiet) {
      if (s_.o.json) {
        out_ += "{\"path\":";
        JsonString(out_, path_);
        out_ += "}\n";
      } else {
        Name();
        if (!s_.o.null_after_name) out_ += '\n';
      }
    }
    Finish();
  }

  bool Printing() const { return !s_.o.quiet && !s_.o.count && !s_.o.files_with_matches; }

  void FileError(const std::string& text) {
    s_.any_error = true;
    err_ += "qiv98: " + path_ + ": " + text + "\n";
  }

  void Name() {
    if (s_.colour) out_ += kColourName;
    out_ += path_;
    if (s_.colour) out_ += kColourOff;
    if (s_.o.null_after_name) out_ += '\0';
  }

  void Sep(char c) {
    if (s_.colour) out_ += kColourSep;
    out_ += c;
    if (s_.colour) out_ += kColourOff;
  }

  void Scan(ByteFile& f) {
    if (!w_.buffer) w_.buffer.reset(new char[TextReader::kBufferSize]);
    TextReader reader(f, w_.buffer.get(), &s_.dos_lock);
    std::string_view region;
    std::uint64_t counted = 0;
    while (!done_ && !s_.stop && reader.Next(region)) {
      utf8_ = reader.utf8();
      Region(region);
      s_.bytes_done += reader.bytes_read() - counted;
      counted = reader.bytes_read();
    }
    if (reader.failed()) FileError(DosErrorText(kErrReadFault));
  }

  // The blocks of the file that the index found, each read at its offset.
  void ScanBlocks(ByteFile& f, const IndexedFile& indexed) {
    if (!w_.buffer) w_.buffer.reset(new char[TextReader::kBufferSize]);
    std::unique_lock<std::mutex> g(s_.dos_lock, std::defer_lock);
    utf8_ = indexed.utf8;
    for (const IndexBlock& b : indexed.blocks) {
      if (done_ || s_.stop) break;
      if (!f.ReadsOnAnyThread()) g.lock();
      const long n = f.ReadAt(w_.buffer.get(), b.length, b.offset);
      if (g.owns_lock()) g.unlock();
      if (n != static_cast<long>(b.length)) {
        // The file is not what was indexed (it changed during the search) or cannot be read.
        FileError(DosErrorText(kErrReadFault));
        return;
      }
      s_.bytes_done += b.length;
      line_ = b.first_line;
      Region(std::string_view(w_.buffer.get(), b.length));
    }
  }

  // Whether a line matches.
  bool LineMatches(std::string_view text, std::size_t ls, std::size_t le, bool primary_hit) {
    const std::string_view line = text.substr(ls, le - ls);
    if (utf8_) return s_.regex->Matches(line, w_.md);
    const FixedPlan& p = s_.plan;
    if (!s_.literal || p.every_line) return s_.regex->Matches(Shown(w_.glyphs, line), w_.md);
    if (p.never) return false;
    if (!primary_hit && s_.finder) primary_hit = FindPrimary(text.substr(0, le), ls) != npos;
    if (primary_hit && p.hits_are_matches) return true;
    if (primary_hit || (p.any_other_lead && FindOtherLead(text.substr(0, le), ls) != npos)) {
      return s_.regex->Matches(Shown(w_.glyphs, line), w_.md);
    }
    return false;
  }

  static constexpr std::size_t npos = std::string_view::npos;

  // The next hit of the fixed string's bytes at or after `from` that begins a character; `from`
  // begins one.
  std::size_t FindPrimary(std::string_view text, std::size_t from) {
    std::size_t sync = from;  // a known start of a character
    for (std::size_t at = from;;) {
      const std::size_t h = s_.finder->Find(text, at);
      if (h == npos) return npos;
      if (BeginsCharacter(text, sync, h)) return h;
      sync = h - 1;  // h is the trail byte of the character at h - 1
      at = h + 1;
    }
  }

  // The next lead byte of another form of the string's characters that begins a character.
  std::size_t FindOtherLead(std::string_view text, std::size_t from) {
    std::size_t sync = from;
    // The nearest of each lead byte, found by memchr and kept until it is passed.
    std::array<std::size_t, 3> next{npos, npos, npos};
    for (std::size_t i = from; i + 1 < text.size();) {
      std::size_t best = npos;
      for (std::size_t k = 0; k < other_lead_count_; ++k) {
        if (next[k] == npos || next[k] < i) {
          const void* hit = std::memchr(text.data() + i, other_lead_bytes_[k], text.size() - i);
          next[k] = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
                        : text.size();
        }
        best = std::min(best, next[k]);
      }
      if (best + 1 >= text.size()) return npos;
      i = best + 1;
      if (!IsSjisTrailByte(static_cast<std::uint8_t>(text[best + 1]))) continue;
      if (BeginsCharacter(text, sync, best)) return best;
      sync = best - 1;
    }
    return npos;
  }

  // The start of the next line at or after pos that may match (pos begins a line), npos for
  // none; *primary says the fixed string's bytes were found in it.
  std::size_t NextCandidate(std::string_view text, std::size_t pos, bool* primary) {
    *primary = false;
    if (utf8_ || !s_.literal || s_.plan.every_line) return pos < text.size() ? pos : npos;
    if (s_.plan.never) return npos;
    std::size_t h = s_.finder ? FindPrimary(text, pos) : npos;
    std::size_t q = npos;
    if (s_.plan.any_other_lead) q = FindOtherLead(text.substr(0, h == npos ? text.size() : h), pos);
    if (h == npos && q == npos) return npos;
    *primary = q == npos;
    return LineStartAt(text, std::min(h, q));
  }

  std::string ShowLine(std::string_view raw) {
    return utf8_ ? std::string(raw) : Shown(w_.glyphs, raw);
  }

  void Heading() {
    heading_done_ = true;
    if (!s_.o.titles || s_.o.json) return;
    if (s_.colour) out_ += kColourHeading;
    out_ += path_;
    if (file_.kind != CaptureKind::kOther) {
      // The title as the log pane lists it (an index line holds the number itself).
      out_ += "  " + SjisToUtf8(file_.dir_name) + "  " + KindShown(file_.kind);
      if (!file_.title.empty()) {
        out_ += "  " + Shown(w_.glyphs, file_.title);
      } else if (file_.number <= 20) {
        out_ += " " + std::to_string(file_.number);
      }
    }
    if (s_.colour) out_ += kColourOff;
    out_ += '\n';
  }

  void Emit(std::uint64_t no, std::string_view raw, bool match) {
    if (!Printing()) return;
    if (!heading_done_) Heading();
    if (s_.context && last_printed_ != 0 && no > last_printed_ + 1 && !s_.o.json) {
      Sep('-');
      Sep('-');
      out_ += '\n';
    }
    last_printed_ = no;
    const std::string text = ShowLine(raw);
    if (s_.o.json) {
      out_ += "{\"path\":";
      JsonString(out_, path_);
      out_ += ",\"line\":" + std::to_string(no);
      if (!match) out_ += ",\"context\":true";
      out_ += ",\"text\":";
      JsonString(out_, text);
      if (file_.kind != CaptureKind::kOther) {
        out_ += ",\"dir\":";
        JsonString(out_, SjisToUtf8(file_.dir_name));
        out_ += std::string(",\"kind\":\"") + KindName(file_.kind) + "\"";
        out_ += ",\"number\":" + std::to_string(file_.number);
        if (s_.o.titles) {
          out_ += ",\"title\":";
          JsonString(out_, Shown(w_.glyphs, file_.title));
        }
      }
      out_ += "}\n";
    } else {
      const char sep = match ? ':' : '-';
      Name();
      if (!s_.o.null_after_name) Sep(sep);
      if (s_.o.line_number) {
        if (s_.colour) out_ += kColourLine;
        out_ += std::to_string(no);
        if (s_.colour) out_ += kColourOff;
        Sep(sep);
      }
      if (s_.colour && match) {
        std::size_t at = 0;
        for (auto [b, e] : s_.regex->Ranges(text, w_.md)) {
          out_.append(text, at, b - at);
          out_ += kColourMatch;
          out_.append(text, b, e - b);
          out_ += kColourOff;
          at = e;
        }
        out_.append(text, at, std::string::npos);
      } else {
        out_ += text;
      }
      out_ += '\n';
    }
    if (out_.size() >= kFlushAt) Flush();
  }

  // A matching line and the context before it.
  void Match(std::string_view text, std::size_t ls, std::size_t le, std::uint64_t no) {
    ++matches_;
    s_.any_match = true;
    if (s_.o.quiet) {
      s_.stop = true;
      done_ = true;
      return;
    }
    if (s_.o.files_with_matches) {
      done_ = true;
      return;
    }
    if (Printing() && s_.o.context_before > 0) {
      // The lines before, nearest first: from this region, then from the end of the last one.
      std::vector<std::pair<std::uint64_t, std::string_view>> before;
      std::uint64_t k = no;
      std::size_t start = ls;
      while (before.size() < static_cast<std::size_t>(s_.o.context_before) && k > 1 &&
             k - 1 > last_printed_ && start > 0) {
        std::size_t e = start;
        if (text[e - 1] == '\n') --e;
        if (e > 0 && text[e - 1] == '\r') --e;
        const std::size_t b = LineStartAt(text, e);
        before.push_back({--k, text.substr(b, e - b)});
        start = b;
      }
      for (auto it = tail_.rbegin(); it != tail_.rend() && start == 0; ++it) {
        if (before.size() >= static_cast<std::size_t>(s_.o.context_before)) break;
        if (it->first != k - 1 || it->first <= last_printed_) break;
        before.push_back({--k, it->second});
      }
      for (auto it = before.rbegin(); it != before.rend(); ++it) Emit(it->first, it->second, false);
    }
    Emit(no, text.substr(ls, le - ls), true);
    if (s_.o.max_count && matches_ >= *s_.o.max_count) done_ = true;
    after_left_ = s_.o.context_after;
  }

  void Region(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && !done_ && !s_.stop) {
      if (after_left_ > 0 && Printing()) {
        const std::size_t le = LineEndAt(text, pos);
        if (LineMatches(text, pos, le, false)) {
          Match(text, pos, le, line_);
        } else {
          Emit(line_, text.substr(pos, le - pos), false);
          --after_left_;
        }
        pos = SkipLineEnd(text, le);
        if (le < text.size()) ++line_;
        continue;
      }
      bool primary = false;
      const std::size_t ls = NextCandidate(text, pos, &primary);
      if (ls == npos) break;
      if (need_lines_) line_ += CountLineEnds(text.substr(pos, ls - pos));
      const std::size_t le = LineEndAt(text, ls);
      if (LineMatches(text, ls, le, primary)) Match(text, ls, le, line_);
      pos = SkipLineEnd(text, le);
      if (le < text.size()) ++line_;  // else the line goes on in the next piece
    }
    if (pos < text.size() && need_lines_ && !done_) line_ += CountLineEnds(text.substr(pos));
    if (Printing() && s_.o.context_before > 0) KeepTail(text);
  }

  // The last lines of a region, for the context before a hit at the start of the next one.
  void KeepTail(std::string_view text) {
    const std::size_t want = static_cast<std::size_t>(s_.o.context_before);
    std::deque<std::pair<std::uint64_t, std::string>> lines;
    std::size_t end = text.size();
    std::uint64_t k = line_;
    while (lines.size() < want && end > 0) {
      std::size_t e = end;
      if (text[e - 1] == '\n') --e;
      if (e > 0 && text[e - 1] == '\r') --e;
      const std::size_t b = LineStartAt(text, e);
      lines.push_front({--k, std::string(text.substr(b, e - b))});
      end = b;
    }
    if (end == 0) {
      while (!tail_.empty() && lines.size() < want && tail_.back().first == k - 1) {
        lines.push_front(std::move(tail_.back()));
        tail_.pop_back();
        --k;
      }
    }
    tail_.assign(lines.begin(), lines.end());
  }

  // Writes what is gathered when it is this file's turn; else waits for it when too much waits.
  void Flush() {
    std::unique_lock<std::mutex> g(s_.out_lock);
    s_.out_turn.wait(g, [&] { return s_.next_to_write == index_ || s_.stop; });
    SeparateFiles();
    s_.WriteOut(out_);
    out_.clear();
  }

  // "--" between the groups of two files, as between two groups of one. Requires out_lock.
  void SeparateFiles() {
    if (out_.empty()) return;
    if (s_.separate_groups && s_.any_written && !wrote_) s_.WriteOut("--\n");
    wrote_ = true;
    s_.any_written = true;
  }

  void Finish() {
    std::unique_lock<std::mutex> g(s_.out_lock);
    if (s_.next_to_write != index_) {
      s_.out_turn.wait(g, [&] {
        return s_.next_to_write == index_ || s_.stop || s_.pending + out_.size() <= kPendingLimit;
      });
    }
    if (s_.next_to_write == index_) {
      SeparateFiles();
      s_.WriteOut(out_);
      s_.WriteErrors(err_);
      ++s_.next_to_write;
      s_.DrainLocked();
    } else {
      // Its turn comes later: the output waits.
      s_.pending += out_.size();
      s_.finished[index_] = std::move(out_);
      s_.finished_errors[index_] = std::move(err_);
    }
    ++s_.files_done;
  }

  Search& s_;
  Worker& w_;
  std::size_t index_;
  const CaptureFile& file_;
  const std::string& path_;
  std::string out_;
  std::string err_;                         // the file's error lines, for its turn
  std::array<char, 3> other_lead_bytes_{};  // the plan's other lead bytes (at most 3)
  std::size_t other_lead_count_ = 0;
  bool need_lines_;  // the numbers of the lines are shown (else they are not counted)
  bool utf8_ = false;
  bool done_ = false;
  bool heading_done_ = false;
  bool wrote_ = false;
  std::uint64_t line_ = 1;  // the number of the line that begins the region being searched
  std::uint64_t matches_ = 0;
  std::uint64_t last_printed_ = 0;
  int after_left_ = 0;
  std::deque<std::pair<std::uint64_t, std::string>> tail_;
};

// The pattern as the text shows it (typed UTF-8 as it stands, other bytes as Shift-JIS) and
// compiled; false when the pattern is not taken (said on standard error).
bool PreparePattern(Search& s, const GrepIo& io, std::string& pattern) {
  const GrepOptions& o = s.o;
  MatchSettings ms{o.fixed, o.ignore_case, o.word};
  pattern = o.pattern;
  GlyphTable glyphs(io.ambiguous_wide);
  if (!IsValidUtf8(pattern)) pattern = Shown(glyphs, pattern);
  std::string error;
  s.regex = LineRegex::Compile(pattern, ms, &error);
  if (!s.regex) {
    WriteAll(io.err_fd, "qiv98: the pattern is not taken: " + error + "\n");
    return false;
  }
  s.literal = o.fixed || pattern.find_first_of("\\^$.[]|()?*+{}") == std::string::npos;
  return true;
}

// The plan of a fixed string (the shown pattern) and its byte finder.
void PlanPattern(Search& s, const GrepIo& io, const std::string& pattern) {
  GlyphTable glyphs(io.ambiguous_wide);
  ShownForms forms(glyphs);
  s.plan = PlanFixed(pattern, MatchSettings{true, s.o.ignore_case, s.o.word}, forms);
  if (!s.plan.bytes.empty()) s.finder.emplace(s.plan.bytes, s.plan.caseless);
}

// The capture files to search (a path that names none is said on standard error), and the
// blocks a fresh index finds for a fixed string.
void FindFiles(Search& s, const std::vector<std::string>& default_paths,
               const std::string& pattern) {
  const GrepOptions& o = s.o;
  std::vector<std::string> paths;
  for (const std::string& p : o.paths) paths.push_back(Utf8ToSjis(p));
  if (paths.empty()) paths = default_paths;
  CaptureFiles found = FindCaptureFiles(s.dos, paths, o.titles);
  for (const std::string& m : found.missing) {
    s.any_error = true;
    WriteAll(s.io.err_fd, "qiv98: " + SjisToUtf8(m) + ": no such file or directory\n");
  }
  s.files = std::move(found.files);
  for (const CaptureFile& f : s.files) s.shown_paths.push_back(SjisToUtf8(f.dos_path));
  s.finished.resize(s.files.size());
  s.finished_errors.resize(s.files.size());
  if (o.fixed && !o.no_index && !s.context && s.io.index != nullptr && !pattern.empty()) {
    s.indexed = IndexCandidates(*s.io.index, s.files, pattern, o.ignore_case, s.io.ambiguous_wide);
  }
}

// -j N or one per core, at most one per file, and where an index found the blocks, one for
// each 4 MiB of them.
unsigned ThreadCount(const Search& s) {
  unsigned threads =
      s.o.jobs > 0 ? static_cast<unsigned>(s.o.jobs) : std::thread::hardware_concurrency();
  threads = std::clamp<unsigned>(threads, 1, 64);
  threads =
      std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(s.files.size(), 1)));
  if (s.indexed) {
    std::size_t bytes = 0;
    for (const IndexedFile& f : *s.indexed) {
      for (const IndexBlock& b : f.blocks) bytes += b.length;
    }
    threads = std::min<unsigned>(threads, static_cast<unsigned>(1 + (bytes >> 22)));
  }
  return threads;
}

// One thread's share: the next file not yet taken, until none is left.
void SearchFiles(Search& s) {
  Worker w(s);
  for (;;) {
    const std::size_t i = s.next_file++;
    if (i >= s.files.size()) break;
    FileScan(s, w, i).Run();
  }
}

// The progress line on standard error, after a second, until `all_done`; cleared when shown.
void ShowProgress(Search& s, const std::atomic<bool>& all_done) {
  const auto start = std::chrono::steady_clock::now();
  bool shown = false;
  while (!all_done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (all_done || std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
    const std::string line = "\r\x1b[Kqiv98: searching " + std::to_string(s.files_done) + "/" +
                             std::to_string(s.files.size()) + " files, " +
                             std::to_string(s.bytes_done >> 20) + " MiB";
    std::lock_guard<std::mutex> g(s.out_lock);
    WriteAll(s.io.err_fd, line);
    shown = true;
  }
  if (shown) WriteAll(s.io.err_fd, "\r\x1b[K");
}

}  // namespace

int RunGrep(Dos& dos, const GrepOptions& o, const std::vector<std::string>& default_paths,
            const GrepIo& io) {
  EnsureUtf8Locale();
  Search s(dos, o);
  s.io = io;
  s.colour =
      o.colour == ColourWhen::kAlways || (o.colour == ColourWhen::kAuto && io.out_is_terminal);
  if (o.json) s.colour = false;
  s.context = o.context_before > 0 || o.context_after > 0;
  s.separate_groups = s.context && !o.json && !o.quiet && !o.count && !o.files_with_matches;
  std::string pattern;
  if (!PreparePattern(s, io, pattern)) return 2;
  // A fixed string's plan (every form of its characters) is made while the files are found and
  // the index read: those use neither the plan nor its finder.
  std::thread planning;
  auto plan = [&s, &io, &pattern] { PlanPattern(s, io, pattern); };
  const bool planned_aside = s.literal && StartSpareThread(planning, plan);
  FindFiles(s, default_paths, pattern);
  if (planned_aside) {
    planning.join();
  } else if (s.literal) {
    plan();
  }

  const unsigned threads = ThreadCount(s);
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) {
    if (!AddSpareThread(pool, [&s] { SearchFiles(s); })) break;  // the others search the rest
  }
  // The progress line: when standard error is a terminal of its own.
  std::atomic<bool> all_done{false};
  std::thread progress;
  if (io.err_is_terminal && !io.out_is_terminal && !o.quiet) {
    StartSpareThread(progress, [&s, &all_done] { ShowProgress(s, all_done); });  // else none
  }
  SearchFiles(s);
  for (std::thread& t : pool) t.join();
  all_done = true;
  if (progress.joinable()) progress.join();
  if (o.quiet && s.any_match) return 0;
  if (s.any_error) return 2;
  return s.any_match ? 0 : 1;
}

}  // namespace qiv
