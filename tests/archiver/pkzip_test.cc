// pkzip on a real machine, its archives checked by unzip: every file but the archive, -r with its
// paths, adding and replacing members, and failures that leave the old archive as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "archiver/pkzip.h"
#include "tests/archiver/archiver_machine.h"

namespace kel::testing {
namespace {

constexpr std::time_t kWhen = 1600000000;

std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct Member {
  std::string name;
  std::uint16_t method;
  std::uint32_t mode;
  std::time_t modified;
};

std::vector<Member> members_of(const std::string& host_path) {
  std::vector<Member> members;
  int error = 0;
  zip_t* archive = zip_open(host_path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system,
                                     &attributes);
    members.push_back({st.name, st.comp_method, attributes >> 16, st.mtime});
  }
  zip_discard(archive);
  return members;
}

class PkzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(m.work() + "/TEXT.TXT", std::string(20000, 'k'));
    write_file(m.work() + "/NOISE.BIN", noise(5000));
    write_file(m.work() + "/RUN.EXE", "#!/bin/sh\n");
    shell("chmod 755 '" + m.work() + "/RUN.EXE'");
    for (const char* name : {"TEXT.TXT", "NOISE.BIN", "RUN.EXE"}) {
      set_modified(m.work() + "/" + name, kWhen);
    }
  }

  void expect_unzip_test_passes(const std::string& archive) {
    ProcessOutput check = run({"/usr/bin/unzip", "-tq", archive});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }

  ArchiverMachine m;
};

