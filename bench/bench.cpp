// The benchmark of list: builds its inputs in a temporary directory, times
// list against a baseline side by side (A and B alternated, medians), and
// prints the figures as a table. Usage: bench [--against BASE] LIST FLOOR RSS
// WORKDIR [RUNS [PLOT.svg]]. RSS is the small program of rss.c, through which
// peak resident memory is measured. With --against, list is also timed
// against another build of it, BASE, on the same runs side by side.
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

#include "files/record.h"

extern char** environ;

namespace {

const int kRecord = int(files::kRecordSize);

struct Fields {
  char type, status;
  int32_t number, size, date;
  const char *route, *exped, *to, *title, *free;
};

void put_text(char* rec, files::Field f, const char* text) {
  std::memcpy(rec + files::offset_of(f), text, std::strlen(text));
}

void put_number(char* rec, files::Field f, int32_t v) {
  for (size_t i = 0; i < 4; ++i) rec[files::offset_of(f) + i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}

void write_record(std::FILE* f, const Fields& m) {
  char rec[kRecord] = {};
  rec[files::offset_of(files::kType)] = m.type;
  rec[offset_of(files::kStatus)] = m.status;
  put_number(rec, files::kNumber, m.number);
  put_number(rec, files::kSize, m.size);
  put_number(rec, files::kDate, m.date);
  put_text(rec, files::kBbs, "PI8BBS");
  put_text(rec, files::kRoute, m.route);
  put_text(rec, files::kExped, m.exped);
  put_text(rec, files::kTo, m.to);
  put_text(rec, files::kTitle, m.title);
  put_text(rec, files::kFree, m.free);
  std::fwrite(rec, 1, kRecord, f);
}

const char* const kGroups[12] = {"NEWS",  "SPORT", "WX",     "AMSAT", "DX",  "KEPS",
                                 "HUMOR", "TECH",  "FORSAL", "CLUB",  "QRP", "ARES"};

// A message directory of `total` records; the newest `today` of them are of
// `now`'s day, the others of earlier days. With `bulletins`, today's are all
// bulletins. With `per_day`, every day has that many, up to now; `header` is
// the header's last message number when it is not -1.
void make_dirmes(const std::string& path, int total, int today, std::time_t now, bool bulletins = false,
                 int per_day = 0, int header_number = -1) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  char header[kRecord] = {};
  put_number(header, files::kNumber, header_number < 0 ? total : header_number);
  std::fwrite(header, 1, kRecord, f);
  std::time_t old_end = now - 2 * 86400;
  // Today's records spread over today's local date, whatever the hour of the run.
  struct tm local;
  localtime_r(&now, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  const std::time_t midnight = mktime(&local);
  for (int i = 1; i < total; ++i) {
    bool is_today = i >= total - today;
    int k = i;
    Fields m{};
    m.number = i;
    m.size = 1000 + k % 5000;
    m.date = int32_t(per_day > 0 ? now - std::time_t(total - i) * 86400 / per_day
                     : is_today  ? midnight + 60 + std::time_t(i - (total - today)) * (80000 / std::max(today, 1))
                                 : old_end - (total - i) * 60);
    m.title = "A benchmark message with a title of some length";
    m.free = "";
    m.status = (k % 13 == 0) ? 'K' : 'N';
    if (k % 4 == 0 || (bulletins && is_today)) {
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

void setup_bbs(const std::string& dir, const char* more_config = "") {
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/system").c_str(), 0755);
  mkdir((dir + "/lists").c_str(), 0755);
  std::ofstream(dir + "/LIST.CFG") << "LISTDIR: lists\nSYSTEMDIR: system\n" << more_config;
  std::ofstream(dir + "/system/INF.SYS", std::ios::binary) << std::string(360, '\0');
}

struct Run {
  double seconds;
};

// Drops a file's pages from the page cache, so that the next read is cold.
void evict(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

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
  double ratio, low, high;  // the median, least and greatest of the rounds' ratios A/B
};

// A and B in interleaved rounds (A B, B A, A B, ...), so that neither always
// runs on a host just warmed or just disturbed by the other; with `cold`
// (and `cold_b` for B, else the same), that file's pages are dropped before
// each run. The ratio is taken per round.
Figure compare(const std::string& name, const std::vector<std::string>& a, const std::vector<std::string>& b,
               const std::string& dir, int runs, double goal, const std::string& cold = "",
               const std::string& b_dir = "", const std::string& cold_b = "") {
  const std::string& bd = b_dir.empty() ? dir : b_dir;
  const std::string& b_cold = cold_b.empty() ? cold : cold_b;
  std::vector<double> ta, tb, ratios;
  run(a, dir);  // warm the page cache
  run(b, bd);
  auto time_a = [&] {
    if (!cold.empty()) evict(cold);
    ta.push_back(run(a, dir).seconds);
  };
  auto time_b = [&] {
    if (!b_cold.empty()) evict(b_cold);
    tb.push_back(run(b, bd).seconds);
  };
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      time_a();
      time_b();
    } else {
      time_b();
      time_a();
    }
    ratios.push_back(ta.back() / tb.back());
  }
  auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  return {name, median(ta), median(tb), peak_rss(a, dir), goal, median(ratios), *low, *high};
}

// The instructions a run executes, as valgrind's callgrind counts them: exact and repeatable.
long long instructions(const std::vector<std::string>& argv, const std::string& dir) {
  std::string cmd = "cd '" + dir + "' && valgrind --tool=callgrind --callgrind-out-file=/dev/null";
  for (const std::string& a : argv) cmd += " '" + a + "'";
  cmd += " 2>&1 >/dev/null | sed -n 's/.*Collected : \\([0-9]*\\).*/\\1/p'";
  std::FILE* p = popen(cmd.c_str(), "r");
  long long n = -1;
  if (p != nullptr) {
    if (std::fscanf(p, "%lld", &n) != 1) n = -1;
    pclose(p);
  }
  return n;
}

// The median run time of argv alone, for the plot.
double median_time(const std::vector<std::string>& argv, const std::string& dir, int runs, const std::string& cold) {
  std::vector<double> t;
  run(argv, dir);
  for (int i = 0; i < runs; ++i) {
    if (!cold.empty()) evict(cold);
    t.push_back(run(argv, dir).seconds);
  }
  return median(t);
}

// The plot's data and an SVG of it, by gnuplot: run time against today's
// records and against the file's size, with the empty program and cat.
void plot(const std::string& list, const std::string& floor, const std::string& work, int runs, std::time_t now,
          const std::string& svg) {
  std::string data = work + "/plot";
  mkdir(data.c_str(), 0755);
  std::string bbs = work + "/plotbbs";
  setup_bbs(bbs);
  std::ofstream(bbs + "/lists/PA3XYZ") << "0\r\nNEWS\r\nWX\r\nDX\r\nTECH\r\nCLUB\r\n";
  const std::string file = bbs + "/system/DIRMES.SYS";
  std::vector<std::string> user = {list, "PA3XYZ-1", "x", "0", "0"}, cat = {"/bin/cat", "system/DIRMES.SYS"};
  double floor_ms = median_time({floor}, bbs, runs, "") * 1e3;
  {
    std::ofstream out(data + "/today.dat");
    for (int today = 0; today <= 10000; today += 1000) {
      make_dirmes(file, 100000, today, now);
      out << today << " " << median_time(user, bbs, runs, "") * 1e3 << " " << floor_ms << "\n";
    }
  }
  {
    std::ofstream out(data + "/size.dat");
    for (int size : {10000, 30000, 100000, 300000, 1000000}) {
      make_dirmes(file, size, 0, now);
      out << size << " " << median_time(user, bbs, runs, "") * 1e3 << " " << median_time(user, bbs, runs, file) * 1e3
          << " " << median_time(cat, bbs, runs, "") * 1e3 << " " << median_time(cat, bbs, runs, file) * 1e3 << " "
          << floor_ms << "\n";
    }
  }
  std::ofstream gp(data + "/plot.gp");
  gp << "set terminal svg size 960,400 dynamic font 'sans,11'\n"
     << "set output '" << svg << "'\n"
     << "set multiplot layout 1,2\n"
     << "set key top left box opaque\nset grid\nset ylabel 'run time (ms)'\nset style data linespoints\n"
     << "set title 'A run against the records of today (100,000 in all)'\nset xlabel 'records of today'\n"
     << "plot '" << data << "/today.dat' using 1:2 with linespoints title 'list', '' using 1:3 with lines lw 1 "
     << "title 'empty static program'\n"
     << "set title 'A full scan against the file (no record of today)'\nset xlabel 'records in DIRMES.SYS'\n"
     << "set logscale xy\nset xtics ('10k' 10000, '30k' 30000, '100k' 100000, '300k' 300000, '1M' 1000000)\n"
     << "plot '" << data << "/size.dat' using 1:2 with linespoints title 'list, cached', '' using 1:3 with "
     << "linespoints title 'list, cold', '' using 1:4 with lines lw 1 title 'cat, cached', '' using 1:5 with "
     << "lines lw 1 title 'cat, cold', '' using 1:6 with lines lw 1 title 'empty static program'\n"
     << "unset multiplot\n";
  gp.close();
  if (std::system(("gnuplot '" + data + "/plot.gp'").c_str()) != 0) std::fprintf(stderr, "gnuplot failed\n");
  else std::printf("plot written to %s\n", svg.c_str());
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

// The rows a run lists with these flags, from its closing line.
int rows_listed(const std::string& list, const std::string& dir, const std::string& flags = "0") {
  std::FILE* p = popen(("cd '" + dir + "' && '" + list + "' PA3XYZ-1 x " + flags + " 0 | tail -c 60").c_str(), "r");
  char tail[128] = {};
  if (p == nullptr) return -1;
  tail[std::fread(tail, 1, sizeof tail - 1, p)] = '\0';
  pclose(p);
  const char* count = std::strstr(tail, "berichten: ");
  return count != nullptr ? std::atoi(count + 11) : 0;
}

// The same runs of list and of another build of it, BASE, side by side: each
// ratio list/BASE per round, their median; peak RSS and instructions of both.
void against(const std::string& list, const std::string& base, const std::string& typical, const std::string& full,
             const std::string& many, const std::string& listed, const std::string& since, int runs) {
  auto as = [](const std::string& program, const char* flags) {
    return std::vector<std::string>{program, "PA3XYZ-1", "x", flags, "0"};
  };
  const std::string full_file = full + "/system/DIRMES.SYS";
  const std::vector<Figure> figures = {
      compare("typical", as(list, "0"), as(base, "0"), typical, runs, 1.1),
      compare("ReadALL", as(list, "256"), as(base, "256"), typical, runs, 1.1),
      compare("full scan", as(list, "0"), as(base, "0"), full, runs, 1.25),
      compare("cold scan", as(list, "0"), as(base, "0"), full, runs, 1.25, full_file),
      compare("100k groups", as(list, "0"), as(base, "0"), many, runs, 1.25),
      // The walk over three days since the last run, both files' pages dropped.
      compare("cold lastrun", as(list, "0"), as(base, "0"), since, std::max(9, runs / 3), 1.25,
              since + "/system/DIRMES.SYS"),
  };
  std::printf("\nagainst %s (ratio: list / that build, the median of the rounds' ratios)\n", base.c_str());
  std::printf("%-18s %12s %12s %8s %13s %6s %12s %12s\n", "figure", "list (ms)", "base (ms)", "ratio", "range", "goal",
              "list RSS", "base RSS");
  for (const Figure& f : figures) {
    const std::string dir = f.name == "typical" || f.name == "ReadALL" ? typical
                            : f.name == "100k groups"                  ? many
                            : f.name == "cold lastrun"                 ? since
                                                                       : full;
    std::printf("%-18s %12.3f %12.3f %8.2f %6.2f-%-6.2f %6.2f %8ld KiB %8ld KiB\n", f.name.c_str(), f.a * 1e3,
                f.b * 1e3, f.ratio, f.low, f.high, f.goal, f.rss,
                peak_rss(as(base, f.name == "ReadALL" ? "256" : "0"), dir));
  }
  std::printf("%-18s %62s %8ld KiB %8ld KiB\n", "groups listed", "", peak_rss(as(list, "0"), listed),
              peak_rss(as(base, "0"), listed));
  std::printf("instructions, list / base: typical %lld / %lld; ReadALL %lld / %lld; 100k groups %lld / %lld\n",
              instructions(as(list, "0"), typical), instructions(as(base, "0"), typical),
              instructions(as(list, "256"), typical), instructions(as(base, "256"), typical),
              instructions(as(list, "0"), many), instructions(as(base, "0"), many));
}

}  // namespace

int main(int argc, char** argv) {
  std::string base;
  if (argc > 2 && std::strcmp(argv[1], "--against") == 0) {
    base = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench [--against BASE] LIST FLOOR RSS WORKDIR [RUNS [PLOT.svg]]\n");
    return 2;
  }
  std::string list = argv[1], floor = argv[2], work = argv[4];
  rss_helper = argv[3];
  int runs = argc > 5 ? std::atoi(argv[5]) : 31;
  std::time_t now = std::time(nullptr);
  if (argc > 6) {
    plot(list, floor, work, std::max(3, runs / 4), now, argv[6]);
    return 0;
  }

  std::string typical = work + "/typical", full = work + "/full", many = work + "/many";
  setup_bbs(typical);
  setup_bbs(full);
  setup_bbs(many);
  make_dirmes(typical + "/system/DIRMES.SYS", 100000, 1000, now);
  make_dirmes(full + "/system/DIRMES.SYS", 1000000, 0, now);
  make_dirmes(many + "/system/DIRMES.SYS", 100000, 1000, now, /*bulletins=*/true);
  // The user's groups, with the number line the BBS has, so no rewrite happens.
  std::ofstream(typical + "/lists/PA3XYZ") << "100000\r\nNEWS\r\nWX\r\nDX\r\nTECH\r\nCLUB\r\n";
  std::ofstream(full + "/lists/PA3XYZ") << "1000000\r\nNEWS\r\nWX\r\nDX\r\nTECH\r\nCLUB\r\n";
  // 100,000 groups, none of them a route of the BBS; the listed user has NEWS
  // among them and an old number line, so the head names them all and the
  // file is written back.
  auto write_groups = [](const std::string& path, const char* number_line, const char* extra) {
    std::ofstream groups(path);
    groups << number_line << "\r\n" << extra;
    for (int i = 0; i < 100000; ++i) groups << "G" << 10000 + i % 90000 << (i >= 90000 ? "X" : "") << "\r\n";
  };
  write_groups(many + "/lists/PA3XYZ", "100000", "");
  std::string listed = work + "/listed";
  setup_bbs(listed);
  make_dirmes(listed + "/system/DIRMES.SYS", 100000, 1000, now, /*bulletins=*/true);
  write_groups(listed + "/lists/PA3XYZ", "1", "NEWS\r\n");

  // A user without LC groups: every bulletin of today is listed.
  std::string no_groups = work + "/nogroups";
  setup_bbs(no_groups);
  make_dirmes(no_groups + "/system/DIRMES.SYS", 100000, 1000, now);
  std::ofstream(no_groups + "/lists/PA3XYZ") << "100000\r\n";

  // SINCE: LASTRUN for a user last here three days ago, 1,000 messages a day.
  // The header's number is the user's number line, so no rewrite happens and
  // every run lists the same three days.
  std::string since = work + "/lastrun";
  setup_bbs(since, "SINCE: LASTRUN\n");
  make_dirmes(since + "/system/DIRMES.SYS", 100000, 0, now, false, 1000, 100000 - 3000);
  std::ofstream(since + "/lists/PA3XYZ") << "097000\r\nNEWS\r\nWX\r\nDX\r\nTECH\r\nCLUB\r\n";

  // A run since the last run that rewrites the user list file: 5 groups, the
  // number line behind the header's (written afresh before it is measured).
  std::string rewrite = work + "/rewrite";
  setup_bbs(rewrite, "SINCE: LASTRUN\n");
  make_dirmes(rewrite + "/system/DIRMES.SYS", 100000, 1000, now);

  // A list directory of 100,000 users, and a user new to it: the first run
  // looks the call up and creates its file, each time (the shell removes it).
  std::string crowd = work + "/crowd";
  setup_bbs(crowd);
  make_dirmes(crowd + "/system/DIRMES.SYS", 100000, 1000, now);
  for (int i = 0; i < 100000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/lists/PA%05d", crowd.c_str(), i);
    std::ofstream(name) << "100000\r\nNEWS\r\n";
  }
  const std::vector<std::string> new_user = {"/bin/sh", "-c", "rm -f lists/PB0NEW; exec \"$0\" PB0NEW-1 x 0 0", list};

  std::vector<std::string> user = {list, "PA3XYZ-1", "x", "0", "0"};
  std::vector<std::string> read_all = {list, "PA3XYZ-1", "x", "256", "0"};
  const std::string full_file = full + "/system/DIRMES.SYS";
  std::vector<Figure> figures = {
      compare("typical / floor", user, {floor}, typical, runs, 1.35),
      compare("ReadALL / floor", read_all, {floor}, typical, runs, 1.6),
      compare("full scan / cat", user, {"/bin/cat", "system/DIRMES.SYS"}, full, runs, 1.1),
      compare("cold scan / cat", user, {"/bin/cat", "system/DIRMES.SYS"}, full, std::max(9, runs / 3), 1.0, full_file),
      compare("groups / typical", user, user, many, runs, 10, "", typical),
      compare("lastrun / typical", user, user, since, runs, 3.5, "", typical),
      compare("cold lastrun/typ.", user, user, since, std::max(9, runs / 3), 3.5, since + "/system/DIRMES.SYS", typical,
              typical + "/system/DIRMES.SYS"),
      compare("100k users / few", new_user, new_user, crowd, runs, 1.2, "", typical),
  };

  std::printf("%-18s %12s %12s %8s %13s %6s %12s\n", "figure", "list (ms)", "base (ms)", "ratio", "range", "goal",
              "peak RSS");
  std::printf("%-18s %12s %12s %8s %13s %6s %9ld KiB\n", "floor itself", "", "", "", "", "", peak_rss({floor}, work));
  for (const Figure& f : figures)
    std::printf("%-18s %12.3f %12.3f %8.2f %6.2f-%-6.2f %6.2f %9ld KiB\n", f.name.c_str(), f.a * 1e3, f.b * 1e3,
                f.ratio, f.low, f.high, f.goal, f.rss);
  std::printf(
      "(ratio: the median of the rounds' ratios, each round list and its reference side by side, in\n"
      " turns; range: the least and the greatest of them)\n");
  std::printf("%-18s %12s %12s %8s %6s %9ld KiB\n", "groups listed", "", "", "", "", peak_rss(user, listed));
  std::printf(
      "(groups listed: the same user, NEWS among the groups, so the head names all 100,000 and the file is\n"
      " written back; peak RSS goal at most 2048 KiB in every case but those of 100,000 groups, whose\n"
      " bytes as read are kept for the rewrite: for them at most 4 x the user list file's size + 4 MiB)\n");
  std::printf(
      "instructions, typical run: %lld; without LC groups: %lld (%d rows; goal at most 300000); ReadALL: "
      "%lld (%d rows); empty static program: %lld\n",
      instructions(user, typical), instructions(user, no_groups), rows_listed(list, no_groups),
      instructions(read_all, typical), rows_listed(list, typical, "256"), instructions({floor}, typical));
  // Each from its file as written here: a rewrite moves the number line.
  std::ofstream(rewrite + "/lists/PA3XYZ") << "099000\r\nNEWS\r\nWX\r\nDX\r\nTECH\r\nCLUB\r\n";
  const long long rewrite_five = instructions(user, rewrite);
  write_groups(listed + "/lists/PA3XYZ", "1", "NEWS\r\n");
  std::printf("instructions of a rewrite: 5 groups since the last run (1,000 of today): %lld; groups listed: %lld\n",
              rewrite_five, instructions(user, listed));
  std::printf(
      "(100k users: a new user's first run, the file created, in a list directory of 100,000 users\n"
      " against one of a few; the same shell removes the file before each run)\n");
  std::printf(
      "(lastrun: SINCE: LASTRUN, the user last here three days ago, 1,000 messages a day: 3,000 records\n"
      " read against the typical run's 1,000; goal about their ratio)\n");
  if (!base.empty()) against(list, base, typical, full, many, listed, since, runs);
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
