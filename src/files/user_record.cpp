#include "files/user_record.h"

#include <cerrno>

#include "files/text_rules.h"

dos::Status read_user_name(std::string_view fileINF, int32_t record_inf, std::string& NAME) {
  NAME.clear();
  dos::BinaryFile in;
  dos::Status s = in.open(fileINF);
  if (!s.ok()) return s;
  char name[INF_NAME_SIZE] = {};
  // A negative index names no record; one past the end reads nothing.
  if (record_inf >= 0 && in.read_at(int64_t(record_inf) * INF_SIZE + INF_NAME_OFFSET, name, sizeof name) < 0)
    return {dos::Status::kReadFailed, errno};
  NAME = c_text(std::string_view(name, sizeof name));
  return {};
}