TEST_F(PkzipTest, StarDotStarPacksEveryFileButTheArchive) {
  for (int round = 0; round < 2; ++round) {  // the second run finds the archive among the files
    ProcessOutput result = m.pkzip({"NEW.ZIP", "*.*"});
    ASSERT_EQ(result.status, 0) << result.out;
    expect_unzip_test_passes(m.work() + "/NEW.ZIP");
    std::vector<Member> members = members_of(m.work() + "/NEW.ZIP");
    ASSERT_EQ(members.size(), 3u);
    std::map<std::string, Member> by_name;
    for (const Member& member : members) by_name[member.name] = member;
    EXPECT_EQ(by_name["TEXT.TXT"].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(by_name["NOISE.BIN"].method, ZIP_CM_STORE) << "deflate would not make it smaller";
    EXPECT_TRUE(by_name["RUN.EXE"].mode & S_IXUSR);
    EXPECT_FALSE(by_name["TEXT.TXT"].mode & S_IXUSR);
    EXPECT_EQ(by_name["TEXT.TXT"].modified, kWhen);
    EXPECT_NE(result.out.find(round == 0 ? "Adding" : "Updating"), std::string::npos) << result.out;
  }
  for (const auto& [path, bytes] : files_under(m.work())) {
    EXPECT_EQ(path.find(".TMP"), std::string::npos) << path;
  }

  // And back again, with the Debian tool, contents and run bit intact.
  shell("mkdir '" + m.src() + "/out' && cd '" + m.src() + "/out' && unzip -q '" + m.work() +
        "/NEW.ZIP'");
  EXPECT_EQ(read_file(m.src() + "/out/NOISE.BIN"), noise(5000));
  EXPECT_TRUE(is_executable(m.src() + "/out/RUN.EXE"));
}

// A new archive is written out by pkzip itself, one added to by the library: both must lay out the
// same bytes, so a new archive is checked against the library's writing into an empty file. The
// files hold the cases each field has: empty, stored, deflated whole and in pieces, a time before
// 1980, a mode of its own, names in UTF-8 and in another code page, and past 65,535 members the
// 64-bit end records.
TEST_F(PkzipTest, ANewArchiveHasTheBytesTheLibraryWouldWrite) {
  make_folder(m.work() + "/T/SUB");
  write_file(m.work() + "/T/EMPTY.TXT", "");
  write_file(m.work() + "/T/TINY.TXT", "tiny");
  write_file(m.work() + "/T/TEXT.TXT", std::string(30000, 't'));
  std::string pieces;
  for (int i = 0; pieces.size() < 2'600'000; ++i) pieces += std::to_string(i * 7919) + "\n";
  write_file(m.work() + "/T/SUB/PIECES.TXT", pieces);
  write_file(m.work() + "/T/SUB/NOISE.BIN", noise(1'500'000));
  write_file(m.work() + "/T/caf\xc3\xa9.txt", "utf-8");
  write_file(m.work() + "/T/CAF\xc9.TXT", "code page");
  shell("touch -d 1975-06-01 '" + m.work() + "/T/SUB/OLD.TXT' && chmod 600 '" + m.work() +
        "/T/TINY.TXT'");
  make_folder(m.work() + "/MANY");
  shell("cd '" + m.work() + "/MANY' && for d in $(seq 100 169); do mkdir D$d && " +
        "(cd D$d && seq -f F%g.TXT 1000 1999 | xargs touch); done");
  for (const char* spec : {"T\\*.*", "MANY\\*.*"}) {
    SCOPED_TRACE(spec);
    write_file(m.work() + "/LIBRARY.ZIP", "");
    ProcessOutput ours = m.pkzip({"-r", "OURS.ZIP", spec});
    ProcessOutput library = m.pkzip({"-r", "LIBRARY.ZIP", spec});
    ASSERT_EQ(ours.status, 0) << ours.out;
    ASSERT_EQ(library.status, 0) << library.out;
    EXPECT_EQ(ours.out, library.out);
    EXPECT_TRUE(read_file(m.work() + "/OURS.ZIP") == read_file(m.work() + "/LIBRARY.ZIP"));
    expect_unzip_test_passes(m.work() + "/OURS.ZIP");
    shell("rm -f '" + m.work() + "/OURS.ZIP'");
  }
}

// -r: the pattern in every folder below, paths stored with each part as unpacking would make it,
// so that the unpacked tree has the names the archive lists.
TEST_F(PkzipTest, RecursionStoresThePathsBelowTheFilespecsFolder) {
  make_folder(m.work() + "/SUB/Deep er");
  write_file(m.work() + "/SUB/x.txt", "x\r\n");
  write_file(m.work() + "/SUB/y.bin", "y");
  write_file(m.work() + "/SUB/Deep er/a b!.txt", "deep\r\n");
  ProcessOutput result = m.pkzip({"-r", "TREE.ZIP", "*.TXT"});
  ASSERT_EQ(result.status, 0) << result.out;
  expect_unzip_test_passes(m.work() + "/TREE.ZIP");
  std::vector<std::string> names;
  for (const Member& member : members_of(m.work() + "/TREE.ZIP")) names.push_back(member.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SUB/", "SUB/Deep_er/", "SUB/Deep_er/a_b_.txt",
                                             "SUB/x.txt", "TEXT.TXT"}));
  // Without -r, folders are not entered.
  ProcessOutput flat = m.pkzip({"FLAT.ZIP", "*.TXT"});
  ASSERT_EQ(flat.status, 0) << flat.out;
  EXPECT_EQ(members_of(m.work() + "/FLAT.ZIP").size(), 1u);

  ArchiverMachine other;
  shell("cp '" + m.work() + "/TREE.ZIP' '" + other.work() + "/'");
  ProcessOutput unpacked = other.pkunzip({"-d", "TREE.ZIP"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.out;
  EXPECT_EQ(read_file(other.work() + "/SUB/DEEP_ER/A_B_.TXT"), "deep\r\n");
  EXPECT_EQ(read_file(other.work() + "/SUB/X.TXT"), "x\r\n");
}

// -r stores every folder it walks as a member with its time, so an empty one comes back under
// every reader, and the folders keep their times; adding to an archive stores them too.
TEST_F(PkzipTest, FoldersAreStoredWithTheirTimesAndEmptyOnesComeBack) {
  constexpr std::time_t kFolderTime = 1589000000;
  make_folder(m.work() + "/GAME/SAVES");
  make_folder(m.work() + "/GAME/DATA/LEVELS");
  write_file(m.work() + "/GAME/DATA/LEVELS/ONE.DAT", "one\r\n");
  write_file(m.work() + "/GAME/PLAY.EXE", "MZ");
  for (const char* folder : {"SAVES", "DATA/LEVELS", "DATA"}) {
    set_modified(m.work() + "/GAME/" + folder, kFolderTime);
  }
  ASSERT_EQ(m.pkzip({"-r", "NEW.ZIP", "GAME\\*.*"}).status, 0);
  shell("cd '" + m.work() + "' && zip -q ADDED.ZIP GAME/PLAY.EXE");
  ASSERT_EQ(m.pkzip({"-r", "ADDED.ZIP", "GAME\\*.*"}).status, 0);
  std::vector<std::string> names;
  for (const Member& member : members_of(m.work() + "/NEW.ZIP")) names.push_back(member.name);
  // The folders come first, as unzip gives a folder its time only then.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 3),
            (std::set<std::string>{"SAVES/", "DATA/", "DATA/LEVELS/"}));
  struct Reader {
    const char* name;
    std::string command;  // ARCHIVE and OUT stand for the host paths
  };
  const Reader readers[] = {
      {"unzip", "unzip -q ARCHIVE -d OUT"},
      {"7zz", "7zz x -bd -y -oOUT ARCHIVE >/dev/null"},
      {"pkunzip", program("pkunzip") + " -d ARCHIVE OUT"},
  };
  for (const char* archive : {"NEW.ZIP", "ADDED.ZIP"}) {
    for (const Reader& reader : readers) {
      SCOPED_TRACE(std::string(archive) + " by " + reader.name);
      bool ours = std::string(reader.name) == "pkunzip";
      std::string out = ours ? "'C:\\WORK\\OUT\\'" : m.work() + "/OUT";
      std::string line = reader.command;
      line.replace(line.find("ARCHIVE"), 7, ours ? archive : m.work() + "/" + archive);
      line.replace(line.find("OUT"), 3, out);
      shell("rm -rf '" + m.work() + "/OUT' && mkdir '" + m.work() + "/OUT' && " + line);
      std::string got = m.work() + "/OUT/";
      EXPECT_TRUE(std::filesystem::is_directory(got + "SAVES"));
      EXPECT_TRUE(std::filesystem::is_empty(got + "SAVES"));
      for (const char* folder : {"SAVES", "DATA", "DATA/LEVELS"}) {
        EXPECT_EQ(modified(got + folder), kFolderTime) << folder;
      }
      EXPECT_EQ(read_file(got + "DATA/LEVELS/ONE.DAT"), "one\r\n");
    }
  }
}

