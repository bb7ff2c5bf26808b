// Nothing lost when requests overlap, are killed or fill the disk: kel and pkzip one writer at a
// time, killed archivers' temporaries never packed and cleaned by the next run, kel doctor's look
// at a cut-off request, and outcomes on a full disk (on a small tmpfs, where mounting works).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "base/owned_fd.h"
#include "platform/request_lock.h"
#include "platform/temporary_files.h"
#include "tests/support/temp_machine.h"

extern char** environ;

namespace kel {
namespace {

using testing::TempMachine;

// Whether a request holds the machine: its line stands in the request lock.
bool holds_request(const std::string& machine_folder) {
  return testing::holds_a_line(machine_folder + "/request.lock");
}

bool tools_are_built() {
  for (const char* name : {"kel", "kelcom", "kelcmd", "pkzip", "pkunzip"}) {
    if (!testing::file_exists(testing::program(name))) return false;
  }
  return testing::file_exists("/usr/bin/zip") && testing::file_exists("/usr/bin/unzip");
}

testing::ProcessOutput kel(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {testing::program("kel")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing::run(argv);
}

// A process started and not waited for, its output thrown away; killed if still running at the
// end.
class Started {
 public:
  explicit Started(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Started() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  void kill() { ::kill(pid_, SIGKILL); }
  // The process and all it started, when it leads a process group of its own (under setsid).
  void kill_group() { ::kill(-pid_, SIGKILL); }
  int wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

// The names of an archive's members, sorted; empty when the archive does not test whole.
std::vector<std::string> members(const std::string& archive) {
  return testing::zip_member_names(archive).value_or(std::vector<std::string>{});
}

std::vector<std::string> temporaries_in(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (is_any_temporary_name(name)) found.push_back(name);
  }
  return found;
}

// Random bytes, so that deflating takes time and does not shrink them.
std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class Overlap : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tools_are_built()) GTEST_SKIP() << "the suite's programs or the zip tools are missing";
    c = machine.drive_c();
    testing::make_folder(c + "/SRC");
    testing::make_folder(c + "/ARC");
    for (int i = 1; i <= 40; ++i) {
      testing::write_file(c + "/SRC/F" + std::to_string(i) + ".TXT", "file " + std::to_string(i));
    }
    ASSERT_EQ(testing::run(
                  {"/bin/sh", "-c", "cd '" + c + "/ARC' && /usr/bin/zip -qj G.ZIP ../SRC/F1.TXT"})
                  .status,
              0);
  }

