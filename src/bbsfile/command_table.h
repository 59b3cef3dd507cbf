// bbsfile's commands, one row each: the one place that names a command, its
// operands, its help, its options and the code it runs. Parsing, --help,
// dispatch and the unknown-command error all read this table, and a test
// holds it to the man page and the README.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbsfile/commands.h"
#include "bbsfile/records.h"
#include "files/text_rules.h"

namespace bbsfile {

/// A long option of a command: its name without "--", and whether it takes a value.
struct CommandOption {
  const char* name;
  // False also for "add" and "remove", although their usage shows GROUP after them: the groups are
  // operands, so one flag can be followed by several of them.
  bool takes_value;
};

/// A command line as the command's options and operands were taken from it.
struct Arguments {
  bool help = false;
  // A flag and an option given an empty value both hold "" here, so whether an option was given is
  // told by its key and not by its text.
  std::map<std::string, std::string> given;  // each option given, by name: its last value ("" for a flag)
  // Must hold a key for each change option in `given`: run_groups reads it with at(), which throws
  // std::out_of_range for a missing one. As the first place is kept, a repeated option is judged
  // by its earliest position.
  std::map<std::string, size_t> placed;      // each option given, by name: how many operands stood before it first
  // In the order of the command line: the run functions pick them by index, and those of groups
  // that come after an option stand here too.
  std::vector<std::string> operands;