// Each part of every name, at the top as below it, is stored as unpacking makes it, so two
// files that would land on one file are told apart when packing.
TEST_F(PkzipTest, OneNameRuleHoldsAtEveryDepth) {
  make_folder(m.work() + "/T/My Dir!");
  write_file(m.work() + "/T/top file!.txt", "top");
  write_file(m.work() + "/T/My Dir!/in file.txt", "in");
  write_file(m.work() + "/T/a b.dat", "first");
  write_file(m.work() + "/T/a_b.dat", "second");
  ProcessOutput result = m.pkzip({"-r", "NAMES.ZIP", "T\\*.*"});
  EXPECT_EQ(result.status, 1) << result.out;
  std::set<std::string> names;
  for (const Member& member : members_of(m.work() + "/NAMES.ZIP")) names.insert(member.name);
  EXPECT_TRUE(names.count("top_file_.txt")) << result.out;
  EXPECT_TRUE(names.count("My_Dir_/in_file.txt")) << result.out;
  EXPECT_EQ(names.count("a_b.dat"), 1u);
  EXPECT_NE(result.out.find("an earlier file has the member name a_b.dat"), std::string::npos)
      << result.out;
}

// DOS opens the device by such a name, never the host file, which is left out and named.
TEST_F(PkzipTest, AHostFileNamedAsADeviceIsLeftOut) {
  write_file(m.work() + "/nul.txt", "not reachable\r\n");
  ProcessOutput result = m.pkzip({"DEV.ZIP", "*.TXT"});
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(result.out.find("Left out nul.txt: DOS opens the device NUL by its name"),
            std::string::npos)
      << result.out;
  std::vector<std::string> names;
  for (const Member& member : members_of(m.work() + "/DEV.ZIP")) names.push_back(member.name);
  EXPECT_EQ(names, (std::vector<std::string>{"TEXT.TXT"}));
}

