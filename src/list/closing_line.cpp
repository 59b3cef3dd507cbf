/*
 * Ends the listing in the user's language; both forms close with the number of groups, and the
 * name goes through listing::shown before it is printed.
 */
#include "list/closing_line.h"

#include <cstdint>

#include "listing/listing.h"

namespace list {

void print_closing_line(RunState& run) {
  const listing::Texts& t = run.texts();
  if (run.rows_listed == 0)
    run.console.putf("%s%s%s%zu\r\n", t.none, listing::shown(run.user_name).c_str(), t.none_groups, run.groups.size());
  else
    run.console.putf("\r\n%s%lu%s%zu\r\n", t.found, static_cast<unsigned long>(uint32_t(run.rows_listed)),
                     t.found_groups, run.groups.size());
}

}  // namespace list
