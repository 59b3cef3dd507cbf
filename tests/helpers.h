// What only the tests and the fuzz targets need of the program's pieces: the
// texts the program hands out a piece at a time, gathered whole, and a check
// of the groups that the program itself makes as it reads them.
#pragma once

#include <string>
#include <string_view>

#include "dos/replace.h"
#include "files/groups.h"
#include "files/user_list.h"
#include "listing/listing.h"

/// True when one of the groups is 7PLUS (in any letter case).
inline bool has_7plus(const files::GroupList& groups) {
  for (size_t i = 0; i < groups.size(); ++i)
    if (groups.key(i) == files::kSevenPlusKey) return true;
  return false;
}

/// The list head whole.
inline std::string list_head(const listing::ListingState& state) {
  std::string head;
  list_head(state, [&head](std::string_view piece) { head += piece; });
  return head;
}

/// The user list file's text whole.
inline std::string user_list_text(int32_t last_number, const files::GroupList& groups) {
  std::string text;
  user_list_text(last_number, groups, [&text](std::string_view piece) { text += piece; });
  return text;
}

namespace dos {

/// As replace_file, for a text held whole.
inline Status replace_text_file(const FileId& was, std::string_view text) {
  return replace_file(was, [text](const TextSink& put) {
    put(text);
    return true;
  });
}

}  // namespace dos
