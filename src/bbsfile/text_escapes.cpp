/*
 * Converts text byte by byte into UTF-8 with backslash escapes, and parses such text back into
 * code page 437 bytes. The reader gathers the characters between escapes into runs that go through
 * the code page conversion, while an escape adds its byte directly. On failure the output keeps
 * what was converted before the error.
 */
#include "bbsfile/text_escapes.h"

#include "dos/cp437.h"

namespace bbsfile {

namespace {

const char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string show_text(std::string_view cp437) {
  std::string out;
  for (char b : cp437) {
    unsigned char u = static_cast<unsigned char>(b);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else if (b == '\\') {
      out += "\\\\";
    } else {
      out += cp437::to_utf8(std::string_view(&b, 1));
    }
  }
  return out;
}

bool read_text(std::string_view shown, std::string& cp437, std::string& error) {
  cp437.clear();
  std::string plain;
  auto flush_plain = [&]() {
    std::string converted;
    if (!cp437::from_utf8(plain, converted)) {
      error = "\"" + plain + "\" is not UTF-8 text that code page 437 can hold";
      return false;
    }
    cp437 += converted;
    plain.clear();
    return true;
  };
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      plain += shown[i];
      continue;
    }
    // The run before the backslash goes out first, so that the bytes keep their order.
    if (!flush_plain()) return false;
    if (i + 1 < shown.size() && shown[i + 1] == '\\') {
      cp437 += '\\';
      ++i;
    } else if (i + 3 < shown.size() && shown[i + 1] == 'x' && hex_value(shown[i + 2]) >= 0 &&
               hex_value(shown[i + 3]) >= 0) {
      // "\x1B" gives 1 * 16 + 11 = 27.
      cp437 += char(hex_value(shown[i + 2]) * 16 + hex_value(shown[i + 3]));
      i += 3;
    } else {
      error = "a \"\\\" must start \\\\ or \\xNN";
      return false;
    }
  }
  return flush_plain();
}

}  // namespace bbsfile