  TempMachine machine;
  std::string c;
};

// Parallel writers of one archive: every one's members are there, and every one ended well.
TEST_F(Overlap, ParallelWritersOfOneArchiveLoseNoMember) {
  struct Case {
    const char* what;
    int writers;
    bool through_kel;
  };
  for (const Case& row : {Case{"two kel adds", 2, true}, Case{"eight kel adds", 8, true},
                          Case{"eight pkzips", 8, false}}) {
    std::filesystem::remove(c + "/ARC/G.ZIP");
    testing::run({"/bin/sh", "-c", "cd '" + c + "/ARC' && /usr/bin/zip -qj G.ZIP ../SRC/F1.TXT"});
    std::vector<std::unique_ptr<Started>> writers;
    std::vector<std::string> expected = {"F1.TXT"};
    for (int i = 2; i < 2 + row.writers; ++i) {
      std::string name = "F" + std::to_string(i) + ".TXT";
      expected.push_back(name);
      std::vector<std::string> argv =
          row.through_kel ? std::vector<std::string>{testing::program("kel"),
                                                     "add",
                                                     name,
                                                     "C:\\SRC",
                                                     "G.ZIP",
                                                     "C:\\ARC"}
                          : std::vector<std::string>{testing::program("pkzip"), "-a",
                                                     "C:\\ARC\\G.ZIP", "C:\\SRC\\" + name};
      writers.push_back(std::make_unique<Started>(argv));
    }
    for (auto& writer : writers) EXPECT_EQ(writer->wait(), 0) << row.what;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(members(c + "/ARC/G.ZIP"), expected) << row.what;
  }
}

// While one request runs, --no-wait refuses at once with 125 and names it, before the verb or
// among its words; without it kel waits,
// says so after a second, and then does its request.
TEST_F(Overlap, ASecondRequestWaitsOrWithNoWaitFailsAtOnce) {
  testing::make_folder(c + "/PLAY");
  testing::write_file(c + "/SRC/SLOW.EXE", "#!/bin/sh\nsleep 2\n");
  ::chmod((c + "/SRC/SLOW.EXE").c_str(), 0755);
  testing::run({"/bin/sh", "-c", "cd '" + c + "/PLAY' && /usr/bin/zip -qj SLOW.Z ../SRC/SLOW.EXE"});
  Started slow({testing::program("kel"), "run", "C:\\PLAY", "SLOW.Z"});
  ASSERT_TRUE(testing::wait_until([&] { return holds_request(machine.folder()); }));

  testing::ProcessOutput refused =
      kel({"--no-wait", "add", "F2.TXT", "C:\\SRC", "G.ZIP", "C:\\ARC"});
  EXPECT_EQ(refused.status, 125) << refused.err;
  EXPECT_NE(refused.err.find("\"kel run C:\\PLAY SLOW.Z\""), std::string::npos) << refused.err;
  EXPECT_EQ(members(c + "/ARC/G.ZIP"), std::vector<std::string>{"F1.TXT"});

  testing::ProcessOutput waited =
      kel({"add", "F2.TXT", "C:\\SRC", "G.ZIP", "--no-wait", "C:\\ARC"});
  EXPECT_EQ(waited.status, 125);
  waited = kel({"add", "F2.TXT", "C:\\SRC", "G.ZIP", "C:\\ARC"});
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_NE(waited.err.find("kel: waiting for \"kel run"), std::string::npos) << waited.err;
  EXPECT_EQ(slow.wait(), 0);
  EXPECT_EQ(members(c + "/ARC/G.ZIP"), (std::vector<std::string>{"F1.TXT", "F2.TXT"}));
}

// A run killed while its program runs leaves the program file; the next run of the same archive
// takes that file, and the other members a run left, for the archive's own: it asks nothing and
// erases the program again. A file that differs from its member is still asked about.
TEST_F(Overlap, ARunAfterAKilledOneAsksNothingAboutWhatTheRunLeft) {
  testing::make_folder(c + "/PLAY");
  testing::make_folder(c + "/SRC/DATA");
  testing::write_file(c + "/SRC/WAITKEY.EXE",
                      "#!/bin/sh\n[ -f GO ] && exit 0\n: > STARTED\nexec sleep 30\n");
  ::chmod((c + "/SRC/WAITKEY.EXE").c_str(), 0755);
  testing::write_file(c + "/SRC/LEVELS.DAT", "levels\r\n");
  testing::write_file(c + "/SRC/DATA/LEVEL1.DAT", std::string(100000, 'L'));
  testing::write_file(c + "/SRC/README.TXT", "read me\r\n");
  testing::run({"/bin/sh", "-c",
                "cd '" + c + "/SRC' && /usr/bin/zip -q ../PLAY/WAITKEY.Z WAITKEY.EXE LEVELS.DAT " +
                    "DATA/LEVEL1.DAT README.TXT"});
  {
    Started first({"/usr/bin/setsid", testing::program("kel"), "run", "C:\\PLAY", "WAITKEY.Z"});
    for (int i = 0; i < 200 && !testing::file_exists(c + "/PLAY/STARTED"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(testing::file_exists(c + "/PLAY/STARTED"));
    first.kill_group();
    first.wait();
  }
  ASSERT_TRUE(testing::file_exists(c + "/PLAY/WAITKEY.EXE"));
  testing::write_file(c + "/PLAY/README.TXT", "mine\r\n");
  testing::write_file(c + "/PLAY/GO", "");

  testing::ProcessOutput second = kel({"run", "C:\\PLAY", "WAITKEY.Z"});
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.out.find("WAITKEY.EXE Overwrite?"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("LEVELS.DAT Overwrite?"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("LEVEL1.DAT Overwrite?"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("README.TXT Overwrite?"), std::string::npos) << second.out;
  EXPECT_FALSE(testing::file_exists(c + "/PLAY/WAITKEY.EXE"));
  EXPECT_EQ(testing::read_file(c + "/PLAY/LEVELS.DAT"), "levels\r\n");
  EXPECT_EQ(testing::read_file(c + "/PLAY/DATA/LEVEL1.DAT"), std::string(100000, 'L'));
  EXPECT_EQ(testing::read_file(c + "/PLAY/README.TXT"), "mine\r\n");
}

// pkzip -n does not wait for another writer of the archive.
TEST_F(Overlap, PkzipWithNoWaitFailsWhileAnotherWrites) {
  std::unique_ptr<HostPlatform> platform = machine.open();
  Result<Handle> held = platform->lock_name("C:\\ARC\\G.ZIP", LockWait::no_wait);
  ASSERT_TRUE(held);
  testing::ProcessOutput refused =
      testing::run({testing::program("pkzip"), "-a", "-n", "C:\\ARC\\G.ZIP", "C:\\SRC\\F2.TXT"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("Another pkzip is writing C:\\ARC\\G.ZIP"), std::string::npos)
      << refused.out;
  ASSERT_EQ(platform->close(*held), DosError::none);
  EXPECT_EQ(
      testing::run({testing::program("pkzip"), "-a", "-n", "C:\\ARC\\G.ZIP", "C:\\SRC\\F2.TXT"})
          .status,
      0);
}

// Killed at random moments, pkzip leaves the old archive or the new one; what it left is never
// packed by the next run, which removes it; pkunzip likewise.
TEST_F(Overlap, KilledArchiversLeaveOldOrNewAndNoStrayMember) {
  testing::write_file(c + "/SRC/BIG.BIN", noise(24 << 20, 7));
  std::mt19937 random(11);
  const int kKills = 5;
  for (int round = 0; round < kKills; ++round) {
    Started zip({testing::program("pkzip"), "-a", "C:\\ARC\\G.ZIP", "C:\\SRC\\BIG.BIN"});
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
    zip.kill();
    zip.wait();
    std::vector<std::string> now = members(c + "/ARC/G.ZIP");
    EXPECT_TRUE(now == std::vector<std::string>{"F1.TXT"} ||
                now == (std::vector<std::string>{"BIG.BIN", "F1.TXT"}))
        << "round " << round;
  }
  // The next run in the directory packs every file but temporaries, and removes the stale ones.
  testing::write_file(c + "/ARC/PKZ9.TMP", "left by an older run");
  testing::ProcessOutput next =
      testing::run({testing::program("pkzip"), "-a", "C:\\ARC\\NEXT.ZIP", "C:\\ARC\\*.*"});
  EXPECT_EQ(next.status, 0) << next.out;
  for (const std::string& name : members(c + "/ARC/NEXT.ZIP")) {
    EXPECT_FALSE(is_any_temporary_name(name)) << name;
  }
  testing::run({testing::program("pkzip"), "-a", "C:\\ARC\\G.ZIP", "C:\\SRC\\F2.TXT"});
  EXPECT_EQ(temporaries_in(c + "/ARC"), std::vector<std::string>{});

  testing::make_folder(c + "/OUT");
  testing::run(
      {"/bin/sh", "-c", "cd '" + c + "/SRC' && /usr/bin/zip -q0 ../BIG.ZIP BIG.BIN F*.TXT"});
  // Where the disk makes files with no name, a file that was not there is named only once it is
  // whole, so a kill leaves it whole or leaves nothing of it, not even a temporary.
  bool unnamed = OwnedFd(::open((c + "/OUT").c_str(), O_TMPFILE | O_RDWR, 0600)).valid();
  for (int round = 0; round < kKills; ++round) {
    bool fresh = round % 2 == 0;
    if (fresh) {
      std::filesystem::remove_all(c + "/OUT");
      testing::make_folder(c + "/OUT");
    }
    Started unzip({testing::program("pkunzip"), "-o", "C:\\BIG.ZIP", "C:\\OUT\\"});
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
    unzip.kill();
    unzip.wait();
    if (fresh && unnamed) {
      EXPECT_EQ(temporaries_in(c + "/OUT"), std::vector<std::string>{}) << "round " << round;
      if (testing::file_exists(c + "/OUT/BIG.BIN")) {
        EXPECT_EQ(testing::read_file(c + "/OUT/BIG.BIN").size(), std::size_t{24} << 20);
      }
    }
  }
  EXPECT_EQ(testing::run({testing::program("pkunzip"), "-o", "C:\\BIG.ZIP", "C:\\OUT\\"}).status,
            0);
  EXPECT_EQ(temporaries_in(c + "/OUT"), std::vector<std::string>{});
  EXPECT_EQ(testing::read_file(c + "/OUT/BIG.BIN").size(), std::size_t{24} << 20);
}

// A copy killed part way leaves its new file whole or not at all, as kelcom's zip needs when it
// copies a new archive out of \KELSTAGE: never a cut-off file under the final name.
TEST_F(Overlap, AKilledCopyLeavesItsNewFileWholeOrNotThere) {
  std::string big = noise(24 << 20, 5);
  testing::write_file(c + "/SRC/BIG.ZIP", big);
  std::mt19937 random(3);
  for (int round = 0; round < 8; ++round) {
    std::filesystem::remove(c + "/BIG.ZIP");
    Started copy({testing::program("kelcmd"), "/C", "copy C:\\SRC\\BIG.ZIP C:\\"});
    // The copy itself takes a few milliseconds from the page cache.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 9000));
    copy.kill();
    copy.wait();
    if (testing::file_exists(c + "/BIG.ZIP")) {
      EXPECT_EQ(testing::read_file(c + "/BIG.ZIP").size(), big.size()) << "round " << round;
    }
  }
}

// A request whose kel was killed is named by kel doctor, with what it left; --clean forgets it
// and removes the temporaries, and leaves a live run's alone.
TEST_F(Overlap, DoctorNamesACutOffRequestAndCleansWhatItLeft) {
  testing::make_folder(c + "/PLAY");
  testing::write_file(c + "/SRC/SLOW.EXE", "#!/bin/sh\nsleep 1\n");
  ::chmod((c + "/SRC/SLOW.EXE").c_str(), 0755);
  testing::run({"/bin/sh", "-c", "cd '" + c + "/PLAY' && /usr/bin/zip -qj SLOW.Z ../SRC/SLOW.EXE"});
  {
    Started slow({testing::program("kel"), "run", "C:\\PLAY", "SLOW.Z"});
    ASSERT_TRUE(testing::wait_until([&] { return holds_request(machine.folder()); }));
    slow.kill();
    slow.wait();
  }
  // What the request started holds the machine until it has ended too.
  (void)testing::wait_until([&] { return interrupted_request(machine.folder()).has_value(); });
  testing::write_file(c + "/PLAY/PKUZ3.TMP", "half a member");
  testing::write_file(c + "/KEL/KELEXIT.DAT", "0 pkunzip SLOW.Z\r\n");
  std::unique_ptr<HostPlatform> platform = machine.open();
  testing::write_file(c + "/ARC/PKZ1.TMP", "a live run's");
  Result<Handle> live = platform->lock_name("C:\\ARC\\PKZ1.TMP", LockWait::no_wait);
  ASSERT_TRUE(live);

  testing::ProcessOutput look = kel({"doctor"});
  EXPECT_NE(look.out.find("\"kel run C:\\PLAY SLOW.Z\" was cut off"), std::string::npos)
      << look.out;
  EXPECT_NE(look.out.find("C:\\PLAY\\PKUZ3.TMP, left by a run that was killed"), std::string::npos)
      << look.out;
  EXPECT_NE(look.out.find("C:\\KEL\\KELEXIT.DAT"), std::string::npos) << look.out;
  EXPECT_EQ(look.out.find("PKZ1.TMP"), std::string::npos) << look.out;
  EXPECT_NE(look.out.find("kel doctor --clean"), std::string::npos) << look.out;

  testing::ProcessOutput cleaned = kel({"doctor", "--clean"});
  EXPECT_FALSE(testing::file_exists(c + "/PLAY/PKUZ3.TMP")) << cleaned.out;
  EXPECT_FALSE(testing::file_exists(c + "/KEL/KELEXIT.DAT")) << cleaned.out;
  EXPECT_TRUE(testing::file_exists(c + "/ARC/PKZ1.TMP"));
  look = kel({"doctor"});
  EXPECT_EQ(look.out.find("cut off"), std::string::npos) << look.out;
  EXPECT_EQ(look.out.find("--clean"), std::string::npos) << look.out;
}

// A machine on a small disk of its own, where the host lets a test mount one.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tools_are_built()) GTEST_SKIP() << "the suite's programs or the zip tools are missing";
    char pattern[] = "/tmp/kel-disk-XXXXXX";
    if (!::mkdtemp(pattern)) GTEST_SKIP() << "no temporary folder";
    disk = pattern;
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0) {
      ::rmdir(disk.c_str());
      disk.clear();
      GTEST_SKIP() << "this host does not let the test mount a small disk (tmpfs needs root)";
    }
    ::setenv("KEL_MACHINE", (disk + "/m").c_str(), 1);
    ASSERT_EQ(kel({"init"}).status, 0);
    c = disk + "/m/c";
    testing::make_folder(c + "/SRC");
    testing::make_folder(c + "/ARC");
    testing::write_file(c + "/SRC/A.TXT", "a small file\r\n");
    testing::write_file(c + "/SRC/BIG.BIN", noise(1200 << 10, 3));
    testing::run({"/bin/sh", "-c", "cd '" + c + "/ARC' && /usr/bin/zip -qj G.ZIP ../SRC/A.TXT"});
  }
  void TearDown() override {
    if (disk.empty()) return;
    ::umount(disk.c_str());
    ::rmdir(disk.c_str());
    ::unsetenv("KEL_MACHINE");
  }

  // Fills the disk but for about the given bytes.
  void leave_free(std::size_t bytes) {
    std::filesystem::remove(disk + "/filler");
    std::size_t free = std::filesystem::space(disk).available;
    if (free > bytes) testing::write_file(disk + "/filler", std::string(free - bytes, 'f'));
  }

  std::string disk;
  std::string c;
};

// kel add and kel zip say so when the archive was not made, and the unpack list does not keep
// a file that was not added.
TEST_F(FullDisk, KelTellsOfWhatAFullDiskKeptFromBeingMade) {
  testing::write_file(c + "/KEL/KELZIP.DAT", "A.TXT\r\n");
  std::string old_archive = testing::read_file(c + "/ARC/G.ZIP");
  for (std::size_t free : {std::size_t{1400} << 10, std::size_t{24} << 10, std::size_t{0}}) {
    leave_free(free);
    testing::ProcessOutput added = kel({"add", "BIG.BIN", "C:\\SRC", "G.ZIP", "C:\\ARC"});
    EXPECT_NE(added.status, 0) << free << added.out << added.err;
    std::filesystem::remove(disk + "/filler");
    EXPECT_EQ(testing::read_file(c + "/ARC/G.ZIP"), old_archive) << free;
    EXPECT_EQ(testing::read_file(c + "/KEL/KELZIP.DAT"), "A.TXT\r\n") << free << added.err;
    std::filesystem::remove(c + "/ARC/BIG.BIN");

    leave_free(free);
    testing::ProcessOutput zipped = kel({"zip", "NEW.ZIP", "BIG.BIN", "C:\\SRC"});
    EXPECT_NE(zipped.status, 0) << free << zipped.out << zipped.err;
    std::filesystem::remove(disk + "/filler");
    std::filesystem::remove_all(c + "/KELSTAGE");
    std::filesystem::remove(c + "/NEW.ZIP");
  }
}

// On a nearly full disk, pkunzip refuses to start; with -r0 several threads unpack every file
// that one thread does.
TEST_F(FullDisk, ThreadsUnpackAsManyFilesAsOneThread) {
  testing::make_folder(c + "/OUT");
  std::filesystem::remove(c + "/SRC/BIG.BIN");
  for (int i = 0; i < 6; ++i) {
    testing::write_file(c + "/SRC/P" + std::to_string(i) + ".BIN", noise(200 << 10, 20 + i));
  }
  ASSERT_EQ(testing::run({"/bin/sh", "-c",
                          "cd '" + c + "/SRC' && /usr/bin/zip -q0 ../P.ZIP P*.BIN && rm P*.BIN"})
                .status,
            0);
  auto written = [&](const char* threads, const char* limits = "-r0") {
    std::filesystem::remove_all(c + "/OUT");
    testing::make_folder(c + "/OUT");
    leave_free(500 << 10);
    // -r0 lifts the refusal of an archive that cannot fit whole, so what fits is written.
    testing::run({testing::program("pkunzip"), "-o", limits, "C:\\P.ZIP", "C:\\OUT\\"}, "",
                 {{"KEL_ARCHIVER_THREADS", threads}});
    std::filesystem::remove(disk + "/filler");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(c + "/OUT")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_TRUE(written("4", "-r1000").empty());
  std::vector<std::string> one = written("1");
  EXPECT_EQ(one.size(), 2u);
  EXPECT_EQ(written("4"), one);
}

}  // namespace
}  // namespace kel
