// The verbs that drive the suite through its request files: unpack, copy, zip, add, run, list and
// shell, each request checked before anything is written and its commands' ends reported.
#include <algorithm>
#include <cstdio>
#include <string>

#include "controller/request_checks.h"
#include "controller/request_files.h"
#include "controller/run_start.h"
#include "controller/save_keeper.h"
#include "controller/suite.h"
#include "controller/verbs.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

// Refuses, before anything is written, a value that no field can carry, and a directory that the
// program would cut wrongly because it has no drive letter.
Status check_values(const Arguments& values, const std::vector<bool>& with_drive = {}) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (Status fits = field_fits(values[i]); fits.failed()) {
      return Error::in_words("\"" + values[i] + "\" holds " + fits.message() +
                                 ", which no field of a request file can carry",
                             DosError::bad_name, 0, values[i]);
    }
    if (i < with_drive.size() && with_drive[i] && !is_directory_with_drive(values[i])) {
      return Error::in_words(
          "\"" + values[i] + "\" is not a directory with drive, such as C:\\GAMES",
          DosError::path_not_found, 0, values[i]);
    }
  }
  return Error::none();
}

using RequestFiles = std::vector<std::pair<std::string, std::string>>;

// The longest archive argument of the unpack program and archive name of the run program: their
// command lines must stay within what the programs can run.
constexpr std::size_t kLongestArchiveArgument = 103;

bool starts_with_word(std::string_view line, std::string_view word) {
  return line.size() > word.size() && dos_upper(line.substr(0, word.size())) == dos_upper(word) &&
         (line[word.size()] == ' ' || line[word.size()] == '/');
}

// Writes the request files into \KEL and runs the program, with the command lines it runs
// recorded; says so when the program itself failed.
int write_and_run(Suite& suite, const RequestFiles& files, const std::string& program,
                  std::vector<LineStatus>& lines,
                  const std::vector<std::string>& extra_environment = {}) {
  for (const auto& [name, text] : files) {
    Status written = suite.write_home_file(name, text);
    if (written.failed()) return fail(written);
  }
  Result<int> ran = suite.run_recorded(program, lines, extra_environment);
  if (!ran) return fail(ran.error());
  int status = *ran;
  if (status != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "kel: %s ended with exit status %d: see its report above\n",
                 program.c_str(), status);
  }
  return status;
}

// Names every command line that failed among those the verb answers for, and gives the verb's
// exit status: the program's own when it failed, else kCommandFailed when a command did.
int outcome(int program_status, const std::vector<LineStatus>& lines,
            const std::vector<std::string_view>& words,
            const std::vector<std::string_view>& required = {}) {
  bool failed = false;
  for (const LineStatus& line : lines) {
    if (line.status == 0) continue;
    bool counted = std::any_of(words.begin(), words.end(),
                               [&](std::string_view w) { return starts_with_word(line.line, w); });
    if (!counted) continue;
    std::fflush(stdout);
    std::fprintf(stderr, "kel: the command line \"%s\" failed with exit status %d\n",
                 line.line.c_str(), line.status);
    failed = true;
  }
  if (program_status != 0) return program_status;
  // A command whose line is not in the record cannot be taken for done: the interpreter may not
  // have been able to write the record (a full disk), or the program never ran it.
  for (std::string_view word : required) {
    bool ran = std::any_of(lines.begin(), lines.end(), [&](const LineStatus& line) {
      return starts_with_word(line.line, word);
    });
    if (ran) continue;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "kel: no record says how the program's \"%.*s\" command ended (is the disk "
                 "full?); it is taken as failed\n",
                 static_cast<int>(word.size()), word.data());
    failed = true;
  }
  return failed ? kCommandFailed : 0;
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

// The words of an archive argument as the interpreter hands them to the extractor.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

bool has_extension(std::string_view path) {
  std::size_t last = path.find_last_of("\\:/");
  std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
  return name.find('.') != std::string_view::npos;
}

// The archive that the extractor will open, as it looks for it: the name given, else with .ZIP.
Status check_unpack_archive(RequestChecks& checks, Platform& platform, const std::string& target,
                            const std::string& argument) {
  std::string archive;
  for (const std::string& word : words_of(argument)) {
    if (word[0] == '-' || word[0] == '/') continue;
    archive = word;
    break;
  }
  if (archive.empty()) {
    return RequestChecks::refuse("the archive argument \"" + argument + "\" names no archive",
                                 argument, DosError::file_not_found);
  }
  std::string full = checks.seen_from(target, archive);
  Result<ResolvedPath> found = platform.resolve(full);
  if ((!found || !found->exists) && !has_extension(archive)) full += ".ZIP";
  Status found_archive = checks.archive("the archive", full);
  if (found_archive.failed() && argument.find_first_of(" \t") != std::string::npos) {
    return RequestChecks::refuse(
        found_archive.message() +
            " (the archive argument is split at blanks; a name with blanks cannot be given)",
        full, found_archive.code());
  }
  return found_archive;
}

