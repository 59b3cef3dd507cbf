#include "files/message_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>


namespace {

template <size_t N>
void text_at(const unsigned char* raw, size_t offset, char (&field)[N]) {
  std::memcpy(field, raw + offset, N - 1);
  field[N - 1] = '\0';
}

}  // namespace

void decode_record(const unsigned char* raw, mess_RECORD& rec) {
  rec.m_type = char(raw[0]);
  rec.m_status = char(raw[1]);
  rec.m_number = number_at(raw, 2);
  rec.m_size = number_at(raw, 6);
  rec.m_date = number_at(raw, 10);
  text_at(raw, 14, rec.m_bbs);
  text_at(raw, 21, rec.m_route);
  text_at(raw, 62, rec.m_exped);
  text_at(raw, 69, rec.m_to);
  text_at(raw, 76, rec.m_bid);
  text_at(raw, 89, rec.m_title);
  text_at(raw, 150, rec.m_free);
  rec.m_datecr = number_at(raw, 166);
  rec.m_datech = number_at(raw, 170);
  text_at(raw, 174, rec.m_mustfwd);
  text_at(raw, 184, rec.m_readyfwd);
}


dos::Status count_records(std::string_view dos_path, int32_t& count) {
  dos::BinaryFile file;
  dos::Status s = file.open(dos_path, /*update=*/true);
  if (s.ok()) count = int32_t(file.length() / MESS_SIZE);
  return s;
}

dos::Status MessageDir::open(std::string_view dos_path) {
  block_first_ = block_count_ = 0;
  return file_.open(dos_path);
}

void MessageDir::close() { file_.close(); }

dos::Status MessageDir::read_header(mess_RECORD& rec) {
  unsigned char raw[MESS_SIZE];
  int64_t got = file_.read_at(0, raw, sizeof raw);
  if (got < 0) return {dos::Status::kReadFailed, errno};
  if (got != MESS_SIZE) return {dos::Status::kAbsent, 0};
  decode_record(raw, rec);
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
    large_.reset(new unsigned char[size_t(kLargeRecords) * MESS_SIZE]);
    block_ = large_.get();
  }
  uint32_t size = large_ ? kLargeRecords : kSmallRecords;
  uint32_t first = i >= size ? i + 1 - size : 0;
  uint32_t wanted = i - first + 1;
  block_first_ = first;
  block_count_ = 0;
  int64_t offset = int64_t(first) * MESS_SIZE;
  size_t bytes = size_t(wanted) * MESS_SIZE;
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
  block_count_ = uint32_t(got / MESS_SIZE);
  if (block_count_ < wanted) return {dos::Status::kAbsent, 0};
  raw = block_ + size_t(i - first) * MESS_SIZE;
  return {};
}