TEST_F(PkzipTest, AddReplacesAMemberOfTheSameNameAndKeepsTheOthers) {
  write_file(m.src() + "/keep.txt", "kept\r\n");
  write_file(m.src() + "/text.txt", "older\r\n");
  shell("cd '" + m.src() + "' && zip -q '" + m.work() + "/OLD.ZIP' keep.txt text.txt");
  // The interpreter hands "pkzip/a OLD.ZIP TEXT.TXT" over with "/a" as the first argument.
  ProcessOutput result = m.pkzip({"/a", "OLD.ZIP", "TEXT.TXT"});
  ASSERT_EQ(result.status, 0) << result.out;
  expect_unzip_test_passes(m.work() + "/OLD.ZIP");
  std::vector<Member> members = members_of(m.work() + "/OLD.ZIP");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "keep.txt");

  ArchiverMachine other;
  shell("cp '" + m.work() + "/OLD.ZIP' '" + other.work() + "/'");
  ProcessOutput unpacked = other.pkunzip({"OLD.ZIP"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.out;
  EXPECT_EQ(read_file(other.work() + "/TEXT.TXT"), std::string(20000, 'k'));
  EXPECT_EQ(read_file(other.work() + "/KEEP.TXT"), "kept\r\n");
}

TEST_F(PkzipTest, FailuresLeaveTheOldArchiveAsItWas) {
  ASSERT_EQ(m.pkzip({"OLD.ZIP", "TEXT.TXT"}).status, 0);
  const std::string before = read_file(m.work() + "/OLD.ZIP");
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::size_t room;
    std::string unreadable;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a missing file", {"pkzip", "OLD.ZIP", "GONE.TXT"}, SIZE_MAX, "", "not found"},
      {"a pattern that matches nothing", {"pkzip", "OLD.ZIP", "*.DOC"}, SIZE_MAX, "", "matches"},
      {"an unreadable file", {"pkzip", "OLD.ZIP", "*.*"}, SIZE_MAX, "NOISE.BIN", "NOISE.BIN"},
      {"a full disk", {"pkzip", "OLD.ZIP", "*.*"}, 3000, "", "disk is full"},
      {"a full disk under a new archive", {"pkzip", "FRESH.ZIP", "*.*"}, 3000, "", "disk is full"},
      {"an unknown switch", {"pkzip", "-x", "OLD.ZIP", "*.*"}, SIZE_MAX, "", "switch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<HostPlatform> host = m.machine.open();
    CramPlatform platform(*host);
    platform.room = c.room;
    platform.unreadable = c.unreadable;
    EXPECT_NE(run_pkzip(platform, c.args), 0);
    EXPECT_NE(platform.out.find(c.says), std::string::npos) << platform.out;
    EXPECT_EQ(read_file(m.work() + "/OLD.ZIP"), before);
    EXPECT_FALSE(file_exists(m.work() + "/FRESH.ZIP"));
    for (const auto& [path, bytes] : files_under(m.work())) {
      EXPECT_EQ(path.find(".TMP"), std::string::npos) << path;
    }
  }

  ProcessOutput missing = m.pkzip({"FRESH.ZIP", "GONE.TXT"});
  EXPECT_NE(missing.status, 0);
  EXPECT_FALSE(file_exists(m.work() + "/FRESH.ZIP"));

  write_file(m.work() + "/FAKE.ZIP", "not an archive");
  EXPECT_NE(m.pkzip({"FAKE.ZIP", "TEXT.TXT"}).status, 0);
  EXPECT_EQ(read_file(m.work() + "/FAKE.ZIP"), "not an archive");
}

// The files a folder gives are those its names resolve to: a link that leads out of the drive and
// names DOS cannot take are left out, a link inside is packed as its file, and of names that differ
// only in case the one the resolver picks is packed, once.
TEST_F(PkzipTest, PacksTheFilesTheNamesResolveTo) {
  const std::string pick = m.work() + "/PICK";
  make_folder(pick);
  write_file(pick + "/PLAIN.TXT", "plain");
  write_file(pick + "/lower.txt", "lower");
  write_file(pick + "/TWIN.TXT", "upper twin");
  write_file(pick + "/twin.txt", "lower twin");
  write_file(pick + "/Mixed.txt", "first in name order");
  write_file(pick + "/mixed.TXT", "second in name order");
  write_file(pick + "/a+b.txt", "no DOS name");
  write_file(pick + "/back\\slash.txt", "a backslash in the host name");
  ASSERT_EQ(::symlink("/etc/hostname", (pick + "/OUT.TXT").c_str()), 0);
  ASSERT_EQ(::symlink("PLAIN.TXT", (pick + "/IN.TXT").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/hostname", (pick + "/out2.txt").c_str()), 0);
  // The resolver takes the upper-case spelling, so a plain file is lost behind its twin.
  ASSERT_EQ(::symlink("/etc/hostname", (pick + "/HIDDEN.TXT").c_str()), 0);
  write_file(pick + "/hidden.txt", "behind a link out of the drive");

  ProcessOutput result = m.pkzip({"PICK.ZIP", "PICK\\*.*"});
  // Every file left out is named with the reason, and the status says some were.
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::string outside = "it is a link that leads outside its drive";
  const std::string character = "its name holds a character that DOS names cannot hold";
  for (const auto& [name, reason] : std::vector<std::pair<std::string, std::string>>{
           {"HIDDEN.TXT", outside},
           {"OUT.TXT", outside},
           {"out2.txt", outside},
           {"a+b.txt", character},
           {"back\\slash.txt", character},
           {"hidden.txt", "DOS takes its name for another's that differs from it only in case"},
           {"mixed.TXT", "its name differs from Mixed.txt only in case"},
           {"twin.txt", "its name differs from TWIN.TXT only in case"}}) {
    EXPECT_NE(result.out.find("Left out PICK\\" + name + ": " + reason + "\r\n"), std::string::npos)
        << name << "\n"
        << result.out;
  }
  int error = 0;
  zip_t* archive = zip_open((m.work() + "/PICK.ZIP").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  std::map<std::string, std::string> packed;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st), 0);
    std::string bytes(st.size, '\0');
    zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(zip_fread(member, bytes.data(), bytes.size()), static_cast<zip_int64_t>(st.size));
    zip_fclose(member);
    packed[st.name] = bytes;
  }
  zip_discard(archive);
  EXPECT_EQ(packed, (std::map<std::string, std::string>{{"IN.TXT", "plain"},
                                                        {"Mixed.txt", "first in name order"},
                                                        {"PLAIN.TXT", "plain"},
                                                        {"TWIN.TXT", "upper twin"},
                                                        {"lower.txt", "lower"}}));
}

// -r over a tree with names DOS cannot spell, twins in case below the top and two filespecs whose
// files would take one member name: the rest is packed, each file left out is named with the
// reason, and the status is 1.
TEST_F(PkzipTest, NoFileIsLeftOutInSilence) {
  const std::string repro = m.work() + "/REPRO";
  make_folder(repro + "/C++");
  make_folder(repro + "/SUB");
  make_folder(m.work() + "/A");
  make_folder(m.work() + "/B");
  for (const char* name : {"c++filt.1", "A::B.3pm", "C++/README", "OK.TXT", "SUB/x.txt",
                           "SUB/X.TXT", "../A/SAME.TXT", "../B/SAME.TXT"}) {
    write_file(repro + "/" + name, name);
  }
  ProcessOutput result = m.pkzip({"-r", "REPRO.ZIP", "REPRO\\*.*"});
  EXPECT_EQ(result.status, 1) << result.out;
  for (const char* left_out :
       {"Left out REPRO\\A::B.3pm: its name holds a character", "Left out REPRO\\C++\\: its name",
        "Left out REPRO\\c++filt.1: its name", "Left out REPRO\\SUB\\x.txt: its name differs"}) {
    EXPECT_NE(result.out.find(left_out), std::string::npos) << left_out << "\n" << result.out;
  }
  std::vector<std::string> names;
  for (const Member& member : members_of(m.work() + "/REPRO.ZIP")) names.push_back(member.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"OK.TXT", "SUB/", "SUB/X.TXT"}));

  ProcessOutput same = m.pkzip({"SAME.ZIP", "A\\SAME.TXT", "B\\SAME.TXT", "A\\*.TXT"});
  EXPECT_EQ(same.status, 1) << same.out;
  EXPECT_NE(same.out.find("Left out B\\SAME.TXT: an earlier file has the member name SAME.TXT"),
            std::string::npos)
      << same.out;
  EXPECT_EQ(members_of(m.work() + "/SAME.ZIP").size(), 1u);
  // A file that two filespecs pick is packed once, and that is no failure.
  EXPECT_EQ(m.pkzip({"TWICE.ZIP", "A\\SAME.TXT", "A\\*.TXT"}).status, 0);
  // With every file left out there is no member, and so no archive.
  EXPECT_EQ(m.pkzip({"NONE.ZIP", "REPRO\\*.1"}).status, 1);
  EXPECT_FALSE(file_exists(m.work() + "/NONE.ZIP"));
}

