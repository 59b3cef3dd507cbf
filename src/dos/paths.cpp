// DOS paths on host paths, with the case-blind lookup of each name.

#include "dos/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "dos/host.h"
#include "dos/host_calls.h"

namespace dos {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// What a case-blind lookup found, kept while its directory is unchanged: a
// run looks up the same few names (its directories') again and again.
struct Found {
  std::string dir, name, best;  // best: the entry found, empty for none
  dev_t dev;
  ino_t ino;
  struct timespec mtime;
};

bool unchanged(const Found& f, const struct stat& st) {
  return f.dev == st.st_dev && f.ino == st.st_ino && f.mtime.tv_sec == st.st_mtim.tv_sec &&
         f.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The first name in byte order of the directory that equals `name` ignoring
// case, in `best` (empty for none). The directory is read as a stream,
// keeping only the best match, so a lookup costs the same memory whatever the
// number of entries.
Status best_match(const char* dir_path, std::string_view name, std::string& best) {
  bool opened = false;
  int error = dos::host().list_dir(dir_path, [&](const char* entry) {
    opened = true;
    if (same_name(entry, name) && (best.empty() || std::string_view(entry) < best)) best = entry;
  });
  if (error != 0)  // a failed listing is never an empty one
    return opened ? Status{Status::kFailed, error, "readdir", dir_path}
                  : Status::from_errno(error, "opendir", dir_path);
  return {};
}

// The entry of `dir` that `name` stands for: the exact name, else the first
// name in byte order that equals it ignoring case; kAbsent with `name` as
// written when there is none.
Status resolve(const std::string& dir, std::string_view name, std::string& out) {
  out = join(dir, name);
  struct stat st;
  if (name == "." || name == ".." || dos::host().stat_path(out, st, false) == 0) return {};
  if (!names_absence(errno)) return errno_status("lstat", out);
  const char* dir_path = dir.empty() ? "." : dir.c_str();
  if (dos::host().stat_path(dir_path, st, true) != 0) return errno_status("stat", dir_path);
  static std::vector<Found> found;  // a few entries: one for each name looked up
  for (const Found& f : found)
    if (f.dir == dir && f.name == name && unchanged(f, st)) {
      if (f.best.empty()) return {Status::kAbsent, ENOENT, "lookup"};
      out = join(dir, f.best);
      return {};
    }
  std::string best;
  if (Status s = best_match(dir_path, name, best); !s.ok()) return s;
  if (found.size() == 16) found.erase(found.begin());
  found.push_back({dir, std::string(name), best, st.st_dev, st.st_ino, st.st_mtim});
  if (best.empty()) return {Status::kAbsent, ENOENT, "lookup"};
  out = join(dir, best);
  return {};
}

// The DOS path with its separators and drive taken as the host's, names as written.
std::string plain_path(std::string_view p, size_t start, bool absolute) {
  std::string host = absolute ? "/" : "";
  for (size_t i = start; i < p.size();) {
    size_t j = i;
    while (j < p.size() && !is_separator(p[j])) ++j;
    if (j > i) host = join(host, p.substr(i, j - i));
    i = j + 1;
  }
  return host;
}

}  // namespace

Status host_path(std::string_view p, std::string& host) {
  host.clear();
  if (p.empty()) return {Status::kAbsent, ENOENT, "lookup"};
  size_t i = 0;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) i = 2;
  bool absolute = i < p.size() && is_separator(p[i]);
  // Where every name exists as written, it is what the lookup would find.
  host = plain_path(p, i, absolute);
  struct stat st;
  if (!host.empty() && dos::host().stat_path(host, st, false) == 0) return {};
  std::string walked(absolute ? 1 : 0, '/');
  Status found;
  while (i < p.size()) {
    size_t j = i;
    while (j < p.size() && !is_separator(p[j])) ++j;
    if (j > i) {
      std::string_view name = p.substr(i, j - i);
      if (found.ok()) {
        std::string next;
        found = resolve(walked, name, next);
        walked = std::move(next);
        if (!found.ok() && found.kind != Status::kAbsent) return found;
      } else {
        walked = join(walked, name);  // below a missing name nothing can be found
      }
    }
    i = j + 1;
  }
  host = walked.empty() ? "." : walked;
  if (!found.ok()) found.path = host;  // the missing name and the rest as written
  return found;
}

std::string absolute(const std::string& host) {
  if (host.starts_with("/")) return host;
  std::string out = dos::host().current_dir();
  if (out.empty()) return host;
  return join(out, host.starts_with("./") ? host.substr(2) : host);
}

Status exists(std::string_view dos_path) {
  std::string host;
  if (Status s = host_path(dos_path, host); !s.ok()) return s;
  return dos::host().exists(host) == 0 ? Status{} : errno_status("access", host);
}

Status make_dir(std::string_view dos_path) {
  std::string host;
  Status s = host_path(dos_path, host);
  if (s.kind == Status::kFailed) return s;
  if (host.empty()) return {Status::kFailed, ENOENT, "mkdir"};
  if (dos::host().make_dir(host) == 0) return {};
  int error = errno;
  struct stat st;
  // Another run may have made it since it was looked for.
  if (error == EEXIST && dos::host().stat_path(host, st, true) == 0 && S_ISDIR(st.st_mode)) return {};
  return {Status::kFailed, error, "mkdir", host};
}

}  // namespace dos
