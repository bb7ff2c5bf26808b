// pkunzip never harms what it writes into: damaged archives leave no partial file, members stay
// below the target, links are not made, bombs stop early and a full disk is foreseen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "archiver/pkunzip.h"
#include "tests/archiver/archiver_machine.h"

namespace kel::testing {
namespace {

const std::string kLocalHeader("PK\x03\x04", 4);
const std::string kCentralHeader("PK\x01\x02", 4);

std::string pattern(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('A' + (i * 7 + i / 13) % 26);
  return bytes;
}

bool no_temporaries(const std::string& folder) {
  for (const auto& [path, bytes] : files_under(folder)) {
    if (path.find(".TMP") != std::string::npos) return false;
  }
  return true;
}

class PkunzipSafetyTest : public ::testing::Test {
 protected:
  // GOOD.TXT, then DAMAGED1!.TXT, then LAST.TXT, stored so that their bytes can be found.
  std::string make_three(const std::string& name) {
    write_file(m.src() + "/GOOD.TXT", "good\r\n");
    write_file(m.src() + "/DAMAGED1!.TXT", pattern(4000));
    write_file(m.src() + "/LAST.TXT", "last\r\n");
    std::string path = m.work() + "/" + name;
    shell("cd '" + m.src() + "' && zip -q -0 '" + path + "' GOOD.TXT 'DAMAGED1!.TXT' LAST.TXT");
    return path;
  }

