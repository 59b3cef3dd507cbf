// INF.SYS name: any file and index give the bytes of the name field up to its
// NUL, at most 18, or an empty name where the field lies outside the file.
#include <cstring>

#include "files/user_record.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  if (size < 4) return 0;
  int32_t index;
  std::memcpy(&index, data, 4);
  std::string file = as_text(data + 4, size - 4);
  write_file("INF.SYS", data + 4, size - 4);

  std::string name;
  PROPERTY(files::read_user_name("INF.SYS", index, name).ok());

  std::string expected;
  int64_t at = int64_t(index) * 360 + 139;
  if (index >= 0 && at < int64_t(file.size())) {
    expected = file.substr(size_t(at), 18);
    expected = expected.substr(0, expected.find('\0'));
  }
  PROPERTY(name == expected);
  PROPERTY(name.size() <= 18);
  return 0;
}
