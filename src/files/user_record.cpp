#include "files/user_record.h"

#include "files/text_rules.h"

bool read_user_name(RunState& rs) {
  dos::BinaryFile in;
  if (!in.open(rs.fileINF)) return false;
  char name[INF_NAME_SIZE] = {};
  // A negative index names no record; one past the end reads nothing.
  if (rs.record_inf >= 0) in.read_at(int64_t(rs.record_inf) * INF_SIZE + INF_NAME_OFFSET, name, sizeof name);
  rs.NAME = c_text(std::string_view(name, sizeof name));
  return true;
}
