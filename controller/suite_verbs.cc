#include <cstdio>
#include <string>

#include "controller/request_files.h"
#include "controller/suite.h"
#include "controller/verbs.h"

namespace kel {

namespace {

// Refuses, before anything is written, a value that no field can carry, and a directory that the
// program would cut wrongly because it has no drive letter.
bool check_values(const Arguments& values, const std::vector<bool>& with_drive,
                  std::string& message) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string problem = field_problem(values[i]);
    if (!problem.empty()) {
      message =
          "\"" + values[i] + "\" holds " + problem + ", which no field of a request file can carry";
      return false;
    }
    if (i < with_drive.size() && with_drive[i] && !is_directory_with_drive(values[i])) {
      message = "\"" + values[i] + "\" is not a directory with drive, such as C:\\GAMES";
      return false;
    }
  }
  return true;
}

using RequestFiles = std::vector<std::pair<std::string, std::string>>;

// Writes the request files into \KEL, runs the program and gives its exit status.
int write_and_run(Suite& suite, const RequestFiles& files, const std::string& program) {
  std::string message;
  for (const auto& [name, text] : files) {
    if (!suite.write_home_file(name, text, message)) return fail(message);
  }
  int status = suite.run(program, {}, message);
  if (status < 0) return fail(message);
  return status;
}

// The same on the machine that KEL_MACHINE names.
int write_and_run(const RequestFiles& files, const std::string& program) {
  std::string message;
  std::unique_ptr<Suite> suite = Suite::open(message);
  if (!suite) return fail(message);
  return write_and_run(*suite, files, program);
}

void print_unpack_list(Suite& suite) {
  std::optional<std::string> list = suite.read_home_file("kelzip.dat");
  if (!list) {
    std::printf("no unpack list in \\KEL\n");
    return;
  }
  std::printf("unpack list \\KEL\\KELZIP.DAT:\n");
  std::size_t start = 0;
  while (start < list->size()) {
    std::size_t end = list->find("\r\n", start);
    if (end == std::string::npos) end = list->size();
    std::printf("  %s\n", list->substr(start, end - start).c_str());
    start = end + 2;
  }
}

// NAME DIRECTORY pairs for kellist.dat.
std::string list_file(const Arguments& pairs) {
  std::vector<std::vector<std::string>> lines;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) lines.push_back({pairs[i], pairs[i + 1]});
  return format_exchange_file(lines);
}

int unpack(const Arguments& arguments) {
  if (arguments.size() != 2) return fail("usage: kel unpack ARCHIVE-ARGUMENT TARGET-DIRECTORY");
  std::string message;
  if (!check_values(arguments, {}, message)) return fail(message);
  std::unique_ptr<Suite> suite = Suite::open(message);
  if (!suite) return fail(message);
  int status = write_and_run(
      *suite, {{"kelzinfo.dat", format_exchange_file({{arguments[0]}, {arguments[1]}})}}, "kelzip");
  if (suite->platform().reload_state() == DosError::none) {
    std::printf("\n");
    print_unpack_list(*suite);
    std::printf("current directory: %s\n", suite->current_directory().c_str());
  }
  return status;
}

int copy_or_zip(const char* word, const Arguments& arguments) {
  if (arguments.size() < 3 || arguments.size() % 2 == 0) {
    return fail(std::string("usage: kel ") + word +
                (std::string(word) == "copy" ? " DESTINATION" : " ARCHIVE") +
                " NAME DIRECTORY [NAME DIRECTORY ...]");
  }
  std::vector<bool> with_drive(arguments.size(), false);
  for (std::size_t i = 2; i < arguments.size(); i += 2) with_drive[i] = true;
  std::string message;
  if (!check_values(arguments, with_drive, message)) return fail(message);
  Arguments pairs(arguments.begin() + 1, arguments.end());
  return write_and_run({{"kelcom.dat", format_exchange_file({{word}, {arguments[0]}})},
                        {"kellist.dat", list_file(pairs)}},
                       "kelcom");
}

int copy(const Arguments& arguments) { return copy_or_zip("copy", arguments); }
int zip(const Arguments& arguments) { return copy_or_zip("zip", arguments); }

int add(const Arguments& arguments) {
  if (arguments.size() != 4) return fail("usage: kel add FILE DIRECTORY ARCHIVE ARCHIVE-DIRECTORY");
  std::string message;
  if (!check_values(arguments, {false, true, false, true}, message)) return fail(message);
  std::vector<std::vector<std::string>> lines = {{"add"}};
  for (const std::string& value : arguments) lines.push_back({value});
  return write_and_run({{"kelcom.dat", format_exchange_file(lines)}}, "kelcom");
}

int run(const Arguments& arguments) {
  if (arguments.size() != 2) return fail("usage: kel run DIRECTORY ARCHIVE");
  std::string message;
  if (!check_values(arguments, {}, message)) return fail(message);
  return write_and_run({{"runkel.dat", format_exchange_file({{arguments[0], arguments[1]}})}},
                       "runkel");
}

int list(const Arguments& arguments) {
  if (!arguments.empty()) return fail("list takes no arguments");
  std::string message;
  std::unique_ptr<Suite> suite = Suite::open(message);
  if (!suite) return fail(message);
  print_unpack_list(*suite);
  return 0;
}

int shell(const Arguments& arguments) {
  std::string message;
  std::unique_ptr<Suite> suite = Suite::open(message);
  if (!suite) return fail(message);
  int status = suite->run("command", arguments, message);
  if (status < 0) return fail(message);
  return status;
}

}  // namespace

const std::vector<Verb>& suite_verbs() {
  static const std::vector<Verb> verbs = {
      {"unpack", "kel unpack ARCHIVE-ARGUMENT TARGET-DIRECTORY",
       "Unpacks an archive into a directory with KELZIP: writes \\KEL\\KELZINFO.DAT, runs kelzip,\n"
       "then prints the unpack list \\KEL\\KELZIP.DAT and the current directory. The archive\n"
       "argument is all that pkunzip gets (the archive and any switches, at most 103 "
       "characters).\n",
       unpack},
      {"copy", "kel copy DESTINATION NAME DIRECTORY [NAME DIRECTORY ...]",
       "Copies each file NAME from its DIRECTORY (a directory with drive, such as C:\\GAMES; the\n"
       "files are taken from the current drive) into DESTINATION, with KELCOM.\n",
       copy},
      {"zip", "kel zip ARCHIVE NAME DIRECTORY [NAME DIRECTORY ...]",
       "Packs the listed files into a new archive ARCHIVE in the root directory of the current\n"
       "drive, with KELCOM (through the staging directory \\KELSTAGE).\n",
       zip},
      {"add", "kel add FILE DIRECTORY ARCHIVE ARCHIVE-DIRECTORY",
       "Copies FILE from DIRECTORY beside ARCHIVE in ARCHIVE-DIRECTORY and adds it to the "
       "archive,\n"
       "with KELCOM; the name is appended to the unpack list first. Directories are directories\n"
       "with drive on the current drive.\n",
       add},
      {"run", "kel run DIRECTORY ARCHIVE",
       "Unpacks ARCHIVE in DIRECTORY with RUNKEL, runs the program that came out of it (the\n"
       "archive's name without its last character, followed by \"exe\") and erases that program\n"
       "file again.\n",
       run},
      {"list", "kel list", "Prints the unpack list \\KEL\\KELZIP.DAT.\n", list},
      {"shell", "kel shell", "Opens the command interpreter's prompt in the machine, in \\KEL.\n",
       shell},
  };
  return verbs;
}

}  // namespace kel
