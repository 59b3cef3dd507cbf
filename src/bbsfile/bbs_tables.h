// The host BBS's files as text tables for people and scripts: fields shown
// and read back, times, and the tab-separated files the tool makes them from.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A text field for people: UTF-8, with control bytes as \xNN and "\" as "\\".
std::string show_text(std::string_view cp437);

/// Reads a text written as show_text writes it; false, with `error` set, when
/// it holds a character that code page 437 lacks or a bad escape.
bool read_text(std::string_view shown, std::string& cp437, std::string& error);

/// A time for people: local "YYYY-MM-DD HH:MM:SS" and, with `offset`, "+HHMM".
std::string show_time(int32_t t, bool offset);

/// Reads a time: seconds since 1970, "now", "today HH:MM[:SS]", "-1d 18:00" or
/// "-1y 10:00" (days or years from today), or "YYYY-MM-DD HH:MM[:SS][+HHMM]"
/// in local time unless the offset is given.
bool read_time(std::string_view text, std::time_t now, int32_t& t, std::string& error);

/// A tab-separated file: a header row naming the fields, then rows. Empty
/// lines and lines starting with "#" are passed over.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;  ///< the file's line number of each row
};
/// Reads the bytes of the file at `path` (named in errors) into `table`.
bool read_tsv(const std::string& path, std::string_view bytes, Table& table, std::string& error);

struct RecordField;
/// True for the number fields that hold a time (date, datecr, datech).
bool is_time_field(const RecordField& f);

/// The field names of a messages table, in record order.
std::vector<std::string> message_columns();

/// DIRMES.SYS from a messages table. The header record's message number is
/// `last`, else the table's row of index 0, else the highest message number.
bool make_dirmes(const Table& table, std::time_t now, std::optional<int32_t> last, std::string& bytes,
                 std::string& error);

/// INF.SYS from a users table with the field "name" and optionally "index".
bool make_inf(const Table& table, std::string& bytes, std::string& error);
