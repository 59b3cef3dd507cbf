#include "files/message_dir.h"

#include <algorithm>
#include <cstring>

namespace files {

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

// A search past its first block reads the file below forward, in windows
// that grow from the end of the file, each read forward in pieces and
// searched as it comes in: the disk reads best forward. Each window costs the
// kernel's readahead its run-up, so they start at 16 MiB and grow sixteenfold:
// a search that ends soon reads at most that, or sixteen times what it had
// searched, beyond its need.
uint64_t MessageDir::next_window(uint64_t top) {
  window_ = std::min(std::max(window_ * 16, kFirstWindow), kMaxWindow);
  const uint64_t records = uint64_t(window_) / kRecordSize;
  return top >= records ? top + 1 - records : 1;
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

void MessageDir::take_large_block() {
  if (large_) return;
  large_.reset(new unsigned char[size_t(kLargeRecords) * kRecordSize]);
  block_ = large_.get();
}

dos::Status MessageDir::read_block(uint64_t i, const unsigned char*& raw) {
  raw = nullptr;
  if (++blocks_read_ > kSmallBlocks) take_large_block();
  uint32_t size = large_ ? kLargeRecords : kSmallRecords;
  uint64_t first = i >= size ? i + 1 - size : 0;
  uint32_t wanted = uint32_t(i - first + 1);
  block_first_ = first;
  block_count_ = 0;
  int64_t got = file_.read_at(int64_t(first) * kRecordSize, block_, size_t(wanted) * kRecordSize);
  if (got < 0) return file_.read_failed();
  block_count_ = uint32_t(got / kRecordSize);
  if (block_count_ < wanted) return {dos::Status::kEnded, 0};
  raw = block_ + size_t(i - first) * kRecordSize;
  return {};
}

}  // namespace files