// "--list ARCHIVE": the extractor lists the archive's members and writes nothing.
int list_archive(const Arguments& arguments) {
  if (arguments.size() != 2) return fail("usage: kel unpack --list ARCHIVE");
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  RequestChecks checks(suite->platform());
  std::string full = checks.seen_from(checks.home(), arguments[1]);
  Result<ResolvedPath> found = suite->platform().resolve(full);
  if ((!found || !found->exists) && !has_extension(arguments[1])) full += ".ZIP";
  if (Status checked = checks.archive("the archive", full); checked.failed()) return fail(checked);
  // Run where the machine stands, so that not even the current directory changes.
  Result<int> status = suite->run("pkunzip", {"-v", full}, suite->current_directory());
  return status ? *status : fail(status.error());
}

int unpack(const Arguments& arguments) {
  if (!arguments.empty() && arguments[0] == "--list") return list_archive(arguments);
  if (arguments.size() != 2) return fail("usage: kel unpack ARCHIVE-ARGUMENT TARGET-DIRECTORY");
  const std::string& argument = arguments[0];
  if (Status checked = check_values(arguments); checked.failed()) return fail(checked);
  if (argument.size() > kLongestArchiveArgument) {
    return fail("the archive argument is " + std::to_string(argument.size()) +
                " characters long; the unpack program takes at most " +
                std::to_string(kLongestArchiveArgument));
  }
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  RequestChecks checks(suite->platform());
  Result<std::string> target = checks.directory_on_current_drive(
      "the target directory", arguments[1], checks.seen_from(checks.home(), arguments[1]));
  if (!target) return fail(target.error());
  if (Status checked = check_unpack_archive(checks, suite->platform(), *target, argument);
      checked.failed()) {
    return fail(checked);
  }

  // The list of an earlier unpack must not pass for this one's if this one writes none.
  suite->erase_home_file("kelzip.dat");
  std::vector<LineStatus> lines;
  int status = write_and_run(
      *suite, {{"kelzinfo.dat", format_exchange_file({{arguments[0]}, {arguments[1]}})}}, "kelzip",
      lines);
  if (suite->platform().reload_state() == DosError::none) {
    std::printf("\n");
    print_unpack_list(*suite);
    std::printf("current directory: %s\n", suite->current_directory().c_str());
  }
  return outcome(status, lines, {"pkunzip"}, {"pkunzip"});
}

// The checks that copy and zip make of each listed file and its directory.
Status check_listed_files(RequestChecks& checks, const Arguments& pairs, bool zip,
                          std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const std::string& name = pairs[i];
    const std::string& directory = pairs[i + 1];
    if (Status s = checks.one_word("the file name", name); s.failed()) return s;
    if (Status s = checks.one_word("the directory", directory); s.failed()) return s;
    if (zip) {
      if (Status s = checks.plain_name("the file name", name); s.failed()) return s;
    }
    Result<std::string> found = checks.listed_directory("the directory", directory);
    if (!found) return found.error();
    if (Status s = checks.file("the file", checks.seen_from(*found, name)); s.failed()) return s;
    lines.push_back("cd" + directory.substr(2));
    if (zip) {
      std::string upper = dos_upper(name);
      if (std::find(names.begin(), names.end(), upper) != names.end()) {
        return RequestChecks::refuse(
            "two listed files are named " + name + "; the archive can hold only one of them", name,
            DosError::already_exists);
      }
      names.push_back(upper);
      lines.push_back("copy " + name + " \\kelstage");
      lines.push_back("erase " + name);
    }
  }
  return Error::none();
}

Status lines_fit(RequestChecks& checks, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (Status s = checks.command_line(line); s.failed()) return s;
  }
  return Error::none();
}

// Files left in \KELSTAGE by an earlier zip would be packed into the new archive as well.
Status check_staging(Platform& platform, char drive) {
  std::string staging = std::string(1, drive) + ":\\KELSTAGE";
  Result<std::vector<DirEntry>> entries = platform.list_directory(staging, "*.*");
  if (!entries || entries->empty()) return Error::none();
  return RequestChecks::refuse(
      staging + " holds " + std::to_string(entries->size()) +
          " entries left from an earlier zip, which the new archive would hold as well; " +
          "look at them (kel shell), then erase them and remove " + staging,
      staging);
}

