// The host BBS's message directory DIRMES.SYS: an array of 194-byte records,
// record 0 being the header record with the BBS's last message number.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>
#include <memory>

#include "dos/dos.h"

inline constexpr int64_t MESS_SIZE = 194;

/// One record. Text fields hold one byte more than in the file and always end
/// with a NUL, so a field without a NUL ends at its width.
struct mess_RECORD {
  char m_type = 0;
  char m_status = 0;
  int32_t m_number = 0;
  int32_t m_size = 0;
  int32_t m_date = 0;
  char m_bbs[7 + 1] = {};
  char m_route[41 + 1] = {};
  char m_exped[7 + 1] = {};
  char m_to[7 + 1] = {};
  char m_bid[13 + 1] = {};
  char m_title[61 + 1] = {};
  char m_free[16 + 1] = {};
  int32_t m_datecr = 0;
  int32_t m_datech = 0;
  char m_mustfwd[10 + 1] = {};
  char m_readyfwd[10 + 1] = {};
};

/// Where each field lies in the record's bytes.
struct MessField {
  const char* name;
  size_t offset;
  size_t width;
  bool number;  ///< a little-endian signed 32-bit number, else a NUL-ended text
};
inline constexpr MessField kMessFields[] = {
    {"m_type", 0, 1, false},     {"m_status", 1, 1, false},    {"m_number", 2, 4, true},
    {"m_size", 6, 4, true},      {"m_date", 10, 4, true},      {"m_bbs", 14, 7, false},
    {"m_route", 21, 41, false},  {"m_exped", 62, 7, false},    {"m_to", 69, 7, false},
    {"m_bid", 76, 13, false},    {"m_title", 89, 61, false},   {"m_free", 150, 16, false},
    {"m_datecr", 166, 4, true},  {"m_datech", 170, 4, true},   {"m_mustfwd", 174, 10, false},
    {"m_readyfwd", 184, 10, false},
};

/// The little-endian signed 32-bit number at `offset`.
inline int32_t number_at(const unsigned char* raw, size_t offset) {
  uint32_t v = uint32_t(raw[offset]) | uint32_t(raw[offset + 1]) << 8 | uint32_t(raw[offset + 2]) << 16 |
               uint32_t(raw[offset + 3]) << 24;
  return int32_t(v);
}

/// Decodes the 194 bytes of a record (little-endian numbers, packed fields).
void decode_record(const unsigned char* raw, mess_RECORD& rec);

/// The m_date of a record's bytes, widened with its sign.
inline std::time_t record_date(const unsigned char* raw) { return std::time_t(number_at(raw, 10)); }

/// The number of whole records, as the record count takes it from the file's
/// length; the file must open for reading and writing.
dos::Status count_records(std::string_view dos_path, int32_t& count);

/// The message directory open for the scan. Records are read by index through
/// one block that ends at the record asked for, so a scan from the newest
/// record backwards reads each stretch of the file once. The block is small
/// while the scan is short (a normal run reads little more than today's
/// records, into memory it touches once) and large once it goes on, so that a
/// whole file reads about as fast as cat reads it. A long scan asks the kernel
/// to read ahead below the block, as it would for a file read forwards, from
/// the first block that it does not already hold in memory.
class MessageDir {
 public:
  dos::Status open(std::string_view dos_path);
  void close();
  /// The header record; kAbsent when the file holds no whole record.
  dos::Status read_header(mess_RECORD& rec);
  /// Points `raw` at the bytes of record i; kAbsent when the file holds no
  /// whole record i (it was shortened), kReadFailed when the read failed.
  dos::Status read_record(uint32_t i, const unsigned char*& raw) {
    if (i - block_first_ < block_count_ && i >= block_first_) {
      raw = block_ + size_t(i - block_first_) * MESS_SIZE;
      return {};
    }
    return read_block(i, raw);
  }
  /// As read_record; `first` is the lowest index whose bytes lie right
  /// before record i's in memory, so a backward walk can go on to it alone.
  dos::Status read_record(uint32_t i, const unsigned char*& raw, uint32_t& first) {
    dos::Status s = read_record(i, raw);
    first = block_first_;
    return s;
  }

 private:
  dos::Status read_block(uint32_t i, const unsigned char*& raw);
  void read_ahead(int64_t block_start);

  static constexpr uint32_t kSmallRecords = 168;  // 32 KiB
  static constexpr uint32_t kLargeRecords = 675;  // 128 KiB
  static constexpr int kSmallBlocks = 8;          // read before the large block is taken

  dos::BinaryFile file_;
  unsigned char small_[kSmallRecords * MESS_SIZE];
  std::unique_ptr<unsigned char[]> large_;  // left uninitialised: every byte used is read first
  unsigned char* block_ = small_;
  int blocks_read_ = 0;
  uint32_t block_first_ = 0;
  uint32_t block_count_ = 0;
  int64_t advised_from_ = -1;  // the lowest offset the kernel was asked to read ahead
  int64_t window_ = 0;         // how much it is asked for at a time
  bool missed_cache_ = false;  // a large block was not all in the kernel's memory
};
