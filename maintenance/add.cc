// The numbered steps of "add", each directory used without its drive on the current drive.
#include "maintenance/add.h"

#include "shared/command_runner.h"

namespace kel {

void add_command(Program& program, const CommandEntries& entries) {
  constexpr int kUnpackList = 2;
  TextFiles& files = program.files();
  CommandRunner& runner = program.runner();
  const Text& file = entries[2];
  const Text& archive = entries[4];
  Text source_directory, archive_directory;

  program.step("add 1", [&] { runner.change_directory("\\kel"); });
  // 2 to 4. The name is recorded first and stays whatever the later steps do.
  program.step("add 2", [&] { files.open_text_file("kelzip.dat", kUnpackList, FileMode::append); });
  program.step("add 3", [&] { files.write_line(kUnpackList, file); });
  program.step("add 4", [&] { files.close_all_files(); });
  // 5 to 10. Both directories are used on the current drive. An entry too short to lose its drive
  // fails in the cut and is then used whole. The cut measures the text itself, so the lengths of
  // 6 and 9 need no step of their own.
  program.step("add 5", [&] { source_directory = entries[3]; });
  program.step("add 7", [&] { source_directory = without_drive(source_directory); });
  program.step("add 8", [&] { archive_directory = entries[5]; });
  program.step("add 10", [&] { archive_directory = without_drive(archive_directory); });
  program.step("add 11", [&] {
    runner.run_command_line(compose_command({literal("chdir "), value(source_directory)}));
  });
  program.step("add 12", [&] {
    runner.run_command_line(
        compose_command({literal("copy "), value(file), literal(" "), value(archive_directory)}));
  });
  // 13. The run ends here, in the archive's directory.
  program.step("add 13", [&] {
    runner.run_command_line(compose_command({literal("chdir "), value(archive_directory)}));
  });
  program.step("add 14", [&] {
    runner.run_command_line(
        compose_command({literal("pkzip/a "), value(archive), literal(" "), value(file)}));
  });
}

}  // namespace kel
