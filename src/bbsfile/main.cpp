// bbsfile: reads, checks and makes the host BBS's DIRMES.SYS and INF.SYS, for
// sysops, tests and demos. Output is UTF-8 for people; files are code page 437.

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bbsfile/commands.h"
#include "bbsfile/records.h"

namespace {

// Printed for --help, -h and help without a command. A command named here also needs its own text
// in run_command, which refuses a name that has none.
const char kHelp[] =
    "bbsfile shows, checks and makes the Quendel BBS's message directory\n"
    "DIRMES.SYS and user file INF.SYS, the files that list reads, and the\n"
    "users' LC groups in list's user list files.\n"
    "\n"
    "usage: bbsfile dump DIRMES.SYS [--tsv]\n"
    "       bbsfile users INF.SYS [--tsv]\n"
    "       bbsfile check DIRMES.SYS [--today YYYY-MM-DD]\n"
    "       bbsfile make DIR --messages M.tsv [--users U.tsv] [--last N] [--force]\n"
    "       bbsfile groups LISTDIR [CALL [--add GROUP... | --remove GROUP...]]\n"
    "       bbsfile help COMMAND    (or bbsfile COMMAND --help)\n"
    "       bbsfile --version\n"
    "\n"
    "Options may stand anywhere among the operands after the command; --\n"
    "ends them.\n"
    "Exit status: 0 done, 1 a file could not be read or written (or check\n"
    "found something), 2 a usage error.\n";

// The doubled backslash prints as \xNN; a single one would begin a hexadecimal escape of the
// string literal.
const char kDumpHelp[] =
    "usage: bbsfile dump DIRMES.SYS [--tsv]\n"
    "Lists every record of a message directory, index first; record 0 is the\n"
    "header record with the BBS's last message number. Texts are shown in UTF-8,\n"
    "control bytes as \\xNN; times in local time (TZ). With --tsv: tab-separated,\n"
    "every field, in the form that 'bbsfile make' reads. A short tail and text\n"
    "fields without a NUL are reported after the records. The file is read\n"
    "twice, once for the column widths, so memory does not grow with it.\n";

const char kUsersHelp[] =
    "usage: bbsfile users INF.SYS [--tsv]\n"
    "Lists the index and the name of every user record (360 bytes, the name in\n"
    "the 18 bytes at offset 139).\n";

const char kCheckHelp[] =
    "usage: bbsfile check DIRMES.SYS [--today YYYY-MM-DD]\n"
    "Tells what makes list show other messages than one expects. list walks\n"
    "back from the last record and stops after the first record older than\n"
    "today's run, so a record of today that stands before an older one is never\n"
    "listed. Reported, one line each: such records (index, number, date); a\n"
    "record at which a listing since the last run stops with messages still\n"
    "before it, with the number lines it stops and the messages they miss\n"
    "(\"record 3 (11) below record 2 (12): a user whose number line is 11\n"
    "misses message 12\"); a header number lower than the highest message\n"
    "number; records dated in the future (after the clock's now); a tail\n"
    "shorter than a record.\n"
    "Then a summary line. Exit status 0 when there is nothing to report, 1 when\n"
    "there is, 2 on a usage error.\n";

// The range given for --last is tested in run_command, while the rules for rows and replacing are
// kept by make and the makers.
const char kMakeHelp[] =
    "usage: bbsfile make DIR --messages M.tsv [--users U.tsv] [--last N] [--force]\n"
    "Writes DIR/DIRMES.SYS and DIR/INF.SYS from tab-separated files whose\n"
    "first row names the fields, each once.\n"
    "  messages: index type status number size date bbs route exped to bid title\n"
    "            free datecr datech mustfwd readyfwd (any subset, any order)\n"
    "  users:    index name\n"
    "A row of index 0 is the header record; else its message number is --last N\n"
    "(0 to 2147483647) or the highest message number. Times are seconds since\n"
    "1970, now, 'today 09:30', '-1d 18:00' (days from today), '-1y 10:00'\n"
    "(years), or 'YYYY-MM-DD HH:MM[:SS][+HHMM[SS]]' (local time unless the offset\n"
    "is given); times that do not exist are refused. Texts are UTF-8 that code\n"
    "page 437 can hold, up to their field's width; \\xNN writes a byte, \\\\ a\n"
    "\"\\\". Nothing is written when any row is bad; DIR is made when missing (one\n"
    "level); an existing DIRMES.SYS or INF.SYS is replaced only with --force, and\n"
    "keeps its mode (and, for root, its owner). Without --users an INF.SYS\n"
    "without records is written where there is none; one that is there is kept.\n"
    "Both files are looked up and written before either is put in place: should\n"
    "putting the second in place fail, the message says which one was.\n";

const char kGroupsHelp[] =
    "usage: bbsfile groups LISTDIR [CALL [--add GROUP... | --remove GROUP...]]\n"
    "Shows the LC groups in the user list file LISTDIR/CALL, one a line, or\n"
    "adds or removes the groups given and then shows them. CALL is taken as list\n"
    "takes its first argument: the text before the last '-' (an SSID, as in\n"
    "PA1ANN-1, is cut; all of it without one), upper-cased, 1 to 9 letters,\n"
    "digits or '-', starting with a letter or a digit. A group is one word of\n"
    "1 to 6 characters (a longer one is refused, not cut), kept upper case; one\n"
    "that is there already is not added twice; --add takes printable ASCII\n"
    "only. Groups are shown as dump shows texts (control bytes as \\xNN). The\n"
    "first line of the file, the BBS's last message number at the user's last\n"
    "run, is kept; --add creates a missing file with the number line 000000,\n"
    "while showing or --remove say that it is missing (exit 1) and create\n"
    "nothing. The file is replaced as list replaces it: only while it is still\n"
    "the file that was read, keeping its mode. A file whose first line holds no\n"
    "number is not a user list file and is left as it is.\n"
    "Without CALL: every user list file in LISTDIR, one line each, sorted by\n"
    "call: the call, the number line and the groups. Names that are no call,\n"
    "the run's temporaries and files whose first line holds no number are left\n"
    "out; a note on standard error counts the last.\n";

// The command's options and operands, as getopt_long takes them from anywhere
// on the command line.
struct Parsed {
  bool help = false, tsv = false, force = false, add = false, remove = false;
  // An empty optional means that the option was not given, which differs from an empty value:
  // --last "" is set and then refused as no number. Given twice, the later value stays.
  std::optional<std::string> messages, users, last, today;
  std::vector<std::string> operands;
};

// Returns 0 with p filled, or the status of a usage error, after which p may be partly filled. The
// table is built for the command, so --force is known to make but an unknown option to dump.
// getopt_long reorders argv as it goes, moving operands behind the options.
int parse(const std::string& command, int argc, char** argv, Parsed& p) {
  // Counting starts at 1 and stays far below the letters, so no value meets 'h', ':' or '?' in the
  // switch, and none is 0, which the error branch below takes to mean an unknown name.
  enum { kTsv = 1, kMessages, kUsers, kLast, kForce, kToday, kAdd, kRemove };
  std::vector<option> options = {{"help", no_argument, nullptr, 'h'}};
  if (command == "dump" || command == "users") options.push_back({"tsv", no_argument, nullptr, kTsv});
  if (command == "make") {
    options.push_back({"messages", required_argument, nullptr, kMessages});
    options.push_back({"users", required_argument, nullptr, kUsers});
    options.push_back({"last", required_argument, nullptr, kLast});
    options.push_back({"force", no_argument, nullptr, kForce});
  }
  if (command == "check") options.push_back({"today", required_argument, nullptr, kToday});
  // Neither takes a value of its own: the groups are ordinary operands. So LISTDIR CALL --add A B
  // and --add LISTDIR CALL A B both leave the operands LISTDIR CALL A B.
  if (command == "groups") {
    options.push_back({"add", no_argument, nullptr, kAdd});
    options.push_back({"remove", no_argument, nullptr, kRemove});
  }
  // getopt_long finds the end of the table by this all-zero entry.
  options.push_back({nullptr, 0, nullptr, 0});
  const std::string who = "bbsfile " + command;
  // Keeps getopt_long from printing messages itself; usage_error reports them instead.
  opterr = 0;
  optind = 1;
  // The leading ':' makes a missing value come back as ':' rather than '?', which gives it a
  // message of its own.
  for (int c; (c = getopt_long(argc, argv, ":h", options.data(), nullptr)) != -1;) {
    switch (c) {
      case 'h': p.help = true; break;
      case kTsv: p.tsv = true; break;
      case kForce: p.force = true; break;
      case kMessages: p.messages = optarg; break;
      case kUsers: p.users = optarg; break;
      case kLast: p.last = optarg; break;
      case kToday: p.today = optarg; break;
      case kAdd: p.add = true; break;
      case kRemove: p.remove = true; break;
      case ':': return usage_error(who, "option '" + std::string(argv[optind - 1]) + "' needs a value");
      default: {
        // A long option is named as it was given; a short one by its letter.
        std::string given = argv[optind - 1];
        if (given.starts_with("--")) {
          size_t eq = given.find('=');
          // For a known flag given a value getopt_long leaves the option's number in optopt, for
          // an unknown name 0. So dump --tsv=yes is told that --tsv takes no value, and dump
          // --foo=yes that the option is unknown.
          if (eq != std::string::npos && optopt != 0)
            return usage_error(who, "option '" + given.substr(0, eq) + "' takes no value (given '" + given + "')");
          return usage_error(who, "unknown option '" + given + "'");
        }
        return usage_error(who, "unknown option '-" + std::string(1, char(optopt)) + "'");
      }
    }
  }
  // The options now stand in front of optind, as does a "--" that ended them, so the rest are the
  // operands in the order given.
  p.operands.assign(argv + optind, argv + argc);
  return 0;
}

// The one operand a command takes.
int one_operand(const std::string& command, const Parsed& p, const char* what) {
  // Callers may index operands[0] only after this has returned 0.
  if (p.operands.empty()) return usage_error("bbsfile " + command, std::string("missing ") + what);
  if (p.operands.size() > 1) return usage_error("bbsfile " + command, "extra operand '" + p.operands[1] + "'");
  return 0;
}

// argv[0] must be the program's name and the command's own arguments start at argv[1], since parse
// begins there. The result is the exit status.
int run_command(const std::string& command, int argc, char** argv) {
  // This chain is also the list of known commands: nullptr means no such command, and it is tested
  // before any option is read. Past that test the name is one of five, which lets make go untested
  // at the end.
  const char* help = command == "dump"    ? kDumpHelp
                     : command == "users" ? kUsersHelp
                     : command == "check" ? kCheckHelp
                     : command == "make"  ? kMakeHelp
                     : command == "groups" ? kGroupsHelp
                                          : nullptr;
  if (help == nullptr) return usage_error("bbsfile", "unknown command '" + command + "'");
  Parsed p;
  if (int status = parse(command, argc, argv, p)) return status;
  // Help comes before the operand checks, so bbsfile dump --help needs no file. A bad option
  // beside it still wins, as parse has returned an error by then.
  if (p.help) return std::fputs(help, stdout), finish_output();
  if (command == "dump" || command == "users" || command == "check") {
    if (int status = one_operand(command, p, "file")) return status;
    if (command == "check") return check(p.operands[0], p.today);
    return command == "dump" ? dump(p.operands[0], p.tsv) : users(p.operands[0], p.tsv);
  }
  if (command == "groups") {
    const std::string who = "bbsfile groups";
    if (p.operands.empty()) return usage_error(who, "missing list directory");
    if (p.add && p.remove) return usage_error(who, "--add and --remove do not go together");
    // One operand lists the whole directory, unless a flag shows that a call was meant.
    if (p.operands.size() < 2) return p.add || p.remove ? usage_error(who, "missing call") : all_groups(p.operands[0]);
    // At least two operands are certain here, so begin() + 2 is in range; with exactly two, words
    // is empty.
    const std::vector<std::string> words(p.operands.begin() + 2, p.operands.end());
    if ((p.add || p.remove) && words.empty()) return usage_error(who, "no group to add or remove");
    if (!p.add && !p.remove && !words.empty()) return usage_error(who, "extra operand '" + words[0] + "'");
    return groups(p.operands[0], p.operands[1], p.add ? Change::kAdd : p.remove ? Change::kRemove : Change::kNone,
                  words);
  }
  if (int status = one_operand(command, p, "directory")) return status;
  if (!p.messages) return usage_error("bbsfile make", "missing --messages");
  std::optional<int32_t> last;
  if (p.last) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an older error would otherwise refuse
    // a good number.
    errno = 0;
    long long v = std::strtoll(p.last->c_str(), &end, 10);
    // An empty text needs its own test: strtoll gives 0 with end at the terminator, as if 0 had
    // been typed. "12x" stops at the x, 2147483648 exceeds INT32_MAX, and 99999999999999999999
    // sets errno.
    if (p.last->empty() || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX)
      return usage_error("bbsfile make", "--last " + *p.last + " is no number from 0 to 2147483647");
    last = int32_t(v);
  }
  return make(p.operands[0], *p.messages, p.users, last, p.force);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("bbsfile", "missing command");
  std::string first = argv[1];
  if (first == "--help" || first == "-h") return std::fputs(kHelp, stdout), finish_output();
  if (first == "--version") return std::printf("bbsfile (quendel-list) %s\n", LIST_VERSION), finish_output();
  if (first.starts_with("-")) return usage_error("bbsfile", "unknown option '" + first + "'");
  // help dump is run as dump --help, so both print the same text and an unknown command gets the
  // same message.
  if (first == "help") {
    if (argc < 3) return std::fputs(kHelp, stdout), finish_output();
    std::string command = argv[2];
    // An array, because getopt_long takes char* and a string literal does not convert to it.
    char help_flag[] = "--help";
    char* args[] = {argv[0], help_flag, nullptr};
    return run_command(command, 2, args);
  }
  // The command's own arguments, with the program's name in front for getopt.
  argv[1] = argv[0];
  // bbsfile dump F --tsv has argc 4; run_command gets 3, with the program's name, F and --tsv. The
  // command's name survives in first, copied before argv[1] was overwritten.
  return run_command(first, argc - 1, argv + 1);
}
