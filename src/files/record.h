// The message record of the host BBS's DIRMES.SYS: 194 bytes, byte-packed,
// numbers little-endian signed 32-bit, texts ended by a NUL inside their
// width (a text that fills its width has none). Record 0 is the header record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace files {

inline constexpr int64_t kRecordSize = 194;

/// One field of the record.
struct RecordField {
  const char* name;
  size_t offset;
  size_t width;
  bool number;  ///< a little-endian signed 32-bit number, else a NUL-ended text
};

/// The fields in the order they lie in the record, as kRecordFields lists them.
// clang-format off
enum Field {
  kType, kStatus, kNumber, kSize, kDate, kBbs, kRoute, kExped, kTo, kBid, kTitle, kFree,
  kDateCr, kDateCh, kMustFwd, kReadyFwd,
};
// clang-format on

/// The marks of m_type and m_status that the selection tests, byte for byte.
inline constexpr char kPersonal = 'P';  ///< m_type: a personal message
inline constexpr char kBulletin = 'B';  ///< m_type: a bulletin
inline constexpr char kKilled = 'K';    ///< m_status: killed, listed only in ReadALL mode
/// What the row shows for a record whose m_free is not empty.
inline constexpr char kDMark = 'D';

/// The one description of the record's layout.
// clang-format off
inline constexpr RecordField kRecordFields[] = {
    {"m_type", 0, 1, false},     {"m_status", 1, 1, false},    {"m_number", 2, 4, true},
    {"m_size", 6, 4, true},      {"m_date", 10, 4, true},      {"m_bbs", 14, 7, false},
    {"m_route", 21, 41, false},  {"m_exped", 62, 7, false},    {"m_to", 69, 7, false},
    {"m_bid", 76, 13, false},    {"m_title", 89, 61, false},   {"m_free", 150, 16, false},
    {"m_datecr", 166, 4, true},  {"m_datech", 170, 4, true},   {"m_mustfwd", 174, 10, false},
    {"m_readyfwd", 184, 10, false},
};
// clang-format on

/// Where a field starts in the record's bytes.
constexpr size_t offset_of(Field f) { return kRecordFields[f].offset; }
/// How many bytes a field takes.
constexpr size_t width_of(Field f) { return kRecordFields[f].width; }

// The fields follow each other without a gap and fill the record: the
// layout has no second description that could disagree with this one.
constexpr bool fields_fill_the_record() {
  size_t at = 0;
  for (const RecordField& f : kRecordFields) {
    if (f.offset != at || (f.number && f.width != 4)) return false;
    at += f.width;
  }
  return at == size_t(kRecordSize);
}
static_assert(fields_fill_the_record());
static_assert(sizeof kRecordFields / sizeof kRecordFields[0] == kReadyFwd + 1);

/// The little-endian signed 32-bit number at `offset` of `raw`.
inline int32_t le32_at(const unsigned char* raw, size_t offset) {
  uint32_t v = uint32_t(raw[offset]) | uint32_t(raw[offset + 1]) << 8 | uint32_t(raw[offset + 2]) << 16 |
               uint32_t(raw[offset + 3]) << 24;
  return int32_t(v);
}

/// A record's 194 bytes, read field by field where they lie: the scan and the
/// listing take each field from the bytes, never from a decoded copy.
class RecordView {
 public:
  explicit RecordView(const unsigned char* raw) : raw_(raw) {}
  explicit RecordView(const char* raw) : raw_(reinterpret_cast<const unsigned char*>(raw)) {}

  /// A number field's value.
  int32_t number(Field f) const { return le32_at(raw_, offset_of(f)); }
  /// A text field's first byte; the text ends at a NUL or at the field's width.
  const char* text(Field f) const { return reinterpret_cast<const char*>(raw_) + offset_of(f); }
  /// A one-byte field (type, status).
  char mark(Field f) const { return char(raw_[offset_of(f)]); }

  /// The BBS's message number (in the header record: the last one it gave).
  int32_t message_number() const { return number(kNumber); }
  /// The message's time, widened with its sign.
  std::time_t date() const { return std::time_t(number(kDate)); }
  /// A D mark: the free field is not empty.
  bool d_mark() const { return raw_[offset_of(kFree)] != 0; }

 private:
  const unsigned char* raw_;
};

}  // namespace files
