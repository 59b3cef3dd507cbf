/* Runs a program and writes its peak resident memory in KiB to a file:
   rss OUTFILE PROGRAM [ARGS...]. A child's peak counts the memory of the
   process it was forked from, so this small program forks it. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return 1;
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 1;
  fprintf(out, "%ld\n", usage.ru_maxrss);
  return fclose(out) != 0;
}
