// bbsfile make: DIRMES.SYS and INF.SYS from tab-separated files.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "bbsfile/bbs_tables.h"
#include "bbsfile/commands.h"
#include "bbsfile/records.h"
#include "dos/replace.h"

namespace {

// Writes a file through the platform layer's safe replace, from `write`;
// without `force` an existing file is never replaced, not even one that
// appears meanwhile.
bool write_file(const std::string& path, bool force, const dos::Writer& write, std::string& why) {
  dos::FileId was = dos::file_at(path);
  if (!force) was.kind = dos::Status::kAbsent;
  bool replaced = false;
  dos::Status s = dos::replace_file(was, write, dos::Form::kBinary, &replaced);
  if (!s.ok() && s.error != ECANCELED) {
    why = std::strerror(s.error);
    return false;
  }
  if (s.ok() && !replaced) {
    why = force ? "changed while it was written; not replaced" : "exists; use --force to replace it";
    return false;
  }
  return s.ok();
}

// "bbsfile: PATH: line N, field F: why", as every failure of the tool reads.
int table_error(const std::string& path, const std::string& error) {
  std::string why = error;
  if (why.starts_with(path + ": ")) why.erase(0, path.size() + 2);
  else if (why.starts_with(path + " ")) why.erase(0, path.size() + 1);
  return file_error(path, why);
}

int table_error(const TsvFile& table, const std::string& path, const std::string& error) {
  if (!table.opened()) return file_error(path, error);
  return table_error(path, error);
}

}  // namespace

int make(const std::string& dir, const std::string& messages, const std::optional<std::string>& users_tsv,
         std::optional<int32_t> last, bool force) {
  const std::string dirmes_path = dir + "/DIRMES.SYS", inf_path = dir + "/INF.SYS";
  std::string why, error;
  // Every row of both tables is checked before anything is written.
  TsvFile messages_table, users_table;
  if (!messages_table.open(messages, error)) return table_error(messages_table, messages, error);
  DirmesMaker dirmes(messages_table, std::time(nullptr), last);
  if (!dirmes.check(error)) return table_error(messages, error);
  InfMaker inf(users_table);
  if (users_tsv && (!users_table.open(*users_tsv, error) || !inf.check(error)))
    return table_error(users_table, *users_tsv, error);
  if (!force) {
    for (const std::string* path : {&dirmes_path, users_tsv ? &inf_path : nullptr})
      if (path != nullptr) {
        // A lookup that failed is no sign that the file is missing.
        dos::FileId there = dos::file_at(*path);
        if (there.kind == dos::Status::kFailed) return file_error(*path, std::strerror(there.error));
        if (there.kind != dos::Status::kAbsent) return file_error(*path, "exists; use --force to replace it");
      }
  }
  // The directory is made when missing, one level, as list makes its own.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return file_error(dir, std::strerror(errno));
  auto from = [&error](auto& maker) {
    return [&maker, &error](const dos::TextSink& put) { return maker.write(put, error); };
  };
  if (!write_file(dirmes_path, force, from(dirmes), why))
    return error.empty() ? file_error(dirmes_path, why) : table_error(messages, error + " (changed while it was read)");
  if (users_tsv && !write_file(inf_path, force, from(inf), why))
    return error.empty() ? file_error(inf_path, why) : table_error(*users_tsv, error + " (changed while it was read)");
  return 0;
}
