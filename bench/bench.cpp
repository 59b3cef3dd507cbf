// The benchmark of list: builds its inputs in a temporary directory, times
// list against a baseline side by side (A and B alternated, medians), and
// prints the figures as a table. Usage: bench LIST FLOOR RSS WORKDIR [RUNS]
// RSS is the small program of rss.c, through which peak resident memory is
// measured.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const int kRecord = 194;

struct Fields {
  char type, status;
  int32_t number, size, date;
  const char *route, *exped, *to, *title, *free;
};

void put_text(char* rec, int offset, const char* text) { std::memcpy(rec + offset, text, std::strlen(text)); }

void put_number(char* rec, int offset, int32_t v) {
  for (int i = 0; i < 4; ++i) rec[offset + i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}

void write_record(std::FILE* f, const Fields& m) {
  char rec[kRecord] = {};
  rec[0] = m.type;
  rec[1] = m.status;
  put_number(rec, 2, m.number);
  put_number(rec, 6, m.size);
  put_number(rec, 10, m.date);
  put_text(rec, 14, "PI8BBS");
  put_text(rec, 21, m.route);
  put_text(rec, 62, m.exped);
  put_text(rec, 69, m.to);
  put_text(rec, 89, m.title);
  put_text(rec, 150, m.free);
  std::fwrite(rec, 1, kRecord, f);
}

const char* const kGroups[12] = {"NEWS", "SPORT", "WX", "AMSAT", "DX", "KEPS",
                                 "HUMOR", "TECH", "FORSAL", "CLUB", "QRP", "ARES"};

// A message directory of `total` records; the newest `today` of them are of
// `now`'s day, the others of earlier days.
void make_dirmes(const std::string& path, int total, int today, std::time_t now) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  char header[kRecord] = {};
  put_number(header, 2, total);
  std::fwrite(header, 1, kRecord, f);
  std::time_t old_end = now - 2 * 86400;
  for (int i = 1; i < total; ++i) {
    bool is_today = i >= total - today;
    int k = i;
    Fields m{};
    m.number = i;
    m.size = 1000 + k % 5000;
    m.date = int32_t(is_today ? now - (total - i) : old_end - (total - i) * 60);
    m.title = "A benchmark message with a title of some length";
    m.free = "";
    m.status = (k % 13 == 0) ? 'K' : 'N';
    if (k % 4 == 0) {
      m.type = 'B';
      m.route = kGroups[(k / 4) % 12];
      m.exped = "PA0AAA";
      m.to = "ALL";
      if (k % 7 == 0) m.free = "7P";
    } else {
      m.type = 'P';
      m.route = "";
      m.exped = (k % 50 == 1) ? "PA3XYZ" : "PD2ABC";
      m.to = (k % 50 == 3) ? "PA3XYZ" : "PE1DEF";
    }
    write_record(f, m);
  }
  std::fclose(f);
}

struct Run {
  double seconds;
};

// Runs argv in `dir` with standard output to /dev/null.
Run run(const std::vector<std::string>& argv, const std::string& dir) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &b);
  posix_spawn_file_actions_destroy(&actions);
  return {double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9};
}

std::string rss_helper;

