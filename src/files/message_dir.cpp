#include "files/message_dir.h"

#include <algorithm>
#include <cstring>

dos::Status MessageDir::open(std::string_view dos_path) {
  block_first_ = block_count_ = 0;
  last_number_ = 0;
  counted_length_ = 0;
  dos::Status s = file_.open(dos_path, /*update=*/true);
  if (s.ok()) header_ = read_header();
  return s;
}

void MessageDir::close() { file_.close(); }

// The header first, then the length: a record appended before the header
// counted it is among the records counted.
dos::Status MessageDir::read_header() {
  unsigned char raw[kRecordSize];
  int64_t got = file_.read_at(0, raw, sizeof raw);
  if (got < 0) return file_.read_failed();
  if (got == kRecordSize) last_number_ = RecordView(raw).message_number();
  if (dos::Status s = file_.length_now(counted_length_); !s.ok()) {
    counted_length_ = 0;
    s.kind = dos::Status::kReadFailed;
    return s;
  }
  return got == kRecordSize ? dos::Status{} : dos::Status{dos::Status::kEnded, 0};
}

// Reading backwards defeats the kernel's own readahead, and so do requests
// for the stretch below in pieces: the disk is fastest read forward. So a
// long walk that finds the file outside the page cache reads the window
// below it forward first (its pages stay in the page cache; the bytes pass
// through the block, not a buffer of their own), then takes its blocks from
// there. The windows grow as the walk goes on (1 MiB, 2 MiB, ... 64 MiB), so
// a walk that ends soon reads little more than it needs.
void MessageDir::read_ahead(int64_t block_from, int64_t block_end) {
  if (block_from >= window_from_ && window_from_ >= 0) return;  // inside the window read last
  start_windows();
  // A block across the last window's lower edge is read forward too: the new window reaches up to that edge.
  const int64_t top = window_from_ >= 0 ? std::min(block_end, window_from_) : block_end;
  int64_t low = std::max<int64_t>(0, top - grow_window(2, int64_t(1) << 20, kMaxWindow));
  const size_t piece = size_t(kLargeRecords) * kRecordSize;
  for (int64_t at = low; at < top; at += int64_t(piece)) {
    // A hint only: a read that fails here is read again, and answered, below.
    if (file_.read_at(at, block_, std::min<size_t>(piece, size_t(top - at))) <= 0) break;
  }
  window_from_ = low;
}

// Before the first window the kernel is told that the file is read forward
// from here, which widens its own readahead for the windows' reads.
void MessageDir::start_windows() {
  if (window_from_ < 0) file_.advise_sequential();
}

int64_t MessageDir::grow_window(int factor, int64_t least, int64_t most) {
  window_ = std::min(std::max(window_ * factor, least), most);
  return window_;
}

// A search reads each window once, as it comes in, so a window can be of any
// size. Each restart below costs the kernel's readahead its run-up, so the
// windows start at 16 MiB and grow sixteenfold: a search that ends soon reads
// at most that, or sixteen times what it had searched, beyond its need.
uint64_t MessageDir::next_window(uint64_t top) {
  start_windows();
  const uint64_t records = uint64_t(grow_window(16, kFirstSearchWindow, kMaxSearchWindow)) / kRecordSize;
  const uint64_t low = top >= records ? top + 1 - records : 1;
  window_from_ = int64_t(low) * kRecordSize;
  return low;
}

dos::Status MessageDir::read_piece(uint64_t first, uint32_t count) {
  block_first_ = first;
  block_count_ = 0;
  int64_t got = file_.read_at(int64_t(first) * kRecordSize, block_, size_t(count) * kRecordSize);
  if (got < 0) return file_.read_failed();
  block_count_ = uint32_t(got / kRecordSize);
  if (block_count_ < count) return {dos::Status::kEnded, 0};
  return {};
}

dos::Status MessageDir::read_block(uint64_t i, const unsigned char*& raw, bool for_walk) {
  raw = nullptr;
  if (++blocks_read_ > kSmallBlocks && !large_) {
    large_.reset(new unsigned char[size_t(kLargeRecords) * kRecordSize]);
    block_ = large_.get();
  }
  uint32_t size = large_ ? kLargeRecords : kSmallRecords;
  uint64_t first = i >= size ? i + 1 - size : 0;
  uint32_t wanted = uint32_t(i - first + 1);
  block_first_ = first;
  block_count_ = 0;
  int64_t offset = int64_t(first) * kRecordSize;
  size_t bytes = size_t(wanted) * kRecordSize;
  int64_t got = -1;
  // While the file is all in the kernel's memory, asking for more of it to be
  // read ahead would only cost: that starts at the first block that is not.
  if (large_ && !missed_cache_) {
    got = file_.read_cached(offset, block_, bytes);
    if (got != int64_t(bytes)) {
      missed_cache_ = true;
      got = -1;
    }
  }
  if (got < 0) {
    // A walk reads the window below ahead of its blocks; a search reads it as it searches.
    if (large_ && for_walk) read_ahead(offset, offset + int64_t(bytes));
    got = file_.read_at(offset, block_, bytes);
  }
  if (got < 0) return file_.read_failed();
  block_count_ = uint32_t(got / kRecordSize);
  if (block_count_ < wanted) return {dos::Status::kEnded, 0};
  raw = block_ + size_t(i - first) * kRecordSize;
  return {};
}
