// The text files of every drive, read line by line: the bytes read while the file was opened
// (to decide whether it is UTF-8) come first, then, unless they were the whole file, the rest
// from the drive's own source; a UTF-8 file's lines come as Shift-JIS.
#pragma once

#include <cstddef>
#include <string>

#include "platform/dos.h"
#include "platform/dos_names.h"
#include "textutil/counted_str.h"

namespace qiv {

class DosTextFile : public TextFile {
 public:
  DosTextFile(const DosTextFile&) = delete;
  DosTextFile& operator=(const DosTextFile&) = delete;

  Read ReadLine(Str255& line) final;

 protected:
  // `head`: the bytes read at opening; `whole`: they are the whole file; `failed`: a read fault
  // came at opening, so every line read is one; `buffer`: the bytes read at a time after the
  // head.
  DosTextFile(bool utf8, bool failed, std::string head, bool whole, std::size_t buffer);

  // The file's next bytes after the head, as DosLineReader::Fill.
  virtual long ReadOn(char* buf, std::size_t n) = 0;
  std::size_t head_size() const { return head_.size(); }

 private:
  long Fill(char* buf, std::size_t n);

  bool utf8_;
  bool failed_;
  bool whole_;
  std::string head_;
  std::size_t head_pos_ = 0;
  std::string text_;
  DosLineReader lines_;
};

}  // namespace qiv