// The peak resident memory of argv in KiB, measured through the small helper.
long peak_rss(const std::vector<std::string>& argv, const std::string& dir) {
  std::string out = dir + "/rss.out";
  std::vector<std::string> through = {rss_helper, out};
  through.insert(through.end(), argv.begin(), argv.end());
  run(through, dir);
  long kib = -1;
  std::ifstream(out) >> kib;
  return kib;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figure {
  std::string name;
  double a, b;  // medians in seconds
  long rss;     // the largest peak resident memory of A, KiB
  double goal;
};

Figure compare(const std::string& name, const std::vector<std::string>& a, const std::vector<std::string>& b,
               const std::string& dir, int runs, double goal) {
  std::vector<double> ta, tb;
  run(a, dir);  // warm the page cache
  run(b, dir);
  for (int i = 0; i < runs; ++i) {
    ta.push_back(run(a, dir).seconds);
    tb.push_back(run(b, dir).seconds);
  }
  return {name, median(ta), median(tb), peak_rss(a, dir), goal};
}

// The bytes that the program read from `file`, from an strace log of its reads.
long long bytes_read(const std::vector<std::string>& argv, const std::string& dir, const std::string& file) {
  std::string log = dir + "/strace.log";
  std::string cmd = "cd '" + dir + "' && strace -o '" + log + "' -e trace=openat,open,close,read,pread64,readv,preadv";
  for (const std::string& a : argv) cmd += " '" + a + "'";
  cmd += " > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream in(log);
  std::string line;
  std::vector<int> fds;
  long long total = 0;
  while (std::getline(in, line)) {
    size_t eq = line.rfind("= ");
    if (eq == std::string::npos) continue;
    long long result = std::atoll(line.c_str() + eq + 2);
    if ((line.starts_with("openat(") || line.starts_with("open(")) && line.find(file) != std::string::npos) {
      if (result >= 0) fds.push_back(int(result));
      continue;
    }
    size_t paren = line.find('(');
    if (paren == std::string::npos) continue;
    std::string call = line.substr(0, paren);
    int fd = std::atoi(line.c_str() + paren + 1);
    bool ours = std::find(fds.begin(), fds.end(), fd) != fds.end();
    if (call == "close") fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
    if ((call == "read" || call == "pread64" || call == "readv" || call == "preadv") && ours && result > 0)
      total += result;
  }
  return total;
}

void setup_bbs(const std::string& dir) {
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/system").c_str(), 0755);
  mkdir((dir + "/lists").c_str(), 0755);
  std::ofstream(dir + "/LIST.CFG") << "LISTDIR: lists\nSYSTEMDIR: system\n";
  std::ofstream(dir + "/system/INF.SYS", std::ios::binary) << std::string(360, '\0');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench LIST FLOOR RSS WORKDIR [RUNS]\n");
    return 2;
  }
  std::string list = argv[1], floor = argv[2], work = argv[4];
  rss_helper = argv[3];
  int runs = argc > 5 ? std::atoi(argv[5]) : 31;
  std::time_t now = std::time(nullptr);

  std::string typical = work + "/typical", full = work + "/full";
  setup_bbs(typical);
  setup_bbs(full);
  make_dirmes(typical + "/system/DIRMES.SYS", 100000, 1000, now);
  make_dirmes(full + "/system/DIRMES.SYS", 1000000, 0, now);
  // The user's groups, with the number line the BBS has, so no rewrite happens.
  std::ofstream(typical + "/lists/PA3XYZ") << "100000\r\nNEWS\r\nWX\r\nDX\r\nTECH\r\nCLUB\r\n";
  std::ofstream(full + "/lists/PA3XYZ") << "1000000\r\nNEWS\r\nWX\r\nDX\r\nTECH\r\nCLUB\r\n";

  std::vector<std::string> user = {list, "PA3XYZ-1", "x", "0", "0"};
  std::vector<std::string> read_all = {list, "PA3XYZ-1", "x", "256", "0"};
  std::vector<Figure> figures = {
      compare("typical / floor", user, {floor}, typical, runs, 1.5),
      compare("ReadALL / floor", read_all, {floor}, typical, runs, 2.5),
      compare("full scan / cat", user, {"/bin/cat", "system/DIRMES.SYS"}, full, runs, 1.5),
  };

  std::printf("%-18s %12s %12s %8s %6s %12s\n", "figure", "list (ms)", "base (ms)", "ratio", "goal", "peak RSS");
  std::printf("%-18s %12s %12s %8s %6s %9ld KiB\n", "floor itself", "", "", "", "", peak_rss({floor}, work));
  for (const Figure& f : figures)
    std::printf("%-18s %12.3f %12.3f %8.2f %6.1f %9ld KiB\n", f.name.c_str(), f.a * 1e3, f.b * 1e3, f.a / f.b, f.goal,
                f.rss);
  long long read = bytes_read(user, typical, "DIRMES.SYS");
  long long examined = (1000 + 1 + 1) * 194LL;  // today's run, the record older than it, the header
  std::printf("bytes read from DIRMES.SYS, typical: %lld; examined records %lld; goal at most %lld plus one block\n",
              read, examined, examined);
  std::FILE* rows = popen(("cd '" + typical + "' && '" + list + "' PA3XYZ-1 x 0 0 | tail -c 60").c_str(), "r");
  char tail[128] = {};
  if (rows != nullptr) {
    size_t n = std::fread(tail, 1, sizeof tail - 1, rows);
    tail[n] = '\0';
    pclose(rows);
  }
  std::printf("typical run's closing line: %s\n", std::strchr(tail, 'G') ? std::strchr(tail, 'G') : tail);
  return 0;
}
