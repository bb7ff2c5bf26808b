// The pair loops of "copy" and "zip": each listed file copied from its own directory, or staged
// in \kelstage, packed into a new archive and the stage cleared again.
#include "maintenance/copy_and_zip.h"

#include <string>
#include <vector>

#include "maintenance/field_reading.h"
#include "shared/command_runner.h"
#include "shared/failure.h"

namespace kel {

namespace {

using ListEntries = std::vector<Text>;

// List entry n, counted from 1; past the last field it is empty, as the pair of an odd field.
Text list_entry(const ListEntries& list, std::size_t n) {
  return n <= list.size() ? list[n - 1] : Text();
}

// The passes of a pair loop: i runs 1, 3, 5 ... up to the number of fields read.
template <typename Pass>
void for_each_pair(const ListEntries& list, Pass pass) {
  const std::size_t count = list.size();
  for (std::size_t i = 1; i <= count; i += 2) pass(i);
}

std::string place(std::string_view command, std::string_view step, std::size_t i = 0) {
  std::string text = std::string(command) + " " + std::string(step);
  if (i != 0) text += " pair " + std::to_string(i);
  return text;
}

// "cd" and the file's directory without its drive: an entry shorter than two characters fails
// here and the pass goes on with its copy from the directory that is current.
void change_to_files_directory(Program& program, const ListEntries& list, std::size_t i,
                               std::string_view where) {
  program.step(where, [&] {
    program.runner().run_command_line(
        compose_command({literal("cd"), value(without_drive(list_entry(list, i + 1)))}));
  });
}

// Whether \kelstage exists and holds anything: files left by an earlier run that ended before
// its erases would be packed with the listed ones, as the archiver takes every file there.
bool staging_holds_leftovers(Platform& platform) {
  Result<std::vector<DirEntry>> entries = platform.list_directory("\\kelstage", "*.*");
  return entries && !entries->empty();
}

}  // namespace

void copy_command(Program& program, const CommandEntries& entries) {
  CommandRunner& runner = program.runner();
  const Text& destination = entries[2];
  ListEntries list;

  // 1. A destination that does not exist ends the run before anything is copied.
  program.step("copy 1", [&] { runner.change_directory(destination); });
  program.step("copy 2", [&] { runner.change_directory("\\kel"); });
  // 3. The list comes from \kel.
  list = read_all_fields(program, "kellist.dat", {"copy 3.1", "copy 3.2", "copy 3.3"});
  // 4. Each file is copied from its own directory, made current by the "cd" just before.
  for_each_pair(list, [&](std::size_t i) {
    change_to_files_directory(program, list, i, place("copy", "4.2", i));
    program.step(place("copy", "4.3", i), [&] {
      runner.run_command_line(compose_command(
          {literal("copy "), value(list_entry(list, i)), literal(" "), value(destination)}));
    });
  });
  program.step("copy 5", [&] { runner.change_directory("\\kel"); });
}

void zip_command(Program& program, const CommandEntries& entries) {
  CommandRunner& runner = program.runner();
  const Text& archive = entries[2];
  ListEntries list;

  // A new archive holds exactly the listed files: with leftovers in \kelstage the run ends here,
  // before anything is staged, and the leftovers stay as they are for the user to look at.
  if (staging_holds_leftovers(program.platform())) {
    program.console().write_text_at("\\KELSTAGE holds files left from an earlier run.", 10, 7);
    program.console().write_text_at("Nothing is packed: empty \\KELSTAGE and try again.", 11, 7);
    throw ProgramEnd{kStagingLeftoversExit};
  }
  program.step("zip 1", [&] { runner.run_command_line("md\\kelstage"); });
  // 2. No directory has been changed yet: the list comes from where the program started.
  list = read_all_fields(program, "kellist.dat", {"zip 2.1", "zip 2.2", "zip 2.3"});
  for_each_pair(list, [&](std::size_t i) {
    change_to_files_directory(program, list, i, place("zip", "3.2", i));
    program.step(place("zip", "3.3", i), [&] {
      runner.run_command_line(
          compose_command({literal("copy "), value(list_entry(list, i)), literal(" \\kelstage")}));
    });
  });
  // 4. The steps after this one erase by name in the current directory, which would be the last
  // file's own directory if the change were dropped; a refused change therefore ends the run as a
  // missing staging directory does.
  program.step("zip 4", [&] {
    try {
      runner.change_directory("\\kelstage");
    } catch (const Failure& refused) {
      if (refused.number() != failure::path_file_access_error) throw;
      raise_failure(failure::path_not_found);
    }
  });
  program.step("zip 5", [&] {
    runner.run_command_line(compose_command({literal("pkzip "), value(archive), literal(" *.*")}));
  });
  // 6. Erases the staged copies, \kelstage being current.
  for_each_pair(list, [&](std::size_t i) {
    program.step(place("zip", "6", i), [&] {
      runner.run_command_line(compose_command({literal("erase "), value(list_entry(list, i))}));
    });
  });
  program.step("zip 7", [&] {
    runner.run_command_line(compose_command({literal("copy "), value(archive), literal(" \\")}));
  });
  program.step("zip 8", [&] {
    runner.run_command_line(compose_command({literal("erase "), value(archive)}));
  });
  // 9. \kelstage must not be current when it is removed.
  program.step("zip 9", [&] { runner.change_directory("\\kel"); });
  program.step("zip 10", [&] { runner.run_command_line("rd\\kelstage"); });
}

}  // namespace kel
