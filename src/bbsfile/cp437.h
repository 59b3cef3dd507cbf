// Code page 437 text, as the BBS's files hold it, to UTF-8 for people and back.
#pragma once

#include <string>
#include <string_view>

/// Converts code page 437 bytes to UTF-8; bytes below 0x80 stay as they are.
std::string cp437_to_utf8(std::string_view bytes);

/// Converts UTF-8 to code page 437 into `out`; false when the text is not
/// UTF-8 or holds a character that code page 437 lacks.
bool utf8_to_cp437(std::string_view utf8, std::string& out);