// A self-extracting archive: a program in front of the members, the offsets counting it, as
// "zip -A" makes it. Adding keeps the program and makes offsets that count it again.
TEST_F(PkzipTest, AddingToASelfExtractingArchiveKeepsItsFront) {
  const std::string front = read_file(std::string(KEL_TEST_DOS_DIR) + "/HELLO.EXE");
  write_file(m.src() + "/old.txt", "old member\r\n");
  shell("cd '" + m.src() +
        "' && zip -q plain.zip old.txt && cat '" KEL_TEST_DOS_DIR "/HELLO.EXE' plain.zip > '" +
        m.work() + "/SFX.EXE' && zip -q -A '" + m.work() + "/SFX.EXE'");
  expect_unzip_test_passes(m.work() + "/SFX.EXE");
  ProcessOutput result = m.pkzip({"-a", "SFX.EXE", "TEXT.TXT"});
  ASSERT_EQ(result.status, 0) << result.out;
  const std::string after = read_file(m.work() + "/SFX.EXE");
  EXPECT_EQ(after.substr(0, front.size()), front);
  expect_unzip_test_passes(m.work() + "/SFX.EXE");
  ProcessOutput listed = run({"/usr/bin/unzip", "-Z1", m.work() + "/SFX.EXE"});
  EXPECT_EQ(listed.out, "old.txt\nTEXT.TXT\n");
  // Ours reads it back too, and a second add keeps the front again.
  ASSERT_EQ(m.pkzip({"-a", "SFX.EXE", "NOISE.BIN"}).status, 0);
  EXPECT_EQ(read_file(m.work() + "/SFX.EXE").substr(0, front.size()), front);
  ProcessOutput tested = m.pkunzip({"-t", "SFX.EXE"});
  EXPECT_EQ(tested.status, 0) << tested.out;
  EXPECT_NE(tested.out.find("Sound NOISE.BIN"), std::string::npos) << tested.out;
}

