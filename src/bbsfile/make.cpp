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

bool read_whole(const std::string& path, std::string& bytes, std::string& why) {
  dos::BinaryFile in;
  if (!open_input(path, in, why)) return false;
  bytes.resize(size_t(in.length()));
  int64_t got = in.read_at(0, bytes.data(), bytes.size());
  if (got < 0) {
    why = std::strerror(errno);
    return false;
  }
  bytes.resize(size_t(got));
  return true;
}

// Writes a file through the platform layer's safe replace; without `force`
// an existing file is never replaced, not even one that appears meanwhile.
bool write_file(const std::string& path, const std::string& bytes, bool force, std::string& why) {
  dos::FileId was = dos::file_at(path);
  if (!force) was.kind = dos::Status::kAbsent;
  bool replaced = false;
  dos::Status s = dos::replace_file(was, [&bytes](const dos::TextSink& put) { put(bytes); }, dos::Form::kBinary,
                                    &replaced);
  if (!s.ok()) {
    why = std::strerror(s.error);
    return false;
  }
  if (!replaced) {
    why = force ? "changed while it was written; not replaced" : "exists; use --force to replace it";
    return false;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

int make(const std::string& dir, const std::string& messages, const std::optional<std::string>& users_tsv,
         std::optional<int32_t> last, bool force) {
  const std::string dirmes_path = dir + "/DIRMES.SYS", inf_path = dir + "/INF.SYS";
  std::string bytes, why, error, dirmes, inf;
  Table table;
  if (!read_whole(messages, bytes, why)) return file_error(messages, why);
  if (!read_tsv(messages, bytes, table, error) || !make_dirmes(table, std::time(nullptr), last, dirmes, error)) {
    std::fprintf(stderr, "bbsfile make: %s%s\n", error.starts_with(messages) ? "" : (messages + ": ").c_str(),
                 error.c_str());
    return 1;
  }
  if (users_tsv) {
    if (!read_whole(*users_tsv, bytes, why)) return file_error(*users_tsv, why);
    if (!read_tsv(*users_tsv, bytes, table, error) || !make_inf(table, inf, error)) {
      std::fprintf(stderr, "bbsfile make: %s%s\n", error.starts_with(*users_tsv) ? "" : (*users_tsv + ": ").c_str(),
                   error.c_str());
      return 1;
    }
  }
  if (!force) {
    for (const std::string* path : {&dirmes_path, users_tsv ? &inf_path : nullptr})
      if (path != nullptr && exists(*path)) return file_error(*path, "exists; use --force to replace it");
  }
  if (!write_file(dirmes_path, dirmes, force, why)) return file_error(dirmes_path, why);
  if (users_tsv && !write_file(inf_path, inf, force, why)) return file_error(inf_path, why);
  return 0;
}

