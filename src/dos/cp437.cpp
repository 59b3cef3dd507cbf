/*
 * Maps code page 437 to UTF-8 and ASCII and back through two tables of 128 entries, both indexed
 * by the byte less 0x80; bytes below 0x80 bypass them. The UTF-8 forms are built once from kHigh
 * and then handed out as views, so converting a byte is a lookup. The way back decodes one
 * character at a time and searches kHigh for it, its index giving the byte.
 */
#include "dos/cp437.h"

#include <cstdint>

namespace cp437 {

namespace {

// The characters of bytes 0x80 to 0xFF.
const char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are the longest form needed, as kHigh holds nothing above 0xFFFF: 0x2502 becomes E2
// 94 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at `i`; false on a malformed sequence.
bool next_utf8(std::string_view s, size_t& i, char32_t& c) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the number of bytes that follow; -1 marks a byte that cannot
  // start a character, such as 0x80.
  int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
  // A sequence cut short by the end of the text fails here, before the loop could read past it.
  if (extra < 0 || i + size_t(extra) >= s.size()) return false;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
  // bytes.
  c = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char n = static_cast<unsigned char>(s[i + size_t(k)]);
    if ((n & 0xC0) != 0x80) return false;
    c = (c << 6) | (n & 0x3F);
  }
  i += size_t(extra) + 1;
  return true;
}

// Bytes 0x80 to 0xFF in ASCII: letters lose their accents, lines become
// '-', '|', '+' and '=' (double horizontal lines), the black square '*'.
const char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"   // 0x80
    "E??ooouuyOU?????"   // 0x90
    "aiounN??????????"   // 0xA0
    "???|++++++|+++++"   // 0xB0: shades, then single and double lines
    "++++-++++++++=++"   // 0xC0
    "+++++++++++?????"   // 0xD0: then blocks
    "????????????????"   // 0xE0
    "??????????????*?";  // 0xF0
// The extra one is the terminating NUL; a row with a character too few or too many stops the build
// instead of shifting later bytes.
static_assert(sizeof kAsciiHigh == 128 + 1);

struct Utf8Table {
  std::string forms[256];
  Utf8Table() {
    for (int b = 0; b < 256; ++b) append_utf8(forms[b], b < 0x80 ? char32_t(b) : kHigh[b - 0x80]);
  }
};

}  // namespace

std::string_view utf8_of(unsigned char byte) {
  // Built on the first call and kept until exit, so the returned views stay valid without a copy.
  static const Utf8Table table;
  return table.forms[byte];
}

char ascii_of(unsigned char byte) { return byte < 0x80 ? char(byte) : kAsciiHigh[byte - 0x80]; }

std::string to_utf8(std::string_view bytes) {
  std::string out;
  for (char b : bytes) out += utf8_of(static_cast<unsigned char>(b));
  return out;
}

// On failure `out` keeps what was converted before the bad character.
bool from_utf8(std::string_view utf8, std::string& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    if (!next_utf8(utf8, i, c)) return false;
    if (c < 0x80) {
      out += char(c);
      continue;
    }
    size_t k = 0;
    while (k < 128 && kHigh[k] != c) ++k;
    if (k == 128) return false;
    // For example 0x00E9 stands at index 2, which gives byte 0x82.
    out += char(0x80 + k);
  }
  return true;
}

}  // namespace cp437
