#include "files/user_record.h"

#include "dos/file_io.h"
#include "files/text_rules.h"

namespace files {

dos::Status read_user_name(std::string_view inf_path, int32_t user_index, std::string& name) {
  name.clear();
  dos::BinaryFile in;
  dos::Status s = in.open(inf_path);
  if (!s.ok()) return s;
  char field[kUserNameWidth] = {};
  // A negative index names no record; one past the end reads nothing.
  if (user_index >= 0 && in.read_at(int64_t(user_index) * kUserRecordSize + kUserNameOffset, field, sizeof field) < 0)
    return in.read_failed();
  name = c_text(std::string_view(field, sizeof field));
  return {};
}

}  // namespace files
