// KELZIP's numbered steps: the request read, the notice shown, pkunzip's report captured and its
// names written to the unpack list, the target left current.
#include "unpack/kelzip.h"

#include "shared/command_runner.h"
#include "shared/program.h"
#include "shared/text_files.h"
#include "unpack/report_parser.h"

namespace kel {

namespace {

constexpr int kNoticeColumn = 8;
constexpr int kNoticeFirstRow = 10;

// The unpacker's questions go into the capture file, so the user answers them blind.
constexpr const char* kNotice[] = {
    "IF PROGRAM IS NOT RESPONDING AFTER A FEW SECONDS, (THE LIGHT",
    "TO THE DRIVE WILL NOT LIGHT) PRESS THE N KEY AS MANY TIMES",
    "AS THERE ARE OR MAY BE PROGRAMS IN THE ZIP FILE. IF THEY ALREADY",
    "EXIST UNCOMPRESSED IN THE DIRECTORY, YOU ARE BEING ASKED IF YOU",
    "WISH TO OVERWRITE THEM.",
};

}  // namespace

void kelzip_steps(Program& program) {
  TextFiles& files = program.files();
  CommandRunner& runner = program.runner();
  constexpr int kFile = 1;
  Text archive, target;
  UnpackList unpacked;

  program.step("1", [&] { files.open_text_file("kelzinfo.dat", kFile, FileMode::read); });
  program.step("2", [&] { archive = files.read_field(kFile); });
  program.step("3", [&] { target = files.read_field(kFile); });
  program.step("4", [&] { files.close_all_files(); });
  // A missing target directory ends the run here, before the screen or any command is touched.
  program.step("5", [&] { runner.change_directory(target); });
  program.step("6", [&] { program.console().clear_screen(); });
  program.step("7", [&] {
    int row = kNoticeFirstRow;
    for (const char* line : kNotice) program.console().write_text_at(line, row++, kNoticeColumn);
  });
  program.step("8", [&] {
    runner.run_command_line(
        compose_command({literal("pkunzip "), value(archive), literal("> kel2zip.dat")}));
  });
  program.step("9", [&] { unpacked = collect_unpack_list(files); });
  program.step("10", [&] { runner.run_command_line("erase kel2zip.dat"); });
  program.step("11", [&] { runner.change_directory("\\kel"); });
  program.step("12", [&] { files.open_text_file("kelzip.dat", kFile, FileMode::write_anew); });
  program.step("13", [&] {
    for (const Text& name : unpacked) files.write_line(kFile, name);
  });
  program.step("14", [&] { files.close_all_files(); });
  // Both changes to the target are made from \kel, so a relative target means the same place.
  program.step("15", [&] { runner.change_directory(target); });
}

int kelzip(Platform& platform) { return run_program(platform, "KELZIP", kelzip_steps); }

}  // namespace kel
