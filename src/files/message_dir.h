// The host BBS's message directory DIRMES.SYS: an array of 194-byte records,
// record 0 being the header record with the BBS's last message number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "dos/file_io.h"
#include "dos/status.h"
#include "files/record.h"

namespace files {

/// The message directory open for the scan. Records are read by index through
/// one block that ends at the record asked for, so a scan from the newest
/// record backwards reads each stretch of the file once. The block is small
/// while the scan is short (a normal run reads little more than today's
/// records, into memory it touches once) and large once it goes on, so that a
/// whole file reads about as fast as cat reads it. Each block is read
/// forward in one call; a search for the newest record of a kind that goes
/// on past its first block reads the file below forward, a window at a time.
///
/// One open serves the record count, the header and the scan, so that a BBS
/// that repacks the file meanwhile cannot give them from different files.
/// The header is read before the count is taken: a BBS that appends a record
/// and then counts it in the header can never have a message counted in the
/// header that lies beyond the records counted. Indices and positions are
/// 64-bit: a file may hold more than 2^32 records.
class MessageDir {
 public:
  /// The records of a block while the scan is short, and once it goes on
  /// (public for the tests, which derive their reads' positions from them).
  static constexpr uint32_t kSmallRecords = 168;  // 32 KiB
  static constexpr uint32_t kLargeRecords = 675;  // 128 KiB

  /// Opens the file for reading (as DOS's access mode 2 would, a file
  /// without any write bit is refused), reads the header record, and then
  /// takes the record count from the open file's length.
  dos::Status open(std::string_view dos_path);
  void close();
  /// What the open found of the header and the count: kOk, kEnded when the
  /// file held no whole header record (the last number is 0), kReadFailed
  /// when the header's read or the length failed.
  dos::Status header() const { return header_; }
  /// The header record's message number, the BBS's last one, as the open read it.
  int32_t last_number() const { return last_number_; }
  /// The number of whole records when the header had been read.
  int64_t record_count() const { return counted_length_ / int64_t(kRecordSize); }
  /// The file's length from which record_count came.
  int64_t counted_length() const { return counted_length_; }
  /// The still open file's length now.
  dos::Status length_now(int64_t& length) const { return file_.length_now(length); }
  /// The host path it was opened by.
  const std::string& host() const { return file_.host(); }
  /// Points `raw` at the bytes of record i; kEnded when the file holds no
  /// whole record i (it was shortened: the records below that the read
  /// delivered end at delivered_end()), kReadFailed when the read failed.
  dos::Status read_record(uint64_t i, const unsigned char*& raw) {
    if (in_block(i)) {
      raw = block_ + size_t(i - block_first_) * kRecordSize;
      return {};
    }
    return read_block(i, raw);
  }
  /// As read_record; `first` is the lowest index whose bytes lie right
  /// before record i's in memory, so a backward walk can go on to it alone.
  dos::Status read_record(uint64_t i, const unsigned char*& raw, uint64_t& first) {
    dos::Status s = read_record(i, raw);
    first = block_first_;
    return s;
  }
  /// One past the newest record that the last read delivered.
  uint64_t delivered_end() const { return block_first_ + block_count_; }
  /// The newest record from i down to record 1 for which wanted(RecordView)
  /// holds, into `found`; 0 when none does. kEnded when the file ended below
  /// i: `found` is then from the records it still holds. kReadFailed when a
  /// read failed.
  template <typename Wanted>
  dos::Status find_newest(uint64_t i, Wanted wanted, uint64_t& found);

 private:
  bool in_block(uint64_t i) const { return i >= block_first_ && i - block_first_ < block_count_; }
  dos::Status read_header();
  dos::Status read_block(uint64_t i, const unsigned char*& raw);
  void take_large_block();
  template <typename Wanted>
  dos::Status find_in_windows(uint64_t i, Wanted wanted, uint64_t& found);
  uint64_t next_window(uint64_t top);
  dos::Status read_piece(uint64_t first, uint32_t count);

  static constexpr int kSmallBlocks = 8;  // read before the large block is taken
  static constexpr int64_t kFirstWindow = int64_t(16) << 20;
  static constexpr int64_t kMaxWindow = int64_t(1) << 44;  // 16 TiB: 90 billion records at a time

  dos::BinaryFile file_;
  dos::Status header_;
  int32_t last_number_ = 0;
  int64_t counted_length_ = 0;
  unsigned char small_[kSmallRecords * kRecordSize];
  std::unique_ptr<unsigned char[]> large_;  // left uninitialised: every byte used is read first
  unsigned char* block_ = small_;
  int blocks_read_ = 0;
  uint64_t block_first_ = 0;
  uint32_t block_count_ = 0;
  int64_t window_ = 0;  // the size of the search's last window
};

template <typename Wanted>
dos::Status MessageDir::find_newest(uint64_t i, Wanted wanted, uint64_t& found) {
  found = 0;
  // Once a read found the file shorter than counted. A flag, made a Status only
  // for the answer: a Status carries its path, and the records' loop holds none.
  bool ended = false;
  auto answer = [&ended] { return ended ? dos::Status{dos::Status::kEnded, 0} : dos::Status{}; };
  for (uint64_t next = i + 1; next > 1;) {  // one above the record looked at next
    const unsigned char* raw = nullptr;
    if (!in_block(next - 1)) {
      dos::Status s = read_block(next - 1, raw);
      if (s.kind == dos::Status::kEnded) {
        ended = true;
        next = delivered_end();  // the search goes on in what the file still holds
      } else if (!s.ok()) {
        return s;
      }
    }
    for (; next > block_first_ && next > 1; --next) {
      if (wanted(RecordView(block_ + size_t(next - 1 - block_first_) * kRecordSize))) {
        found = next - 1;
        return answer();
      }
    }
    // Past the first block the search is a long one: the windows below, in large pieces.
    if (next > 1) {
      take_large_block();
      dos::Status s = find_in_windows(next - 1, wanted, found);
      return s.ok() ? answer() : s;
    }
  }
  return answer();
}

// Each window below is read forward once, in pieces, and searched as it comes
// in; the newest record found in a window is the answer.
template <typename Wanted>
dos::Status MessageDir::find_in_windows(uint64_t i, Wanted wanted, uint64_t& found) {
  dos::Status ended;          // kEnded once a piece found the file shorter than counted
  for (uint64_t top = i;;) {  // top and the records below it are not yet searched
    const uint64_t low = next_window(top);
    for (uint64_t first = low; first <= top; first += block_count_) {
      dos::Status s = read_piece(first, uint32_t(std::min<uint64_t>(kLargeRecords, top - first + 1)));
      if (!s.ok() && s.kind != dos::Status::kEnded) return s;
      for (uint32_t k = 0; k < block_count_; ++k)
        if (wanted(RecordView(block_ + size_t(k) * kRecordSize))) found = first + k;
      if (!s.ok()) {  // the window's records end here
        ended = s;
        break;
      }
    }
    if (found != 0 || low == 1) return ended;
    top = low - 1;
  }
}

/// Where the backward scan stops, one record at a time from the newest: the
/// records of another day are passed over until today's run begins, and the
/// first record of another day after it ends the scan. The program's scan
/// and the sysop's check both ask this.
class TodaysRun {
 public:
  enum Step {
    kList,  ///< a record of today's run
    kPass,  ///< before today's run: go on to the next older record
    kStop,  ///< the first record past today's run: the scan ends here
  };
  Step step(bool of_today) {
    if (of_today) {
      entered_ = true;
      return kList;
    }
    return entered_ ? kStop : kPass;
  }

 private:
  bool entered_ = false;
};

}  // namespace files
