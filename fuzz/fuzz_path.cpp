// DOS path mapping: any path maps without failing, and the user list file of
// any accepted call is one name inside the list directory, never a way out.
#include "dos/paths.h"
#include "files/text_rules.h"
#include "files/user_list.h"
#include "fuzz_support.h"
#include "list/config.h"

namespace {

// Whole-text comparison with a NUL-ended text in which a-z equal A-Z.
bool same_text(std::string_view a, const char* b) {
  for (char c : a) {
    if (c != *b && (*b == '\0' || files::upper(c) != files::upper(*b))) return false;
    ++b;
  }
  return *b == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  // The input is a list directory and a first argument, split at the first LF.
  std::string input = as_text(data, size);
  size_t lf = input.find('\n');
  std::string dir = std::string(files::c_text(input.substr(0, lf)));
  std::string first = lf == std::string::npos ? "" : std::string(files::c_text(input.substr(lf + 1)));

  std::string host;
  (void)dos::host_path(input.substr(0, input.find('\0')), host);

  std::string call;
  if (!files::parse_call(first, call) || dir.empty()) return 0;  // an empty list directory ends the run
  // The directory as the run checks and makes it, and the file it writes there.
  std::string base, file;
  (void)dos::host_path(dir, base);
  (void)dos::host_path(files::user_list_path(dir, call), file);
  for (std::string* p : {&base, &file}) {  // "." and "./X" name what "" and "X" name
    if (*p == ".") p->clear();
    if (p->starts_with("./")) p->erase(0, 2);
  }
  std::string prefix = base.empty() || base.back() == '/' ? base : base + "/";
  PROPERTY(file.compare(0, prefix.size(), prefix) == 0);
  std::string name = file.substr(prefix.size());
  PROPERTY(name.find('/') == std::string::npos && name != "." && name != "..");
  PROPERTY(same_text(name, call.c_str()));
  return 0;
}