// An unreadable file is found by the packing itself now, wherever it stands among the files: the
// report is still that one line, and the archive is left as it was.
TEST_F(PkzipTest, AnUnreadableFileIsToldAloneWhereverItStands) {
  make_folder(m.work() + "/MANY");
  for (int i = 0; i < 300; ++i) {
    write_file(m.work() + "/MANY/F" + std::to_string(i) + ".TXT",
               std::string(100 + i, 'a' + i % 26));
  }
  ASSERT_EQ(m.pkzip({"OLD.ZIP", "TEXT.TXT"}).status, 0);
  const std::string before = read_file(m.work() + "/OLD.ZIP");
  for (const char* name : {"F0.TXT", "F250.TXT", "F99.TXT"}) {
    for (const char* archive : {"OLD.ZIP", "FRESH.ZIP"}) {
      SCOPED_TRACE(std::string(name) + " into " + archive);
      std::unique_ptr<HostPlatform> host = m.machine.open();
      CramPlatform platform(*host);
      platform.unreadable = name;
      EXPECT_EQ(run_pkzip(platform, {"pkzip", archive, "MANY\\*.*"}), 1);
      EXPECT_EQ(platform.out, "Cannot read MANY\\" + std::string(name) + ": " +
                                  std::string(describe(DosError::access_denied)) + "\r\n");
      EXPECT_EQ(read_file(m.work() + "/OLD.ZIP"), before);
      EXPECT_FALSE(file_exists(m.work() + "/FRESH.ZIP"));
      for (const auto& [path, bytes] : files_under(m.work())) {
        EXPECT_EQ(path.find(".TMP"), std::string::npos) << path;
      }
    }
  }
}

}  // namespace
}  // namespace kel::testing