int copy_or_zip(const char* word, const Arguments& arguments) {
  bool zip = std::string(word) == "zip";
  if (arguments.size() < 3 || arguments.size() % 2 == 0) {
    return fail(std::string("usage: kel ") + word + (zip ? " ARCHIVE" : " DESTINATION") +
                " NAME DIRECTORY [NAME DIRECTORY ...]");
  }
  std::vector<bool> with_drive(arguments.size(), false);
  for (std::size_t i = 2; i < arguments.size(); i += 2) with_drive[i] = true;
  if (Status checked = check_values(arguments, with_drive); checked.failed()) return fail(checked);
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  Platform& platform = suite->platform();
  RequestChecks checks(platform);
  const std::string& first = arguments[0];
  std::vector<std::string> lines;
  if (zip) {
    if (Status s = checks.plain_name("the archive name", first); s.failed()) return fail(s);
    if (Status s = checks.one_word("the archive name", first); s.failed()) return fail(s);
    if (Status s = check_staging(platform, platform.current_drive()); s.failed()) return fail(s);
    lines = {"pkzip " + first + " *.*", "copy " + first + " \\", "erase " + first};
  } else {
    if (Status s = checks.one_word("the destination", first); s.failed()) return fail(s);
    if (!split_dos_path(first).absolute) {
      return fail("the destination " + first + " must be given from the root, such as " +
                  checks.home().substr(0, 2) + "\\BACKUP: each file is copied from its own " +
                  "directory");
    }
    Result<std::string> destination = checks.directory("the destination directory", first,
                                                       checks.seen_from(checks.home(), first));
    if (!destination) return fail(destination.error());
  }
  Arguments pairs(arguments.begin() + 1, arguments.end());
  if (Status s = check_listed_files(checks, pairs, zip, lines); s.failed()) return fail(s);
  if (!zip) {
    for (std::size_t i = 0; i < pairs.size(); i += 2)
      lines.push_back("copy " + pairs[i] + " " + first);
  }
  if (Status s = lines_fit(checks, lines); s.failed()) return fail(s);

  std::vector<LineStatus> ran;
  int status = write_and_run(
      *suite,
      {{"kelcom.dat", format_exchange_file({{word}, {first}})}, {"kellist.dat", list_file(pairs)}},
      "kelcom", ran);
  std::vector<std::string_view> required = {"copy"};
  if (zip) required.push_back("pkzip");
  int result = outcome(status, ran, {"copy", "pkzip"}, required);
  if (result == 0 && zip &&
      !platform.file_info(std::string(1, platform.current_drive()) + ":\\" + first)) {
    std::fprintf(stderr, "kel: the new archive \\%s is not in the root directory\n", first.c_str());
    return kCommandFailed;
  }
  return result;
}

int copy(const Arguments& arguments) { return copy_or_zip("copy", arguments); }
int zip(const Arguments& arguments) { return copy_or_zip("zip", arguments); }

// The add request's values against the machine: the file, its directory, the archive (which
// --new must not find, and which must exist without it) and the command lines they make.
Status check_add(RequestChecks& checks, Platform& platform, const Arguments& arguments,
                 bool new_archive) {
  const std::string &file = arguments[0], &archive = arguments[2];
  const char* roles[] = {"the file", "the directory", "the archive", "the archive directory"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (Status s = checks.one_word(roles[i], arguments[i]); s.failed()) return s;
  }
  if (Status s = checks.plain_name("the file name", file); s.failed()) return s;
  if (Status s = checks.plain_name("the archive name", archive); s.failed()) return s;
  Result<std::string> source = checks.listed_directory("the directory", arguments[1]);
  if (!source) return source.error();
  if (Status s = checks.file("the file", checks.seen_from(*source, file)); s.failed()) return s;
  Result<std::string> archive_directory =
      checks.listed_directory("the archive directory", arguments[3]);
  if (!archive_directory) return archive_directory.error();
  std::string archive_path = checks.seen_from(*archive_directory, archive);
  std::string shown =
      *archive_directory + (archive_directory->ends_with('\\') ? "" : "\\") + archive;
  if (platform.file_info(archive_path)) {
    if (new_archive) {
      return RequestChecks::refuse("the archive " + shown +
                                   " exists already; without --new the file is added to it");
    }
    if (Status s = checks.archive("the archive", archive_path); s.failed()) return s;
  } else if (!new_archive) {
    return RequestChecks::refuse(
        "the archive " + shown +
        " does not exist (kel add --new makes a new archive of that name)");
  }
  std::string source_text = arguments[1].substr(2), archive_text = arguments[3].substr(2);
  return lines_fit(checks, {"chdir " + source_text, "copy " + file + " " + archive_text,
                            "chdir " + archive_text, "pkzip/a " + archive + " " + file});
}

