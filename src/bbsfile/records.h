// What the commands of bbsfile share: their errors, the records of a file
// read a block at a time, the aligned table they print, and numbers read from text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_io.h"
#include "dos/replace.h"
#include "dos/status.h"

namespace bbsfile {

/// A usage error: the message, a hint at --help, exit status 2.
int usage_error(const std::string& who, const std::string& what);

/// A file that could not be read or written: "bbsfile: PATH: why", exit status 1.
int file_error(const std::string& path, const std::string& reason);

/// Says on standard error, as file_error does, what a replace of `path` went
/// round and a late failure once its new file was in place: neither fails
/// the command.
void report_replace_notes(const std::string& path, const dos::Replaced& replaced);

/// Why an open or a read failed, in the host's words.
std::string why_of(const dos::Status& s);

/// A whole decimal number with an optional sign, of at most 12 characters, from
/// `low` to `high`; false for any other text.
bool read_number(std::string_view text, int64_t low, int64_t high, int64_t& value);

/// Opens a file named on the command line; `error` holds why it is not open.
bool open_input(const std::string& path, dos::BinaryFile& in, std::string& error);

// The records of a file, a block at a time, from `first` to `end` (or to where
// the file ends, should it shrink); false when a read failed.
template <typename Visit>
bool for_each_record(dos::BinaryFile& in, int64_t record_size, int64_t first, int64_t end, bool backwards,
                     Visit visit) {
  const int64_t per_block = std::max<int64_t>(1, (256 * 1024) / record_size);
  std::vector<char> block(size_t(per_block * record_size));
  for (int64_t done = 0; done < end - first;) {
    int64_t n = std::min(per_block, end - first - done);
    int64_t start = backwards ? end - done - n : first + done;
    int64_t got = in.read_at(start * record_size, block.data(), size_t(n * record_size));
    if (got < 0) return false;  // errno tells why
    int64_t whole = got / record_size;
    for (int64_t k = 0; k < whole; ++k) {
      int64_t i = backwards ? start + whole - 1 - k : start + k;
      visit(i, block.data() + (i - start) * record_size,
            size_t(std::min(record_size, got - (i - start) * record_size)));
    }
    if (whole < n) break;
    done += n;
  }
  return true;
}

/// Rows printed as they come: aligned to widths found beforehand, or joined by tabs.
struct TablePrinter {
  bool tsv;
  std::vector<size_t> widths;

  void measure(const std::vector<std::string>& row);
  void print(const std::vector<std::string>& row) const;
};

/// Standard output flushed: 0, or the error of a write that failed.
int finish_output();

}  // namespace bbsfile