  ArchiverMachine m;
};

TEST_F(PkunzipSafetyTest, DamagedArchivesWriteNoPartialFile) {
  struct Case {
    std::string what;
    std::function<void(const std::string&)> damage;
    std::set<std::string> written;
  };
  const std::vector<Case> cases = {
      {"truncated",
       [](const std::string& path) {
         std::string bytes = read_file(path);
         write_file(path, bytes.substr(0, bytes.size() / 2));
       },
       {}},
      {"a flipped byte in the data",
       [](const std::string& path) {
         std::string bytes = read_file(path);
         std::size_t at = bytes.find(pattern(100)) + 2000;
         patch_file(path, at, std::string(1, static_cast<char>(bytes[at] ^ 0x20)));
       },
       {"GOOD.TXT", "LAST.TXT"}},
      {"a wrong CRC in both headers",
       [](const std::string& path) {
         std::string bytes = read_file(path);
         patch_file(path, find_all(bytes, kLocalHeader)[1] + 14, le32(0x12345678));
         patch_file(path, find_all(bytes, kCentralHeader)[1] + 16, le32(0x12345678));
       },
       {"GOOD.TXT", "LAST.TXT"}},
      {"a size declared far below the data",
       [](const std::string& path) {
         std::string bytes = read_file(path);
         // Declared 10 bytes unpacked while the stored data runs to 4000.
         patch_file(path, find_all(bytes, kLocalHeader)[1] + 22, le32(10));
         patch_file(path, find_all(bytes, kCentralHeader)[1] + 24, le32(10));
       },
       {"GOOD.TXT", "LAST.TXT"}},
      {"not a ZIP archive at all",
       [](const std::string& path) { write_file(path, "just some text\r\n"); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell("rm -rf '" + m.work() + "' && mkdir '" + m.work() + "'");
    std::string archive = make_three("BAD.ZIP");
    c.damage(archive);
    ProcessOutput result = m.pkunzip({"BAD.ZIP"});
    EXPECT_NE(result.status, 0) << result.out;

    std::map<std::string, std::string> on_disk = files_under(m.work());
    on_disk.erase("BAD.ZIP");
    std::set<std::string> names;
    for (const auto& [path, bytes] : on_disk) names.insert(path);
    EXPECT_EQ(names, c.written) << result.out;
    if (c.written.count("GOOD.TXT")) {
      EXPECT_EQ(on_disk["GOOD.TXT"], "good\r\n");
    }
    std::vector<std::string> reported = reported_names(result.out);
    EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), c.written) << result.out;
    EXPECT_EQ(reported.size(), c.written.size()) << result.out;
    EXPECT_GT(result.out.size(), 0u) << "says why";
  }
}

TEST_F(PkunzipSafetyTest, NoMemberLandsOutsideTheTarget) {
  make_archive(m.work() + "/HOSTILE.ZIP", {{"../EVIL.TXT", "1"},
                                           {"/ABS.TXT", "2"},
                                           {"C:\\DRIVE.TXT", "3"},
                                           {"DIR\\BACK.TXT", "4"},
                                           {"x/../../UP.TXT", "5"},
                                           {"ok file!.txt", "6"}});
  std::map<std::string, std::string> outside_before = files_under(m.machine.folder());
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, std::string> files;
  };
  const std::vector<Case> cases = {
      {{}, {{"ABS.TXT", "2"}, {"DRIVE.TXT", "3"}, {"BACK.TXT", "4"}, {"OK_FILE_.TXT", "6"}}},
      {{"-d"},
       {{"ABS.TXT", "2"}, {"DRIVE.TXT", "3"}, {"DIR/BACK.TXT", "4"}, {"OK_FILE_.TXT", "6"}}},
  };
  for (const Case& c : cases) {
    shell("cd '" + m.work() + "' && rm -rf ABS.TXT DRIVE.TXT BACK.TXT DIR OK_FILE_.TXT");
    std::vector<std::string> args = c.options;
    args.push_back("HOSTILE");
    ProcessOutput result = m.pkunzip(args);
    EXPECT_NE(result.status, 0) << "two members are refused\n" << result.out;
    std::map<std::string, std::string> on_disk = files_under(m.work());
    on_disk.erase("HOSTILE.ZIP");
    EXPECT_EQ(on_disk, c.files) << result.out;
    EXPECT_EQ(reported_names(result.out).size(), c.files.size()) << result.out;

    std::map<std::string, std::string> outside = files_under(m.machine.folder());
    for (const auto& [path, bytes] : on_disk) outside.erase("c/WORK/" + path);
    outside.erase("state");
    std::map<std::string, std::string> before = outside_before;
    before.erase("state");
    EXPECT_EQ(outside, before);
  }
}

// DOS opens its devices by these names in every folder; the members take names DOS can open,
// and the report says why.
TEST_F(PkunzipSafetyTest, MembersNamedAsDevicesTakeNamesOfFiles) {
  make_archive(m.work() + "/DEVICES.ZIP", {{"CON", "1"},
                                           {"nul.txt", "2"},
                                           {"LPT1.DOC", "3"},
                                           {"sub/AUX", "4"},
                                           {"COM1/X.TXT", "5"},
                                           {"CONSOLE.TXT", "6"}});
  ProcessOutput result = m.pkunzip({"-d", "DEVICES"});
  EXPECT_EQ(result.status, 0) << result.out;
  std::map<std::string, std::string> on_disk = files_under(m.work());
  on_disk.erase("DEVICES.ZIP");
  EXPECT_EQ(on_disk, (std::map<std::string, std::string>{{"_CON", "1"},
                                                         {"_NUL.TXT", "2"},
                                                         {"_LPT1.DOC", "3"},
                                                         {"SUB/_AUX", "4"},
                                                         {"_COM1/X.TXT", "5"},
                                                         {"CONSOLE.TXT", "6"}}))
      << result.out;
  EXPECT_NE(result.out.find(": _CON (CON is a DOS device)\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(": SUB\\_AUX (AUX is a DOS device)\r\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(reported_names(result.out).size(), 6u) << result.out;
}

TEST_F(PkunzipSafetyTest, ARefusedMemberThatNoFilespecPicksIsNoFailure) {
  make_archive(m.work() + "/HOSTILE.ZIP", {{"../EVIL.TXT", "1"}, {"GOOD.TXT", "2"}});
  ProcessOutput picked = m.pkunzip({"HOSTILE", "GOOD.TXT"});
  EXPECT_EQ(picked.status, 0) << picked.out;
  EXPECT_EQ(picked.out.find("EVIL"), std::string::npos) << picked.out;
  ProcessOutput refused = m.pkunzip({"-o", "HOSTILE", "EVIL.TXT"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.out.find("../EVIL.TXT"), std::string::npos) << refused.out;
  EXPECT_TRUE(reported_names(refused.out).empty()) << refused.out;
}

// A member whose path goes through one of the machine's own files would make that file a
// folder; it is refused like one that lands on it, on every drive whose \KEL holds them, while a
// path that only shares a name with one unpacks.
TEST_F(PkunzipSafetyTest, NoMemberMakesAFolderOfTheMachinesOwnFiles) {
  std::string drive_d = m.machine.mount('D');
  make_folder(drive_d + "/KEL");
  struct Case {
    std::string member;
    std::string target;
    std::string passes;  // the machine's file it goes through; empty when it unpacks
  };
  const std::vector<Case> cases = {
      {"KEL/RUNKEL.DAT/X.TXT", "C:\\", "C:\\KEL\\RUNKEL.DAT"},
      {"kel/Kelzip.dat/", "C:\\", "C:\\KEL\\KELZIP.DAT"},
      {"COMMAND.COM/X", "C:\\", "C:\\COMMAND.COM"},
      {"command.com/", "\\", "C:\\COMMAND.COM"},
      {"KELEXIT.DAT/SUB/X.TXT", "\\KEL\\", "C:\\KEL\\KELEXIT.DAT"},
      {"KEL/KELCHG.DAT/X.TXT", "D:\\", "D:\\KEL\\KELCHG.DAT"},
      {"GAMES/RUNKEL.DAT/X.TXT", "C:\\", ""},
      {"KEL/SUB/KELLIST.DAT/X.TXT", "C:\\", ""},
      {"COMMAND.COM/X", "C:\\KEL\\", ""},
  };
  for (const Case& c : cases) {
    make_archive(m.work() + "/THROUGH.ZIP", {{c.member, "inside"}, {"FINE.TXT", "fine"}});
    ProcessOutput result = m.pkunzip({"-d", "-o", "THROUGH", c.target});
    std::string host_target = c.target[0] == 'D' ? drive_d : m.machine.drive_c();
    if (c.target.find("KEL") != std::string::npos) host_target += "/KEL";
    EXPECT_EQ(read_file(host_target + "/FINE.TXT"), "fine") << c.member << result.out;
    if (c.passes.empty()) {
      EXPECT_EQ(result.status, 0) << c.member << result.out;
      continue;
    }
    EXPECT_NE(result.status, 0) << c.member << result.out;
    EXPECT_NE(
        result.out.find("it would pass through " + c.passes + ", a file of the machine's own"),
        std::string::npos)
        << c.member << result.out;
    std::string host =
        (c.passes[0] == 'D' ? drive_d : m.machine.drive_c()) + "/" + c.passes.substr(3);
    std::replace(host.begin(), host.end(), '\\', '/');
    EXPECT_FALSE(std::filesystem::is_directory(host)) << c.member << result.out;
  }
  EXPECT_EQ(read_file(m.machine.drive_c() + "/GAMES/RUNKEL.DAT/X.TXT"), "inside");
}

TEST_F(PkunzipSafetyTest, ASymbolicLinkMemberIsNotMadeALink) {
  write_file(m.src() + "/REAL.TXT", "real\r\n");
  shell("cd '" + m.src() + "' && ln -s /etc/passwd lnk && zip -q -y '" + m.work() +
        "/LINKS.ZIP' lnk REAL.TXT");
  ProcessOutput result = m.pkunzip({"-d", "LINKS.ZIP"});
  EXPECT_NE(result.status, 0);
  std::map<std::string, std::string> on_disk = files_under(m.work());
  on_disk.erase("LINKS.ZIP");
  EXPECT_EQ(on_disk, (std::map<std::string, std::string>{{"REAL.TXT", "real\r\n"}}));
  EXPECT_EQ(reported_names(result.out), (std::vector<std::string>{"REAL.TXT"})) << result.out;
}

TEST_F(PkunzipSafetyTest, AMemberThatUnpacksFarPastItsDeclaredSizeStopsEarly) {
  // A million zeros deflate to a few kilobytes; the headers claim ten bytes.
  std::string archive = m.work() + "/BOMB.ZIP";
  make_archive(archive, {{"BOMB.TXT", std::string(1000000, '\0')}});
  std::string bytes = read_file(archive);
  patch_file(archive, find_all(bytes, kLocalHeader)[0] + 22, le32(10));
  patch_file(archive, find_all(bytes, kCentralHeader)[0] + 24, le32(10));

  std::unique_ptr<HostPlatform> host = m.machine.open();
  CramPlatform platform(*host);
  platform.room = 200000;  // far more than it declares, far less than it holds
  EXPECT_NE(run_pkunzip(platform, {"pkunzip", "BOMB.ZIP"}), 0);
  EXPECT_NE(platform.out.find("more than its declared size"), std::string::npos) << platform.out;
  EXPECT_EQ(platform.room, 200000u) << "nothing of it was written";
  EXPECT_EQ(files_under(m.work()).size(), 1u);
}

TEST_F(PkunzipSafetyTest, AFullDiskStopsAndLeavesTheWrittenFilesWhole) {
  make_archive(m.work() + "/BIG.ZIP",
               {{"FIRST.TXT", "first\r\n"}, {"SECOND.BIN", pattern(100000)}, {"THIRD.TXT", "x"}});
  std::unique_ptr<HostPlatform> host = m.machine.open();
  CramPlatform platform(*host);
  platform.room = 50000;
  // The disk says how little it holds, so the members are written in archive order; -r0 lets
  // pkunzip write what fits rather than refuse the whole archive at once.
  platform.said_free = 50000;
  int status = run_pkunzip(platform, {"pkunzip", "-r0", "BIG.ZIP"});
  EXPECT_NE(status, 0);
  std::map<std::string, std::string> on_disk = files_under(m.work());
  on_disk.erase("BIG.ZIP");
  EXPECT_EQ(on_disk, (std::map<std::string, std::string>{{"FIRST.TXT", "first\r\n"}}));
  EXPECT_NE(platform.out.find("full"), std::string::npos) << platform.out;
  EXPECT_EQ(reported_names(platform.out), (std::vector<std::string>{"FIRST.TXT"}));
  EXPECT_TRUE(no_temporaries(m.work()));
}

// The disk says how much it has free: the members picked must fit, counting a replaced file's
// room as given back but its replacement's temporary as standing beside it while written.
TEST_F(PkunzipSafetyTest, MembersThatCannotFitOnTheDiskAreRefusedBeforeAnyIsWritten) {
  make_archive(m.work() + "/BIG.ZIP",
               {{"FIRST.TXT", "first\r\n"}, {"SECOND.BIN", pattern(100000)}, {"THIRD.TXT", "x"}});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::uint64_t free;
    bool old_files;  // each file is there already, as big as its member
    bool refused;
  };
  const Case cases[] = {
      {"too little room", {"BIG.ZIP"}, 60000, false, true},
      {"room enough", {"BIG.ZIP"}, 200000, false, false},
      {"only a small member picked", {"BIG.ZIP", "*.TXT"}, 60000, false, false},
      {"files replaced give back their room", {"-o", "BIG.ZIP"}, 110000, true, false},
      {"but a temporary stands beside its old file", {"-o", "BIG.ZIP"}, 100000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"FIRST.TXT", "SECOND.BIN", "THIRD.TXT"}) {
      ::unlink((m.work() + "/" + name).c_str());
    }
    if (c.old_files) {
      write_file(m.work() + "/FIRST.TXT", "old old");
      write_file(m.work() + "/SECOND.BIN", std::string(100000, 'o'));
      write_file(m.work() + "/THIRD.TXT", "o");
    }
    std::unique_ptr<HostPlatform> host = m.machine.open();
    CramPlatform platform(*host);
    platform.said_free = c.free;
    std::vector<std::string> args = {"pkunzip"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    int status = run_pkunzip(platform, args);
    std::size_t files = files_under(m.work()).size();
    if (c.refused) {
      EXPECT_EQ(status, 1);
      EXPECT_NE(platform.out.find("The archive is refused, as its members need"), std::string::npos)
          << platform.out;
      EXPECT_NE(platform.out.find(" free (-r0 unpacks what fits)"), std::string::npos);
      EXPECT_EQ(files, c.old_files ? 4u : 1u) << "nothing was written";
      if (c.old_files) {
        EXPECT_EQ(read_file(m.work() + "/SECOND.BIN"), std::string(100000, 'o'));
      }
    } else {
      EXPECT_EQ(status, 0) << platform.out;
      EXPECT_EQ(files, c.args.size() == 2 && c.args[1] == "*.TXT" ? 3u : 4u) << platform.out;
    }
  }
}

TEST_F(PkunzipSafetyTest, TheRoomNeededIsNamedAndMinusR0UnpacksWhatFits) {
  make_archive(m.work() + "/BIG.ZIP",
               {{"FIRST.TXT", "first\r\n"}, {"SECOND.BIN", pattern(100000)}, {"THIRD.TXT", "x"}});
  std::unique_ptr<HostPlatform> host = m.machine.open();
  CramPlatform platform(*host);
  platform.said_free = 50000;
  EXPECT_EQ(run_pkunzip(platform, {"pkunzip", "BIG.ZIP"}), 1);
  // Whole 4 KiB blocks for each file and one more for its entry: 2 + 26 + 2 blocks.
  EXPECT_NE(platform.out.find("need 122,880 bytes and the disk of C:\\WORK has 50,000 free"),
            std::string::npos)
      << platform.out;

  platform.out.clear();
  platform.room = 50000;
  EXPECT_EQ(run_pkunzip(platform, {"pkunzip", "-r0", "BIG.ZIP"}), 1);
  std::map<std::string, std::string> on_disk = files_under(m.work());
  on_disk.erase("BIG.ZIP");
  EXPECT_EQ(on_disk, (std::map<std::string, std::string>{{"FIRST.TXT", "first\r\n"}}));
  EXPECT_NE(platform.out.find("full"), std::string::npos) << platform.out;
}

}  // namespace
}  // namespace kel::testing