int add(const Arguments& given) {
  Arguments arguments = given;
  // A misspelt archive name would make a new archive; one is made only when asked for.
  bool new_archive = !arguments.empty() && arguments[0] == "--new";
  if (new_archive) arguments.erase(arguments.begin());
  if (arguments.size() != 4) {
    return fail("usage: kel add [--new] FILE DIRECTORY ARCHIVE ARCHIVE-DIRECTORY");
  }
  if (Status checked = check_values(arguments, {false, true, false, true}); checked.failed())
    return fail(checked);
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  RequestChecks checks(suite->platform());
  if (Status s = check_add(checks, suite->platform(), arguments, new_archive); s.failed()) {
    return fail(s);
  }
  const std::string& file = arguments[0];

  std::vector<std::vector<std::string>> request = {{"add"}};
  for (const std::string& value : arguments) request.push_back({value});
  std::vector<LineStatus> ran;
  // The add program lists the file before it adds it; a file that was not added is not listed.
  std::optional<std::uint64_t> listed = suite->home_file_size("kelzip.dat");
  int status =
      write_and_run(*suite, {{"kelcom.dat", format_exchange_file(request)}}, "kelcom", ran);
  int result = outcome(status, ran, {"copy", "pkzip"}, {"copy", "pkzip"});
  if (result != 0 && suite->restore_home_file_size("kelzip.dat", listed).failed()) {
    std::fprintf(stderr,
                 "kel: %s stays in the unpack list \\KEL\\KELZIP.DAT, though it was not added\n",
                 file.c_str());
  }
  return result;
}

// The run's switches: --keep, and --program MEMBER, which starts another member once.
struct RunSwitches {
  bool keep = false;
  std::optional<std::string> program;
  Arguments operands;
};

Result<RunSwitches> run_switches(const Arguments& given) {
  RunSwitches switches;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == "--keep") {
      switches.keep = true;
    } else if (given[i] == "--program") {
      if (i + 1 == given.size()) return Error::in_words("--program needs the member to start");
      switches.program = given[++i];
    } else {
      switches.operands.push_back(given[i]);
    }
  }
  return switches;
}

// The program's own status, from the last line that ran it.
int program_status(const std::vector<LineStatus>& ran, const std::string& program) {
  for (auto line = ran.rbegin(); line != ran.rend(); ++line) {
    if (line->line == program) return line->status;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "kel: the run program did not run %s\n", program.c_str());
  return kCommandFailed;
}

int run(const Arguments& given) {
  Result<RunSwitches> switches = run_switches(given);
  if (!switches) return fail(switches.error());
  const Arguments& arguments = switches->operands;
  if (arguments.size() != 2) {
    return fail("usage: kel run [--keep] [--program MEMBER] DIRECTORY ARCHIVE");
  }
  if (Status checked = check_values(arguments); checked.failed()) return fail(checked);
  const std::string& archive = arguments[1];
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  RequestChecks checks(suite->platform());
  Result<std::string> directory = checks.directory_on_current_drive(
      "the program directory", arguments[0], checks.seen_from(checks.home(), arguments[0]));
  if (!directory) return fail(directory.error());
  if (Status s = checks.one_word("the archive name", archive); s.failed()) return fail(s);
  if (Status s = checks.plain_name("the archive name", archive); s.failed()) return fail(s);
  std::string archive_path = checks.seen_from(*directory, archive);
  if (Status s = checks.archive("the archive", archive_path); s.failed()) return fail(s);
  Result<RunStart> plan = plan_run_start(*suite, *directory, archive, switches->program);
  if (!plan) return fail(plan.error());
  if (!plan->start.found()) {
    return fail("nothing of " + archive_path + " can be started: " + plan->start.problem);
  }
  // The run program's own road where the start is its NAME.exe; every other start takes the
  // same command lines through the interpreter.
  bool own_road = collection::is_run_rule_start(archive, plan->start);
  if (own_road) {
    if (Status s = checks.run_archive_form(archive); s.failed()) return fail(s);
  }
  std::string program =
      own_road ? archive.substr(0, archive.size() - 1) + "exe" : plan->start.member;
  if (Status s = lines_fit(checks, {"pkunzip " + archive, "erase " + program}); s.failed()) {
    return fail(s);
  }

  // Kept changes are laid over before the run, and what the run changes is noted.
  ProgramPlace place(*suite, *directory, archive);
  if (!own_road) place.set_start(program);
  RunWithSaves saves(*suite, place);
  Result<std::string> run_archive = saves.before();
  if (!run_archive) return fail(run_archive.error());

  say_run_start(*suite, *plan);
  std::vector<std::string> environment = image_environment(*directory, plan->images);
  std::vector<LineStatus> ran;
  int status = 0;
  if (own_road) {
    environment.emplace_back(kRunUnpackSwitches);
    status = write_and_run(*suite,
                           {{"runkel.dat", format_exchange_file({{arguments[0], *run_archive}})}},
                           "runkel", ran, environment);
    if (status != 0) return status;
  } else {
    Result<int> road = run_start_road(*suite, *directory, *run_archive, program, environment, ran);
    if (!road) return fail(road.error());
    status = *road;
  }
  (void)outcome(0, ran, {"pkunzip"});
  if (Status kept = saves.after(switches->keep); kept.failed()) {
    std::fflush(stdout);
    std::fprintf(stderr, "kel: the run's changes are not kept: %s\n", kept.message().c_str());
  }
  return own_road ? program_status(ran, program) : status;
}

