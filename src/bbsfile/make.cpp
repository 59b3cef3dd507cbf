// bbsfile make: DIRMES.SYS and INF.SYS from tab-separated files.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "bbsfile/commands.h"
#include "bbsfile/makers.h"
#include "bbsfile/records.h"
#include "dos/host_calls.h"
#include "dos/paths.h"
#include "dos/replace.h"

namespace bbsfile {

namespace {

// Whether make may write where a lookup found `there`, asked before anything
// is written: a missing file, or with `force` a regular file that the replace accepts.
bool check_target(const dos::FileId& there, bool force, std::string& why) {
  switch (there.kind) {
    case dos::Status::kAbsent: return true;
    case dos::Status::kOk:
      if (!force) why = "exists; use --force to replace it";
      else if (dos::no_write_bit(there.st)) why = dos::kReadOnlyCause;
      return why.empty();
    default:  // not a regular file, or a failed lookup, which is no sign that the file is missing
      why = why_of(dos::Status{there.kind, there.error});
      return false;
  }
}

// Writes a file through the platform layer's safe replace, from `write`;
// without `force` an existing file is never replaced, not even one that
// appears meanwhile. `ready` runs once the new bytes are written and synced,
// just before they are put in place.
bool write_file(const dos::FileId& there, bool force, const dos::Writer& write, const dos::BeforeInstall& ready,
                std::string& why) {
  dos::FileId was = there;
  if (!force) was.kind = dos::Status::kAbsent;
  dos::Replaced replaced;
  dos::Status s = dos::replace_file(was, write, dos::Form::kBinary, &replaced, ready);
  report_replace_notes(was.host, replaced);
  if (!s.ok() && s.error != ECANCELED) {
    why = why_of(s);
    return false;
  }
  if (s.ok() && !replaced.done) {
    why = force ? "changed while it was written; not replaced" : "exists; use --force to replace it";
    return false;
  }
  return s.ok();
}

// DIR/NAME as list finds it: NAME looked up ignoring case (the exact name first,
// else the first in byte order), DIR as written; a name that DIR lacks, or a
// DIR that is missing, as written. kFailed when the lookup failed, which is no
// sign that the file is missing.
dos::Status target_path(const std::string& dir, const char* name, std::string& path) {
  path = dir + "/" + name;
  struct stat st;
  // The lookup takes a backslash as a separator: a DIR that holds one is taken as written.
  if (dir.find('\\') != std::string::npos) return {};
  if (stat(dir.c_str(), &st) != 0) {
    dos::Status s = dos::errno_status("stat", dir);
    return s.kind == dos::Status::kAbsent ? dos::Status{} : s;
  }
  std::string found;
  dos::Status s = dos::host_path((dir.starts_with("/") ? dir : "./" + dir) + "/" + name, found);
  if (s.kind == dos::Status::kAbsent) return {};
  if (s.ok()) path = dir + "/" + found.substr(found.rfind('/') + 1);
  return s;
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
  std::string why, error;
  // Every row of both tables is checked before anything is written.
  TsvFile messages_table, users_table;
  if (!messages_table.open(messages, error)) return table_error(messages_table, messages, error);
  DirmesMaker dirmes(messages_table, std::time(nullptr), last);
  if (!dirmes.check(error)) return table_error(messages, error);
  InfMaker inf(users_table);
  if (users_tsv && (!users_table.open(*users_tsv, error) || !inf.check(error)))
    return table_error(users_table, *users_tsv, error);
  // Every file it names is looked up before any is written, as list looks it
  // up: INF.SYS too, which is written without records where there is none, so
  // that list finds one. A file found in another case is the one replaced.
  std::string dirmes_path, inf_path;
  if (dos::Status s = target_path(dir, "DIRMES.SYS", dirmes_path); !s.ok()) return file_error(dirmes_path, why_of(s));
  if (dos::Status s = target_path(dir, "INF.SYS", inf_path); !s.ok()) return file_error(inf_path, why_of(s));
  const dos::FileId dirmes_there = dos::file_at(dirmes_path), inf_there = dos::file_at(inf_path);
  if (!check_target(dirmes_there, force, why)) return file_error(dirmes_path, why);
  // Without --users an INF.SYS that is there is kept; one whose lookup failed
  // may be missing or not, and one that is no regular file is refused, as list cannot read it.
  const bool write_inf = users_tsv || inf_there.kind != dos::Status::kOk;
  if (write_inf && !check_target(inf_there, force, why)) return file_error(inf_path, why);
  struct stat dir_st;
  if (stat(dir.c_str(), &dir_st) == 0) {
    if (dos::no_write_bit(dir_st)) return file_error(dir, dos::kReadOnlyCause);
  } else if (dos::Status s = dos::errno_status("stat", dir); s.kind != dos::Status::kAbsent) {
    return file_error(dir, why_of(s));  // a failed look is no sign that DIR is missing
  }
  // The directory is made when missing, one level, as list makes its own.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return file_error(dir, std::strerror(errno));
  auto from = [](auto& maker, std::string& error) {
    return [&maker, &error](const dos::TextSink& put) { return maker.write(put, error); };
  };
  const dos::Writer no_records = [](const dos::TextSink&) { return true; };
  // DIRMES.SYS is written and synced first; INF.SYS is written and put in place
  // only then, just before DIRMES.SYS: only that last step can fail between them.
  std::string inf_error, inf_why;
  bool inf_tried = false, inf_done = false;
  const dos::BeforeInstall put_inf = [&]() {
    inf_tried = true;
    inf_done =
        write_file(inf_there, force, users_tsv ? dos::Writer(from(inf, inf_error)) : no_records, nullptr, inf_why);
    return inf_done;
  };
  if (write_file(dirmes_there, force, from(dirmes, error), write_inf ? put_inf : nullptr, why)) return 0;
  if (!error.empty()) return table_error(messages, error + " (changed while it was read)");
  if (inf_tried && !inf_done) {
    if (!inf_error.empty()) return table_error(*users_tsv, inf_error + " (changed while it was read)");
    return file_error(inf_path, inf_why + "; nothing was replaced");
  }
  if (inf_done)
    return file_error(dirmes_path, why + "; " + inf_path + " was written, " + dirmes_path + " is as it was");
  return file_error(dirmes_path, why);
}

}  // namespace bbsfile
