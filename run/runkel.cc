// RUNKEL's numbered steps: the request read and erased, the archive unpacked in the program
// directory, the program that came out of it run and erased.
#include "run/runkel.h"

#include "shared/command_runner.h"
#include "shared/program.h"
#include "shared/text.h"
#include "shared/text_files.h"

namespace kel {

int runkel(Platform& platform) {
  return run_program(platform, "RUNKEL", [](Program& program) {
    TextFiles& files = program.files();
    CommandRunner& runner = program.runner();
    constexpr int kFile = 1;
    Text directory, archive, program_name;

    program.step("1", [&] { program.console().clear_screen(); });
    program.step("2", [&] { files.open_text_file("runkel.dat", kFile, FileMode::read); });
    program.step("3", [&] {
      directory = files.read_field(kFile);
      archive = files.read_field(kFile);
    });
    program.step("4", [&] { files.close_all_files(); });
    // Erased before anything can fail further on, so the same request never runs twice.
    program.step("5", [&] { runner.run_command_line("erase runkel.dat"); });
    program.step("6", [&] { runner.change_directory(directory); });
    // The archive name less its last character; an empty name cannot be cut and fails here.
    program.step(
        "7", [&] { program_name = part_of(archive, 1, static_cast<long>(archive.size()) - 1); });
    program.step("8", [&] {
      runner.run_command_line(compose_command({literal("pkunzip "), value(archive)}));
    });
    program.step("9", [&] {
      runner.run_command_line(compose_command({value(program_name), literal("exe")}));
    });
    program.step("10", [&] {
      runner.run_command_line(
          compose_command({literal("erase "), value(program_name), literal("exe")}));
    });
  });
}

}  // namespace kel
