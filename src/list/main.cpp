// list: today's messages of the host BBS that concern one user.
// Started by the host BBS as: list CALL-SUFFIX ANY FLAGS USER-INDEX

#include <csignal>

#include "dos/host.h"
#include "list/list_run.h"

int main(int argc, char** argv) {
  // A terminal that went away or hung up, or a file-size limit on the output
  // or the rewrite, is a failed write that the run answers, not its end.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  return list::list_run(dos::real_host(), 1, argc, argv);
}
