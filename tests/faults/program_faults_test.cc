// The suite's programs under a fault at every call they make: each ends with its failure report
// and leaves the unpack list, the archives and the copies old or new, never half done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "maintenance/kelcom.h"
#include "run/runkel.h"
#include "tests/faults/fault_sweep.h"
#include "unpack/kelzip.h"

namespace kel {
namespace {

using testing::FaultRun;
using testing::TempMachine;

bool suite_is_built() {
  for (const char* name : {"kelcmd", "pkzip", "pkunzip"}) {
    if (!testing::file_exists(testing::program(name))) return false;
  }
  return testing::file_exists("/usr/bin/zip") && testing::file_exists("/usr/bin/unzip");
}

const char* const kReadme = "How to play.\r\n";
const char* const kLevels = "1,2,3\r\n";

// C:\SRC with a program, two data files and GAME.ZIP holding all three.
void put_sources(TempMachine& machine) {
  std::string src = machine.drive_c() + "/SRC";
  testing::make_folder(src);
  testing::write_file(src + "/GAME.EXE", "#!/bin/sh\necho ran > RAN.TXT\n");
  ::chmod((src + "/GAME.EXE").c_str(), 0755);
  testing::write_file(src + "/README.TXT", kReadme);
  testing::write_file(src + "/LEVELS.DAT", kLevels);
  testing::run({"/bin/sh", "-c",
                "cd '" + src + "' && /usr/bin/zip -q GAME.ZIP GAME.EXE README.TXT LEVELS.DAT"});
}

bool archive_is_whole(const std::string& host_path) {
  return testing::run({"/usr/bin/unzip", "-tq", host_path}).status == 0;
}

// What the interpreter copied or unpacked is whole: a file there holds its source's bytes.
void expect_whole_copies(const std::string& folder, const FaultRun& run) {
  for (const auto& [name, bytes] : {std::pair{"README.TXT", kReadme}, {"LEVELS.DAT", kLevels}}) {
    std::string path = folder + "/" + name;
    if (testing::file_exists(path)) {
      EXPECT_EQ(testing::read_file(path), bytes) << describe(run);
    }
  }
}

void expect_old_or_prefix_of_new(const std::string& text, const std::string& old_text,
                                 const std::string& new_text, const FaultRun& run) {
  bool old = text == old_text;
  bool prefix = new_text.compare(0, text.size(), text) == 0;
  EXPECT_TRUE(old || prefix) << describe(run) << ": \"" << text << "\"";
}

class ProgramFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!suite_is_built()) GTEST_SKIP() << "the interpreter and the archivers are not built";
  }
};

TEST_F(ProgramFaults, KelzipEndsWithItsReportAndLeavesTheListOldOrNew) {
  const std::string old_list = "OLD.TXT\r\n";
  const std::string new_list = "GAME.EXE\r\nREADME.TXT\r\nLEVELS.DAT\r\n";
  const std::string request = "\\SRC\\GAME.ZIP\r\nC:\\GAMES\r\n";
  int runs = testing::sweep(
      [&](TempMachine& machine) {
        put_sources(machine);
        testing::make_folder(machine.drive_c() + "/GAMES");
        testing::write_file(machine.drive_c() + "/KEL/KELZINFO.DAT", request);
        testing::write_file(machine.drive_c() + "/KEL/KELZIP.DAT", old_list);
        EXPECT_EQ(machine.open()->change_directory("\\KEL"), DosError::none);
      },
      kelzip,
      [&](TempMachine& machine, const FaultRun& run) {
        std::string kel = machine.drive_c() + "/KEL/";
        EXPECT_EQ(testing::read_file(kel + "KELZINFO.DAT"), request) << describe(run);
        std::string list = testing::read_file(kel + "KELZIP.DAT");
        expect_whole_copies(machine.drive_c() + "/GAMES", run);
        if (run.exit_code == 0) {
          EXPECT_EQ(list, new_list) << describe(run);
          EXPECT_EQ(*machine.open()->current_directory('C'), "\\GAMES") << describe(run);
        } else {
          testing::expect_failure_report("KELZIP", run);
          // The list is written anew and cut, so a fault while it is written leaves a part.
          expect_old_or_prefix_of_new(list, old_list, new_list, run);
        }
      });
  EXPECT_GT(runs, 20);
}

TEST_F(ProgramFaults, KelcomCopyDropsFailedStepsAndCopiesOnlyWholeFiles) {
  const std::string list = "README.TXT,C:\\SRC\r\nLEVELS.DAT,C:\\SRC\r\n";
  int runs = testing::sweep(
      [&](TempMachine& machine) {
        put_sources(machine);
        testing::make_folder(machine.drive_c() + "/BACKUP");
        testing::write_file(machine.drive_c() + "/KEL/KELCOM.DAT", "copy\r\nC:\\BACKUP\r\n");
        testing::write_file(machine.drive_c() + "/KEL/KELLIST.DAT", list);
        EXPECT_EQ(machine.open()->change_directory("\\KEL"), DosError::none);
      },
      kelcom,
      [&](TempMachine& machine, const FaultRun& run) {
        std::string kel = machine.drive_c() + "/KEL/";
        EXPECT_EQ(testing::read_file(kel + "KELLIST.DAT"), list) << describe(run);
        if (testing::file_exists(kel + "KELCOM.DAT")) {
          EXPECT_EQ(testing::read_file(kel + "KELCOM.DAT"), "copy\r\nC:\\BACKUP\r\n");
        }
        expect_whole_copies(machine.drive_c() + "/BACKUP", run);
        expect_whole_copies(machine.drive_c() + "/SRC", run);
        if (run.exit_code != 0 && run.exit_code != 76)
          testing::expect_failure_report("KELCOM", run);
        if (!run.struck) {
          EXPECT_EQ(run.exit_code, 0);
          EXPECT_FALSE(testing::file_exists(kel + "KELCOM.DAT"));
        }
      });
  EXPECT_GT(runs, 20);
}

