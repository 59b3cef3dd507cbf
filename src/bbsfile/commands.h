// The commands of bbsfile; each returns the program's exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bbsfile {

/// Lists every record of a message directory.
int dump(const std::string& path, bool tsv);

/// Lists the index and the name of every user record.
int users(const std::string& path, bool tsv);

/// Reports what makes list show other messages than one expects; a listing
/// since the last run looks back `max_days` days, today included.
int check(const std::string& path, const std::optional<std::string>& today_text, int max_days);

/// Writes DIR/DIRMES.SYS and DIR/INF.SYS (one without records when there is
/// none and no users are given) from tab-separated files, all or nothing.
int make(const std::string& dir, const std::string& messages, const std::optional<std::string>& users_tsv,
         std::optional<int32_t> last, bool force);

/// What bbsfile groups does to the groups it is given.
enum class Change { kNone, kAdd, kRemove };

/// Shows a user's LC groups, or adds or removes some.
int groups(const std::string& list_dir, const std::string& call, Change change, const std::vector<std::string>& words);

/// Lists every user list file of the list directory: call, number line, groups.
int all_groups(const std::string& list_dir);

}  // namespace bbsfile