int list(const Arguments& arguments) {
  if (!arguments.empty()) return fail("list takes no arguments");
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  print_unpack_list(*suite);
  return 0;
}

int shell(const Arguments& arguments) {
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  Result<int> ran = suite->run(kInterpreterProgram, arguments);
  if (!ran) return fail(ran.error());
  int status = *ran;
  return status;
}

}  // namespace

const std::vector<Verb>& suite_verbs() {
  static const std::vector<Verb> verbs = {
      {"unpack", "kel unpack ARCHIVE-ARGUMENT TARGET-DIRECTORY | --list ARCHIVE",
       "Unpacks an archive into a directory with KELZIP: writes \\KEL\\KELZINFO.DAT, runs kelzip,\n"
       "then prints the unpack list \\KEL\\KELZIP.DAT and the current directory. The archive\n"
       "argument is all that pkunzip gets (the archive and any switches, at most 103 "
       "characters).\n"
       "With --list, pkunzip -v lists the archive's members (size, packed size, method, date, "
       "CRC,\nname) and nothing is written.\n",
       unpack},
      {"copy", "kel copy DESTINATION NAME DIRECTORY [NAME DIRECTORY ...]",
       "Copies each file NAME from its DIRECTORY (a directory with drive, such as C:\\GAMES; the\n"
       "files are taken from the current drive) into DESTINATION, with KELCOM.\n",
       copy},
      {"zip", "kel zip ARCHIVE NAME DIRECTORY [NAME DIRECTORY ...]",
       "Packs the listed files into a new archive ARCHIVE in the root directory of the current\n"
       "drive, with KELCOM (through the staging directory \\KELSTAGE).\n",
       zip},
      {"add", "kel add [--new] FILE DIRECTORY ARCHIVE ARCHIVE-DIRECTORY",
       "Copies FILE from DIRECTORY beside ARCHIVE in ARCHIVE-DIRECTORY and adds it to the "
       "archive,\n"
       "with KELCOM; the name is appended to the unpack list first. Directories are directories\n"
       "with drive on the current drive. An archive that does not exist is refused, unless\n"
       "--new asks for a new one (which must not exist yet).\n",
       add},
      {"run", "kel run [--keep] [--program MEMBER] DIRECTORY ARCHIVE",
       "Unpacks ARCHIVE in DIRECTORY, its folders kept (PKUNZIP_SWITCHES=-d), runs its start and\n"
       "erases that file again. The start is the member start= names under [kel] in NAME.CONF\n"
       "(in DIRECTORY, else in the archive); else the archive's name less its last character\n"
       "followed by \"exe\" (GAME.Z runs GAME.exe, with RUNKEL); else NAME.EXE, NAME.COM or\n"
       "NAME.BAT at the top (GAME.ZIP runs GAME.EXE); else the one program at the top. A batch\n"
       "start runs in the interpreter. --program MEMBER starts that member once instead (an\n"
       "installer). CD images in the archive (.ISO, .CUE) are one drive from D:, floppy images\n"
       "(.IMA, floppy-sized .IMG) A:. Kept changes (NAME.SAV) are laid over first; what the run\n"
       "changed is shown, and with --keep kept.\n",
       run},
      {"list", "kel list", "Prints the unpack list \\KEL\\KELZIP.DAT.\n", list},
      {"shell", "kel shell", "Opens the command interpreter's prompt in the machine, in \\KEL.\n",
       shell},
  };
  return verbs;
}

}  // namespace kel
