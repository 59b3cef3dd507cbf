// Which of today's messages concern the user, and the table they are listed in.
#pragma once

#include <string>

#include "run/run_state.h"

/// Cuts the route of `rec` at a full stop in its first 8 bytes.
void cut_route(mess_RECORD& rec);

/// True when the record in rs.rec (route already cut) is to be listed.
bool is_listed(const RunState& rs);

/// The list head: the LC line, the top rule, the header line, the middle rule.
std::string list_head(const RunState& rs);

/// One row of the table. Its longest form: 10+1+4+1+10+1+7+1+41+1+7+1+6+1+33+2 = 127 bytes.
struct TableRow {
  char text[128];
  size_t size = 0;
};

/// The table's row for rs.rec, ending with its line break.
TableRow table_row(const RunState& rs);

/// Lists the record in rs.rec when it concerns the user, with the list head
/// before the first row of the run, and counts it in found_REC.
void show_MESS(RunState& rs);
