// Code page 437 text, as the BBS's files hold it and the program writes it,
// to UTF-8 and plain ASCII for terminals that show no code page 437, and back.
#pragma once

#include <string>
#include <string_view>

namespace cp437 {

/// The code page 437 bytes the program writes itself.
inline constexpr char kLine = '\xB3';         ///< │ between the table's columns
inline constexpr char kRule = '\xC4';         ///< ─ of the table's rules
inline constexpr char kTopJoint = '\xC2';     ///< ┬ where a column's line meets the top rule
inline constexpr char kCrossJoint = '\xC5';   ///< ┼ where it crosses the rule below the headings
inline constexpr char kDoubleRule = '\xCD';   ///< ═ under the banner
inline constexpr char kBlackSquare = '\xFE';  ///< ■ in front of "Error: "

/// The UTF-8 form of one code page 437 byte; bytes below 0x80 stay as they are.
std::string_view utf8_of(unsigned char byte);

/// The nearest ASCII byte for one code page 437 byte: box drawing as '-', '|',
/// '+' and '=', the black square as '*', an accented letter as its base
/// letter, any other byte above 0x7F as '?'.
char ascii_of(unsigned char byte);

/// Converts code page 437 bytes to UTF-8; bytes below 0x80 stay as they are.
std::string to_utf8(std::string_view bytes);

/// Converts UTF-8 to code page 437 into `out`; false when the text is not
/// UTF-8 or holds a character that code page 437 lacks.
bool from_utf8(std::string_view utf8, std::string& out);

}  // namespace cp437