  // Looks for the key only, so a flag stored with the value "" counts as given. The name must be
  // spelled as in the command's option row; a misspelled one compiles and simply reads as not
  // given.
  bool has(const std::string& name) const { return given.contains(name); }
  // Returns a copy, and keeps "not given" (nullopt) apart from "given as empty" (an optional
  // holding ""). run_make depends on this: without --last it goes on, while an empty --last is
  // refused.
  std::optional<std::string> value(const std::string& name) const {
    auto it = given.find(name);
    return it == given.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

/// One command of bbsfile.
struct Command {
  const char* name;
  const char* usage;  // what follows "bbsfile NAME" on its usage line
  const char* help;   // what follows the usage line in its --help
  // Names without dashes, the same strings that the command's run function passes to has() and
  // value(); rename an option in both places.
  std::vector<CommandOption> options;
  // Takes the parsed arguments and returns the command's status. The run functions check operand
  // counts themselves, so they can be called with any number of operands.
  int (*run)(const Arguments&);
};

namespace command_glue {

// The one operand a command takes.
inline int one_operand(const char* command, const Arguments& a, const char* what) {
  const std::string who = std::string("bbsfile ") + command;
  // Both counts are refused here, so that a caller may read operands[0] once this function has
  // returned 0.
  if (a.operands.empty()) return usage_error(who, std::string("missing ") + what);
  if (a.operands.size() > 1) return usage_error(who, "extra operand '" + a.operands[1] + "'");
  // Zero means "go on": callers return any other status at once, without running the command.
  return 0;
}

// The operand check has to come first, since operands[0] does not exist on an empty list.
inline int run_dump(const Arguments& a) {
  if (int status = one_operand("dump", a, "file")) return status;
  return dump(a.operands[0], a.has("tsv"));
}

inline int run_users(const Arguments& a) {
  if (int status = one_operand("users", a, "file")) return status;
  return users(a.operands[0], a.has("tsv"));
}

inline int run_check(const Arguments& a) {
  if (int status = one_operand("check", a, "file")) return status;
  // Read as list reads MAXDAYS: a number from 1 to 366 in ASCII digits, no sign.
  int max_days = 7;
  // Without the option `days` is empty, the parse is skipped by the && and max_days keeps its 7.
  // With "--max-days 30" parse_number puts 30 into max_days; with "400", above the upper bound,
  // the usage error is returned and check is not called.
  if (const std::optional<std::string> days = a.value("max-days");
      days && !files::parse_number(*days, 1, 366, max_days))
    return usage_error("bbsfile check", "--max-days " + *days + " is no number from 1 to 366");
  // The --today text is handed on unread: check turns it into a day itself and answers a bad date
  // with its own usage error.
  return check(a.operands[0], a.value("today"), max_days);
}

// All option checks come before the call of make, so a bad command line ends here without any file
// being touched.
inline int run_make(const Arguments& a) {
  if (int status = one_operand("make", a, "directory")) return status;
  const std::optional<std::string> messages = a.value("messages"), last_text = a.value("last");
  if (!messages) return usage_error("bbsfile make", "missing --messages");
  // Stays empty without --last, which is different from 0: a given 0 is a message number to be
  // used, while an empty one leaves the choice to the messages table.
  std::optional<int32_t> last;
  if (last_text) {
    char* end = nullptr;
    // strtoll sets errno when the number is out of range but does not clear it on success, so an
    // error left by an earlier call would make a good number look bad.
    errno = 0;
    // Read into a long long, wider than the int32_t wanted, so that 2147483648 arrives unchanged
    // and fails the range test instead of wrapping to a negative number.
    long long v = std::strtoll(last_text->c_str(), &end, 10);
    // Each test catches a different case: strtoll gives 0 for an empty text with `end` at its NUL,
    // so only empty() refuses it; "12x" leaves `end` at the x; a number too long for a long long
    // sets errno; -1 fails v < 0.
    if (last_text->empty() || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX)
      return usage_error("bbsfile make", "--last " + *last_text + " is no number from 0 to 2147483647");
    // The range test above has passed, so the cast loses nothing.
    last = int32_t(v);
  }
  return make(a.operands[0], *messages, a.value("users"), last, a.has("force"));
}

// Three forms share this command: LISTDIR alone lists every user, LISTDIR and CALL show one user's
// groups, and a change option with groups after CALL edits them. The checks run from the fewest
// operands up, and the later ones count on the earlier.
inline int run_groups(const Arguments& a) {
  const std::string who = "bbsfile groups";
  const bool add = a.has("add"), remove = a.has("remove");
  if (a.operands.empty()) return usage_error(who, "missing list directory");
  if (add && remove) return usage_error(who, "--add and --remove do not go together");
  // Returns for a single operand in either case, so from here on operands[0] and operands[1] exist
  // and begin() + 2 below is within the list.
  if (a.operands.size() < 2) return add || remove ? usage_error(who, "missing call") : all_groups(a.operands[0]);
  // The call comes before the groups, so that no group is taken for the call.
  for (const char* change : {"add", "remove"})
    if (a.has(change) && a.placed.at(change) < 2)
      return usage_error(who, std::string("--") + change +
                                  " must follow LISTDIR and CALL (bbsfile groups LISTDIR CALL --" + change +
                                  " GROUP...)");
  // For "LISTDIR PA1ANN --add NEWS SPORT" the operands are those four words without the option,
  // the place of "add" is 2, and `words` becomes NEWS and SPORT. With "--add NEWS LISTDIR PA1ANN"
  // the place is 0 and the loop above has already refused it.
  const std::vector<std::string> words(a.operands.begin() + 2, a.operands.end());
  if ((add || remove) && words.empty()) return usage_error(who, "no group to add or remove");
  // Without a change option a word after CALL has no meaning; it is refused by name, so that a
  // forgotten --add does not pass for a plain showing.
  if (!add && !remove && !words.empty()) return usage_error(who, "extra operand '" + words[0] + "'");
  // At most one of the two flags is set by now, so the order of the tests does not matter; kNone
  // goes with an empty `words`.
  return groups(a.operands[0], a.operands[1], add ? Change::kAdd : remove ? Change::kRemove : Change::kNone, words);
}

}  // namespace command_glue

/// Every command of bbsfile, in the order that bbsfile --help gives them.
// clang-format off
inline const std::vector<Command> kCommands = {
    {"dump", "DIRMES.SYS [--tsv]",
     "Lists every record of a message directory, index first; record 0 is the\n"
     "header record with the BBS's last message number. Texts are shown in UTF-8,\n"
     "control bytes as \\xNN; times in local time (TZ). With --tsv: tab-separated,\n"
     "every field, in the form that 'bbsfile make' reads. A short tail and text\n"
     "fields without a NUL are reported after the records. The file is read\n"
     "twice, once for the column widths, so memory does not grow with it.\n",
     {{"tsv", false}}, command_glue::run_dump},
    {"users", "INF.SYS [--tsv]",
     "Lists the index and the name of every user record (360 bytes, the name in\n"
     "the 18 bytes at offset 139).\n",
     {{"tsv", false}}, command_glue::run_users},
    {"check", "DIRMES.SYS [--today YYYY-MM-DD] [--max-days N]",
     "Tells what makes list show other messages than one expects. list walks\n"
     "back from the last record and stops after the first record older than\n"
     "today's run, so a record of today that stands before an older one is never\n"
     "listed. Reported, one line each: such records (index, number, date); a\n"
     "record at which a listing since the last run stops with messages still\n"
     "before it, with the number lines it stops and the messages they miss\n"
     "(\"record 3 (11) below record 2 (12): a user whose number line is 11\n"
     "misses message 12\"); the last record dated before the window of such a\n"
     "listing, which stops it with messages of the window before it, in a line\n"
     "of the same form; a header number lower than the highest message\n"
     "number; records dated in the future (after the clock's now); a tail\n"
     "shorter than a record.\n"
     "The window is today and the days before it, --max-days N days in all\n"
     "(1 to 366, default 7, as list's MAXDAYS:); --today checks another day\n"
     "and counts the window from it.\n"
     "Then a summary line. Exit status 0 when there is nothing to report, 1 when\n"
     "there is, 2 on a usage error.\n",
     {{"today", true}, {"max-days", true}}, command_glue::run_check},
    {"make", "DIR --messages M.tsv [--users U.tsv] [--last N] [--force]",
     "Writes DIR/DIRMES.SYS and DIR/INF.SYS from tab-separated files whose\n"
     "first row names the fields, each once.\n"
     "  messages: index type status number size date bbs route exped to bid title\n"
     "            free datecr datech mustfwd readyfwd (any subset, any order)\n"
     "  users:    index name\n"
     "A row of index 0 is the header record. Its message number is --last N\n"
     "(0 to 2147483647) when given, also over a row of index 0's; else that row's;\n"
     "else the highest message number. Times are seconds since\n"
     "1970, now, 'today 09:30', '-1d 18:00' (days from today), '-1y 10:00'\n"
     "(years), or 'YYYY-MM-DD HH:MM[:SS][+HHMM[SS]]' (local time unless the offset\n"
     "is given); times that do not exist are refused. Texts are UTF-8 that code\n"
     "page 437 can hold, up to their field's width; \\xNN writes a byte, \\\\ a\n"
     "\"\\\". Nothing is written when any row is bad; DIR is made when missing (one\n"
     "level); an existing DIRMES.SYS or INF.SYS is replaced only with --force, and\n"
     "keeps its mode (and, for root, its owner). They are looked up as list looks\n"
     "them up, ignoring case: a dirmes.sys is refused as existing, or with --force\n"
     "replaced under its own name. Without --users an INF.SYS without records is\n"
     "written where there is none; one that is there is kept, and one that is no\n"
     "regular file (a directory) is refused.\n"
     "Both files are looked up and written before either is put in place: should\n"
     "putting the second in place fail, the message says which one was.\n",
     {{"messages", true}, {"users", true}, {"last", true}, {"force", false}}, command_glue::run_make},
    {"groups", "LISTDIR [CALL [--add GROUP... | --remove GROUP...]]",
     "Shows the LC groups in the user list file LISTDIR/CALL, one a line, or\n"
     "adds or removes the groups given and then shows them. CALL is taken as list\n"
     "takes its first argument: the text before the last '-' (an SSID, as in\n"
     "PA1ANN-1, is cut; all of it without one), upper-cased, 1 to 9 letters,\n"
     "digits or '-', starting with a letter or a digit. A group is one word of\n"
     "1 to 6 characters (a longer one is refused, not cut), kept upper case; one\n"
     "that is there already is not added twice; --add takes printable ASCII\n"
     "only. --add and --remove follow LISTDIR and CALL, and every operand after\n"
     "CALL is a group, so no group is taken for the call; one to remove that is\n"
     "not there is named in a note on standard error. Groups are shown as dump\n"
     "shows texts (control bytes as \\xNN). The first line of the file, the number\n"
     "line the user's last listing left, is kept; --add creates a\n"
     "missing file with the number line 000000, while showing or --remove say\n"
     "that it is missing (exit 1) and create nothing. The file is replaced as\n"
     "list replaces it: only while it is still the file that was read, keeping\n"
     "its mode. A file whose first line holds no number is not a user list file\n"
     "and is left as it is.\n"
     "Without CALL: every user list file in LISTDIR, one line each, sorted by\n"
     "call: the call, the number line and the groups. Names that are no call,\n"
     "the run's temporaries and files whose first line holds no number are left\n"
     "out; a note on standard error counts the last.\n",
     {{"add", false}, {"remove", false}}, command_glue::run_groups},
};
// clang-format on

/// The row of the command named `name`, or none.
inline const Command* find_command(std::string_view name) {
  // Compares the whole name with its case, so neither "Dump" nor "du" finds the dump row. The
  // pointer returned leads into kCommands itself, which is const and lives as long as the program;
  // the caller does not free it.
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  // An unknown name is no error here: the caller has to test for null before using the row.
  return nullptr;
}

}  // namespace bbsfile
