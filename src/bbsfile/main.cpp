// bbsfile: reads, checks and makes the host BBS's DIRMES.SYS and INF.SYS, for
// sysops, tests and demos. Output is UTF-8 for people; files are code page 437.

#include <getopt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bbsfile/command_table.h"
#include "bbsfile/records.h"

namespace {

const char kAbout[] =
    "bbsfile shows, checks and makes the Quendel BBS's message directory\n"
    "DIRMES.SYS and user file INF.SYS, the files that list reads, and the\n"
    "users' LC groups in list's user list files.\n"
    "\n";

const char kHelpEnd[] =
    "       bbsfile help COMMAND    (or bbsfile COMMAND --help)\n"
    "       bbsfile --version\n"
    "\n"
    "Options may stand anywhere among the operands after the command (but\n"
    "groups' --add and --remove follow LISTDIR and CALL); -- ends them.\n"
    "Exit status: 0 done, 1 a file could not be read or written (or check\n"
    "found something), 2 a usage error.\n";

// bbsfile --help: what it is for, every command's usage line, the rest.
int print_overview() {
  std::fputs(kAbout, stdout);
  const char* lead = "usage: ";
  for (const bbsfile::Command& c : bbsfile::kCommands) {
    std::printf("%sbbsfile %s %s\n", lead, c.name, c.usage);
    lead = "       ";
  }
  std::fputs(kHelpEnd, stdout);
  return bbsfile::finish_output();
}

// bbsfile COMMAND --help.
int print_help(const bbsfile::Command& c) {
  std::printf("usage: bbsfile %s %s\n%s", c.name, c.usage, c.help);
  return bbsfile::finish_output();
}

int unknown_command(const std::string& name) {
  return bbsfile::usage_error("bbsfile", "unknown command '" + name + "'");
}

// The command's options and operands, as getopt_long takes them from anywhere
// on the command line; `argv[0]` is the program's name.
int parse(const bbsfile::Command& command, int argc, char** argv, bbsfile::Arguments& a) {
  // An option's value from getopt_long is its place in the row, past every short option's letter.
  constexpr int kFirstOption = 256;
  std::vector<option> options = {{"help", no_argument, nullptr, 'h'}};
  for (size_t i = 0; i < command.options.size(); ++i)
    options.push_back({command.options[i].name, command.options[i].takes_value ? required_argument : no_argument,
                       nullptr, kFirstOption + int(i)});
  options.push_back({nullptr, 0, nullptr, 0});
  const std::string who = std::string("bbsfile ") + command.name;
  opterr = 0;
  optind = 1;
  // "-": operands come in their order among the options (as code 1), so that each option's place is known.
  for (int c; (c = getopt_long(argc, argv, "-:h", options.data(), nullptr)) != -1;) {
    if (c == 1) {
      a.operands.push_back(optarg);
    } else if (c == 'h') {
      a.help = true;
    } else if (c >= kFirstOption) {
      const char* name = command.options[size_t(c - kFirstOption)].name;
      a.given[name] = optarg != nullptr ? optarg : "";
      a.placed.emplace(name, a.operands.size());
    } else if (c == ':') {
      return bbsfile::usage_error(who, "option '" + std::string(argv[optind - 1]) + "' needs a value");
    } else {
      // A long option is named as it was given; a short one by its letter.
      std::string given = argv[optind - 1];
      if (given.starts_with("--")) {
        size_t eq = given.find('=');
        if (eq != std::string::npos && optopt != 0)
          return bbsfile::usage_error(who,
                                      "option '" + given.substr(0, eq) + "' takes no value (given '" + given + "')");
        return bbsfile::usage_error(who, "unknown option '" + given + "'");
      }
      return bbsfile::usage_error(who, "unknown option '-" + std::string(1, char(optopt)) + "'");
    }
  }
  a.operands.insert(a.operands.end(), argv + optind, argv + argc);  // those after "--"
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return bbsfile::usage_error("bbsfile", "missing command");
  std::string first = argv[1];
  if (first == "--help" || first == "-h") return print_overview();
  if (first == "--version") return std::printf("bbsfile (quendel-list) %s\n", LIST_VERSION), bbsfile::finish_output();
  if (first.starts_with("-")) return bbsfile::usage_error("bbsfile", "unknown option '" + first + "'");
  if (first == "help") {
    if (argc < 3) return print_overview();
    const bbsfile::Command* command = bbsfile::find_command(argv[2]);
    return command != nullptr ? print_help(*command) : unknown_command(argv[2]);
  }
  const bbsfile::Command* command = bbsfile::find_command(first);
  if (command == nullptr) return unknown_command(first);
  // The command's own arguments, with the program's name in front for getopt.
  argv[1] = argv[0];
  bbsfile::Arguments arguments;
  if (int status = parse(*command, argc - 1, argv + 1, arguments)) return status;
  if (arguments.help) return print_help(*command);
  return command->run(arguments);
}
