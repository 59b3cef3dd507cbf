// A field's text for people and back: code page 437 shown as UTF-8, control
// bytes as escapes, so that what dump shows make reads back byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace bbsfile {

/// A text field for people: UTF-8, with control bytes as \xNN and "\" as "\\".
std::string show_text(std::string_view cp437);

/// Reads a text written as show_text writes it; false, with `error` set, when
/// it holds a character that code page 437 lacks or a bad escape.
bool read_text(std::string_view shown, std::string& cp437, std::string& error);

}  // namespace bbsfile
