#include "files/message_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

dos::Status MessageDir::open(std::string_view dos_path) {
  block_first_ = block_count_ = 0;
  return file_.open(dos_path, /*update=*/true);
}

void MessageDir::close() { file_.close(); }

dos::Status MessageDir::read_last_number(int32_t& last_number) {
  unsigned char raw[kRecordSize];
  int64_t got = file_.read_at(0, raw, sizeof raw);
  if (got < 0) return {dos::Status::kReadFailed, errno};
  if (got != kRecordSize) return {dos::Status::kAbsent, 0};
  last_number = RecordView(raw).message_number();
  return {};
}

// Reading backwards defeats the kernel's own readahead, so a long scan asks
// for the stretch below it, keeping a window ahead that grows as the scan
// goes on. It asks a chunk at a time, nearest first, since the kernel reads
// them in the order asked.
void MessageDir::read_ahead(int64_t block_start) {
  const int64_t chunk = int64_t(2) << 20;
  if (advised_from_ < 0) {
    advised_from_ = block_start;
    file_.advise_random();
  }
  window_ = std::min(std::max(window_ * 2, chunk), int64_t(32) << 20);
  while (advised_from_ > 0 && advised_from_ > block_start - window_) {
    int64_t low = std::max<int64_t>(0, advised_from_ - chunk);
    file_.advise(low, advised_from_ - low);
    advised_from_ = low;
  }
}

dos::Status MessageDir::read_block(uint32_t i, const unsigned char*& raw) {
  raw = nullptr;
  if (++blocks_read_ > kSmallBlocks && !large_) {
    large_.reset(new unsigned char[size_t(kLargeRecords) * kRecordSize]);
    block_ = large_.get();
  }
  uint32_t size = large_ ? kLargeRecords : kSmallRecords;
  uint32_t first = i >= size ? i + 1 - size : 0;
  uint32_t wanted = i - first + 1;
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
    if (large_) read_ahead(offset);
    got = file_.read_at(offset, block_, bytes);
  }
  if (got < 0) return {dos::Status::kReadFailed, errno};
  block_count_ = uint32_t(got / kRecordSize);
  if (block_count_ < wanted) return {dos::Status::kAbsent, 0};
  raw = block_ + size_t(i - first) * kRecordSize;
  return {};
}