TEST_F(ProgramFaults, KelcomZipNeverErasesOutsideTheStagingDirectory) {
  int runs = testing::sweep(
      [&](TempMachine& machine) {
        put_sources(machine);
        testing::write_file(machine.drive_c() + "/KEL/KELCOM.DAT", "zip\r\nBUNDLE.ZIP\r\n");
        testing::write_file(machine.drive_c() + "/KEL/KELLIST.DAT",
                            "README.TXT,C:\\SRC\r\nLEVELS.DAT,C:\\SRC\r\n");
        EXPECT_EQ(machine.open()->change_directory("\\KEL"), DosError::none);
      },
      kelcom,
      [&](TempMachine& machine, const FaultRun& run) {
        std::string c = machine.drive_c();
        for (const char* name : {"GAME.EXE", "README.TXT", "LEVELS.DAT", "GAME.ZIP"}) {
          EXPECT_TRUE(testing::file_exists(c + "/SRC/" + name)) << describe(run) << ": " << name;
        }
        expect_whole_copies(c + "/SRC", run);
        if (testing::file_exists(c + "/BUNDLE.ZIP")) {
          EXPECT_TRUE(archive_is_whole(c + "/BUNDLE.ZIP")) << describe(run);
        }
        if (run.exit_code != 0 && run.exit_code != 76)
          testing::expect_failure_report("KELCOM", run);
        if (!run.struck) {
          EXPECT_TRUE(archive_is_whole(c + "/BUNDLE.ZIP"));
          EXPECT_FALSE(testing::file_exists(c + "/KELSTAGE"));
        }
      });
  EXPECT_GT(runs, 20);
}

TEST_F(ProgramFaults, KelcomAddKeepsTheArchiveWholeAndTheListOldOrLonger) {
  const std::string old_list = "GAME.EXE\r\n";
  int runs = testing::sweep(
      [&](TempMachine& machine) {
        put_sources(machine);
        testing::make_folder(machine.drive_c() + "/DOCS");
        testing::write_file(machine.drive_c() + "/DOCS/NOTES.TXT", "notes\r\n");
        testing::write_file(machine.drive_c() + "/KEL/KELZIP.DAT", old_list);
        testing::write_file(machine.drive_c() + "/KEL/KELCOM.DAT",
                            "add\r\nNOTES.TXT\r\nC:\\DOCS\r\nGAME.ZIP\r\nC:\\SRC\r\n");
        EXPECT_EQ(machine.open()->change_directory("\\KEL"), DosError::none);
      },
      kelcom,
      [&](TempMachine& machine, const FaultRun& run) {
        std::string c = machine.drive_c();
        EXPECT_TRUE(archive_is_whole(c + "/SRC/GAME.ZIP")) << describe(run);
        std::string list = testing::read_file(c + "/KEL/KELZIP.DAT");
        // A full disk may take part of the appended line; the old lines always stay.
        EXPECT_EQ(list.compare(0, old_list.size(), old_list), 0) << describe(run) << ": " << list;
        expect_old_or_prefix_of_new(list, old_list, old_list + "NOTES.TXT\r\n", run);
        if (run.exit_code != 0 && run.exit_code != 76)
          testing::expect_failure_report("KELCOM", run);
      });
  EXPECT_GT(runs, 10);
}

TEST_F(ProgramFaults, RunkelEndsWithItsReportAndLeavesNoHalfDoneRequest) {
  const std::string request = "C:\\PLAY,GAME.Z\r\n";
  int runs = testing::sweep(
      [&](TempMachine& machine) {
        put_sources(machine);
        testing::make_folder(machine.drive_c() + "/PLAY");
        testing::run(
            {"/bin/cp", machine.drive_c() + "/SRC/GAME.ZIP", machine.drive_c() + "/PLAY/GAME.Z"});
        testing::write_file(machine.drive_c() + "/KEL/RUNKEL.DAT", request);
        EXPECT_EQ(machine.open()->change_directory("\\KEL"), DosError::none);
      },
      runkel,
      [&](TempMachine& machine, const FaultRun& run) {
        std::string c = machine.drive_c();
        std::string request_file = c + "/KEL/RUNKEL.DAT";
        if (testing::file_exists(request_file)) {
          EXPECT_EQ(testing::read_file(request_file), request) << describe(run);
        }
        EXPECT_TRUE(archive_is_whole(c + "/PLAY/GAME.Z")) << describe(run);
        expect_whole_copies(c + "/PLAY", run);
        if (run.exit_code == 0) {
          EXPECT_FALSE(testing::file_exists(request_file)) << describe(run);
        } else {
          testing::expect_failure_report("RUNKEL", run);
        }
        if (!run.struck) {
          EXPECT_EQ(testing::read_file(c + "/PLAY/RAN.TXT"), "ran\n");
          EXPECT_FALSE(testing::file_exists(c + "/PLAY/GAME.EXE"));
        }
      });
  EXPECT_GT(runs, 10);
}

}  // namespace
}  // namespace kel
