#include "front/settings.h"

#include <unistd.h>

#include <cstring>

#include "dos/host_calls.h"
#include "dos/status.h"
#include "files/text_rules.h"

namespace front {

bool parse_seconds(std::string_view text, int& seconds) {
  return files::parse_number(text, 1, TimeLimit::kLongest, seconds);
}

namespace {

// The blanks a shell splits a plain assignment at (a line end is no part of a line here).
bool is_shell_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && is_shell_blank(s.front())) s.remove_prefix(1);
  return s;
}

// The value of `name` on one line, when the line assigns it.
bool line_value(std::string_view line, std::string_view name, std::string& value) {
  line = skip_blanks(line);
  if (line.starts_with("export") && line.size() > 6 && is_shell_blank(line[6])) line = skip_blanks(line.substr(6));
  if (!line.starts_with(name) || line.size() == name.size() || line[name.size()] != '=') return false;
  line.remove_prefix(name.size() + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view taken, after;
  if (!line.empty() && (line.front() == '"' || line.front() == '\'')) {
    size_t close = line.find(line.front(), 1);
    if (close == std::string_view::npos) return false;  // no closing quote: no part of the line is taken
    taken = line.substr(1, close - 1);
    after = line.substr(close + 1);
  } else {
    size_t blank = 0;
    while (blank < line.size() && !is_shell_blank(line[blank])) ++blank;
    taken = line.substr(0, blank);
    after = line.substr(blank);
    if (taken.find_first_of("\"'") != std::string_view::npos) return false;
  }
  // Only blanks and a comment may follow the value, as start-list reads the line.
  after = skip_blanks(after);
  if (!after.empty() && after.front() != '#') return false;
  value = taken;
  return true;
}

// The settings file's text; kAbsent when there is none. It is small: more
// than 64 KiB of it is not read.
dos::Status read_settings(const std::string& path, std::string& text) {
  int fd = -1;
  struct stat st;
  if (dos::Status s = dos::open_regular(path, fd, st); !s.ok()) return s;
  char buf[4096];
  dos::Status s;
  while (text.size() < 65536) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) s = {dos::Status::kReadFailed, errno};
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  close(fd);
  return s;
}

// Why a setting was not taken; `where` names the file it came from.
std::string no_seconds(const SecondsSetting& setting, const char* name, const std::string& value,
                       const std::string& where) {
  return std::string(name) + " '" + value + "'" + where + " is no number of seconds from 1 to " +
         std::to_string(TimeLimit::kLongest) + ": the limit is " + std::to_string(setting.fallback) + " seconds.";
}

}  // namespace

bool setting_value(std::string_view text, std::string_view name, std::string& value) {
  bool found = false;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    found |= line_value(line, name, value);
  }
  return found;
}

std::string settings_text(const std::string& settings_path, std::string& refused) {
  std::string text;
  dos::Status s = read_settings(settings_path, text);
  if (s.ok() || s.kind == dos::Status::kAbsent) return text;
  const char* why = s.kind == dos::Status::kNotRegular ? "not a regular file" : std::strerror(s.error);
  refused = "Couldn't read '" + settings_path + "' (" + why + "): every setting has its default.";
  return {};
}

TimeLimit time_limit(const SecondsSetting& setting, const char* from_environment, std::string_view text,
                     const std::string& settings_path) {
  TimeLimit limit;
  limit.seconds = setting.fallback;
  if (from_environment != nullptr && *from_environment != '\0') {
    if (!parse_seconds(from_environment, limit.seconds)) {
      limit.seconds = setting.fallback;
      limit.refused = no_seconds(setting, setting.variable, from_environment, "");
    }
    return limit;
  }
  // An empty value is no setting, as the script that read this file before took it.
  std::string value;
  if (setting_value(text, setting.name, value) && !value.empty() && !parse_seconds(value, limit.seconds)) {
    limit.seconds = setting.fallback;
    limit.refused = no_seconds(setting, setting.name, value, " in '" + settings_path + "'");
  }
  return limit;
}

bool trusted_callers(std::string_view text, const std::string& settings_path, std::string& refused) {
  std::string value;
  if (!setting_value(text, "TCP_TRUSTED", value) || value.empty() || value == "no") return false;
  if (value == "yes") return true;
  refused = "TCP_TRUSTED '" + value + "' in '" + settings_path +
            "' is neither yes nor no: a typed call changes no user list file.";
  return false;
}

std::string installed_settings(std::string_view program, std::string_view libexec, std::string_view sysconf) {
  const std::string package = "/etc/default/quendel-list";
  const std::string_view own = "/quendel-list", settings = "/default/quendel-list";
  size_t slash = program.rfind('/');
  if (slash == std::string_view::npos) return package;
  std::string_view folder = program.substr(0, slash);
  if (!folder.ends_with(own)) return package;
  folder.remove_suffix(own.size());
  std::string_view prefix;
  if (libexec.starts_with('/')) {
    if (folder != libexec) return package;
  } else {
    if (!folder.ends_with(libexec) || folder.size() == libexec.size() ||
        folder[folder.size() - libexec.size() - 1] != '/')
      return package;
    prefix = folder.substr(0, folder.size() - libexec.size() - 1);
  }
  std::string path;
  if (sysconf.starts_with('/')) {
    path = sysconf;
  } else {
    if (libexec.starts_with('/')) return package;  // no prefix to put a relative folder below
    // As GNUInstallDirs puts the configuration for a prefix (packaging/installed-paths.cmake).
    bool below_usr = prefix.empty() || prefix == "/usr";
    if (!below_usr && !prefix.starts_with("/opt/")) path = prefix;
    path += '/';
    path += sysconf;
    if (prefix.starts_with("/opt/")) path += prefix;
  }
  path += settings;
  return path;
}

}  // namespace front
