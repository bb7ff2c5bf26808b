// The program frame: the failure report's layout and place, the normal end, the key wait at the
// terminal, and failure handlers that drop a step or end the run.
#include "shared/program.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/failure.h"
#include "tests/shared/scripted_platform.h"
#include "tests/support/temp_machine.h"

namespace kel::testing {
namespace {

TEST(FailureReport, HasTheLayoutOfTheSuite) {
  EXPECT_EQ(failure_report_text("KELZIP", "Path not found", "step 2"),
            "\r\nPath not found in module KELZIP   at address step 2\r\n");
  EXPECT_EQ(failure_report_text("RUNKEL", "File not found", "start"),
            "\r\nFile not found in module RUNKEL   at address start\r\n");
  EXPECT_EQ(failure_report_text(Module("KELCOM", true), "Disk full", "copy 4"),
            "\r\nDisk full in line 0 of module KELCOM   at address copy 4\r\n");
}

class ProgramTest : public ::testing::Test {
 protected:
  int run(const std::function<void(Program&)>& procedure, const Module& module = "KELZIP") {
    return run_program(platform_, module, procedure);
  }
  std::string host(const std::string& name) { return machine_.drive_c() + "/" + name; }

  TempMachine machine_;
  std::unique_ptr<HostPlatform> host_ = machine_.open();
  ScriptedPlatform platform_{*host_};
};

TEST_F(ProgramTest, ANormalEndClosesTheFilesAndGivesTheExitCode) {
  int exit_code = run([](Program& program) {
    program.step("1", [&] {
      program.files().open_text_file("OUT.DAT", 1, FileMode::write_anew);
      program.files().write_line(1, "kept");
    });
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(read_file(host("OUT.DAT")), "kept\r\n");
  EXPECT_EQ(platform_.output, "");
  EXPECT_EQ(platform_.events, (std::vector<std::string>{"break ignored", "break restored"}));

  EXPECT_EQ(run([](Program&) { throw ProgramEnd{3}; }), 3);
  EXPECT_EQ(run([](Program& program) {
              program.set_exit_code(4);
              program.console().wait_for_any_key();  // standard input is at its end
              ADD_FAILURE() << "went on past the end of input";
            }),
            4);
}

TEST_F(ProgramTest, AFailureEndsWithTheReportAndItsNumber) {
  int exit_code = run([](Program& program) {
    program.step("1", [&] {
      program.files().open_text_file("OUT.DAT", 1, FileMode::write_anew);
      program.files().write_line(1, "written before the end");
    });
    program.step("2", [&] { program.runner().change_directory("\\NOWHERE"); });
    ADD_FAILURE() << "went on after the failure";
  });
  EXPECT_EQ(exit_code, 76);
  EXPECT_EQ(platform_.output, "\r\nPath not found in module KELZIP   at address step 2\r\n");
  EXPECT_EQ(read_file(host("OUT.DAT")), "written before the end\r\n");
  EXPECT_EQ(platform_.keystrokes_read, 0) << "no key wait with redirected input and output";
  EXPECT_EQ(platform_.events.back(), "break restored");
}

TEST_F(ProgramTest, TheReportNamesThePlace) {
  run([](Program&) { raise_failure(failure::illegal_function_call); }, "RUNKEL");
  EXPECT_EQ(platform_.output, "\r\nIllegal function call in module RUNKEL   at address start\r\n");
  platform_.output.clear();
  EXPECT_EQ(
      run([](Program& program) { program.step("copy 3", [] { throw out_of_stack_space(); }); },
          Module("KELCOM", true)),
      1);
  EXPECT_EQ(platform_.output,
            "\r\nOut of stack space in line 0 of module KELCOM   at address step copy 3\r\n");
}

TEST_F(ProgramTest, AtTheTerminalTheReportWaitsForAKey) {
  platform_.stdin_is_terminal = true;
  platform_.stdout_is_terminal = true;
  EXPECT_EQ(run([](Program& program) { program.step("9", [] { raise_failure(53); }); }), 53);
  EXPECT_EQ(platform_.output,
            "\r\nFile not found in module KELZIP   at address step 9\r\n"
            "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(platform_.events, (std::vector<std::string>{"break ignored", "keys discarded",
                                                        "key read", "break restored"}));
  for (bool in : {true, false}) {
    platform_.stdin_is_terminal = in;
    platform_.stdout_is_terminal = !in;
    platform_.keystrokes_read = 0;
    run([](Program&) { raise_failure(53); });
    EXPECT_EQ(platform_.keystrokes_read, 0);
  }
}

TEST_F(ProgramTest, AFailureWhileClosingAtTheEndIsReported) {
  int exit_code = run([&](Program& program) {
    program.files().open_text_file("OUT.DAT", 1, FileMode::write_anew);
    program.files().write_line(1, "lost");
    platform_.write_limit = 2;
  });
  EXPECT_EQ(exit_code, 61);
  EXPECT_EQ(platform_.output, "\r\nDisk full in module KELZIP   at address start\r\n");
}

TEST_F(ProgramTest, AHandlerDropsTheStepAndTheRunGoesOn) {
  std::vector<std::string> seen;
  int exit_code = run(
      [&](Program& program) {
        program.set_failure_handler([&](const Failure& failed) {
          seen.push_back(program.place() + ":" + std::to_string(failed.number()));
        });
        program.step("1", [] { raise_failure(76); });
        program.step("2", [&] { seen.push_back("2 ran"); });
        program.set_failure_handler([](const Failure&) { raise_failure(5); });
        program.step("3", [] { raise_failure(53); });
        seen.push_back("after 3");
      },
      Module("KELCOM", true));
  EXPECT_EQ(seen, (std::vector<std::string>{"1:76", "2 ran"}));
  EXPECT_EQ(exit_code, 5);
  EXPECT_EQ(platform_.output,
            "\r\nIllegal function call in line 0 of module KELCOM   at address step 3\r\n");
}

TEST_F(ProgramTest, AHandlerMayEndTheProgram) {
  int exit_code = run([](Program& program) {
    program.set_failure_handler([](const Failure&) { throw ProgramEnd{0}; });
    program.step("1", [] { raise_failure(76); });
    ADD_FAILURE() << "went on after the end";
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(platform_.output, "");
}

}  // namespace
}  // namespace kel::testing
