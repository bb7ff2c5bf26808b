// pkunzip with many worker threads: the report in archive order with its questions in place, a
// damaged member among many, and the same files and report as one thread gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "archiver/pkunzip.h"
#include "platform/dos_path.h"
#include "platform/host_platform.h"
#include "tests/archiver/archiver_machine.h"

namespace kel::testing {
namespace {

const std::string kLocalHeader("PK\x03\x04", 4);
const std::string kCentralHeader("PK\x01\x02", 4);

// Runs pkunzip in C:\WORK with the number of threads given.
ProcessOutput pkunzip_on(int threads, const std::vector<std::string>& args,
                         const std::string& input = "") {
  std::vector<std::string> argv = {program("pkunzip")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, input, {{"KEL_ARCHIVER_THREADS", std::to_string(threads)}});
}

std::string member_name(int i) {
  std::string digits = std::to_string(i);
  return "M" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits + ".TXT";
}

std::string member_bytes(int i) { return "member " + std::to_string(i) + "\r\n"; }

// Bytes that deflate well but not into nothing, with stretches of noise between.
std::string mixed(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    if (random() % 4 == 0) {
      for (int k = 0; k < 3000; ++k) bytes += static_cast<char>(random());
    } else {
      bytes += "line " + std::to_string(random() % 1000) + " of the text\r\n";
    }
  }
  bytes.resize(size);
  return bytes;
}

bool no_temporaries(const std::string& folder) {
  for (const auto& [path, bytes] : files_under(folder)) {
    if (path.find(".TMP") != std::string::npos) return false;
  }
  return true;
}

// Report lines that pass a column test, as "? NAME" for a question and "NAME" for a file.
std::vector<std::string> marked_lines(const std::string& report) {
  std::vector<std::string> marks;
  std::string line;
  for (char c : report) {
    if (c == '\n') continue;
    if (c != '\r') {
      line += c;
      continue;
    }
    if (line.size() > 24 && line[22] == '!') {
      marks.push_back("? " + line.substr(24, line.find(' ', 24) - 24));
    }
    if (line.size() > 13 && line[11] == ':') marks.push_back(line.substr(13));
    line.clear();
  }
  return marks;
}

class PkunzipThreadsTest : public ::testing::Test {
 protected:
  ArchiverMachine m;
};

TEST_F(PkunzipThreadsTest, ManyThreadsReportInArchiveOrderWithEachQuestionInItsPlace) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= 200; ++i) members.push_back({member_name(i), member_bytes(i)});
  make_archive(m.work() + "/MANY.ZIP", members);

  // Every seventh file is there already; the answers go yes, no, yes, ...
  std::string answers;
  std::vector<std::string> expected;
  std::set<int> renewed;
  for (int i = 1; i <= 200; ++i) {
    if (i % 7 != 0) {
      expected.push_back(member_name(i));
      continue;
    }
    write_file(m.work() + "/" + member_name(i), "old");
    expected.push_back("? " + member_name(i));
    bool yes = answers.size() % 2 == 0;
    answers += yes ? "y\n" : "n\n";
    if (yes) {
      expected.push_back(member_name(i));
      renewed.insert(i);
    }
  }

  ProcessOutput result = pkunzip_on(8, {"MANY.ZIP"}, answers);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(marked_lines(result.out), expected) << result.out;
  for (int i = 1; i <= 200; ++i) {
    std::string bytes = read_file(m.work() + "/" + member_name(i));
    bool old = i % 7 == 0 && !renewed.count(i);
    EXPECT_EQ(bytes, old ? "old" : member_bytes(i)) << member_name(i);
  }
}

// The unpack writes every member of a folder under the temporary names it has locked, one after
// the other; a temporary that another run holds is neither used nor touched.
TEST_F(PkunzipThreadsTest, TemporaryNamesServeMemberAfterMemberAndAnotherRunsAreLeftAlone) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= 120; ++i) {
    members.push_back({(i % 2 ? "A/" : "B/") + member_name(i), member_bytes(i)});
  }
  make_archive(m.work() + "/TREE.ZIP", members);
  make_folder(m.work() + "/A");
  write_file(m.work() + "/A/PKUZ1.TMP", "another run's");
  std::unique_ptr<HostPlatform> other_run = m.machine.open();
  Result<Handle> held = other_run->lock_name("C:\\WORK\\A\\PKUZ1.TMP", LockWait::no_wait);
  ASSERT_TRUE(held);
  for (int threads : {1, 4}) {
    ProcessOutput result = pkunzip_on(threads, {"-d", "-o", "TREE.ZIP"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    for (int i = 1; i <= 120; ++i) {
      std::string path = m.work() + (i % 2 ? "/A/" : "/B/") + member_name(i);
      ASSERT_EQ(read_file(path), member_bytes(i)) << path;
    }
    EXPECT_EQ(read_file(m.work() + "/A/PKUZ1.TMP"), "another run's");
    std::size_t temporaries = 0;
    for (const auto& [path, bytes] : files_under(m.work())) {
      temporaries += path.find(".TMP") != std::string::npos;
    }
    EXPECT_EQ(temporaries, 1u);
  }
  (void)other_run->close(*held);
}

// A machine on the host whose folders swap through the room-keeping calls of CramPlatform, in
// three renames, as the host's handle swaps in one: the swapped road with a disk that fills.
class SwappingCram : public CramPlatform {
 public:
  using CramPlatform::CramPlatform;
  Result<std::unique_ptr<DirectoryHandle>> open_directory(std::string_view path) override {
    Result<std::unique_ptr<DirectoryHandle>> inner = CramPlatform::open_directory(path);
    if (!inner) return inner.error();
    return std::unique_ptr<DirectoryHandle>(new Folder(*this, std::move(*inner)));
  }

 private:
  class Folder : public DirectoryHandle {
   public:
    Folder(Platform& platform, std::unique_ptr<DirectoryHandle> inner)
        : platform_(platform), inner_(std::move(inner)) {}
    const std::string& dos() const override { return inner_->dos(); }
    Result<Handle> create_new_file(std::string_view name) override {
      return inner_->create_new_file(name);
    }
    Result<std::optional<Handle>> create_unnamed_file() override {
      return inner_->create_unnamed_file();
    }
    Status name_unnamed_file(Handle file, std::string_view name) override {
      return inner_->name_unnamed_file(file, name);
    }
    Status rename_file(std::string_view from, std::string_view to) override {
      return inner_->rename_file(from, to);
    }
    Result<std::optional<Handle>> reopen_file(std::string_view name, std::uint64_t size,
                                              std::optional<std::uint32_t> unix_mode) override {
      return inner_->reopen_file(name, size, unix_mode);
    }
    Result<std::optional<std::string>> same_file(std::string_view name, std::string_view bytes,
                                                 std::int64_t modified,
                                                 std::optional<std::uint32_t> unix_mode) override {
      return inner_->same_file(name, bytes, modified, unix_mode);
    }
    Status delete_file(std::string_view name) override { return inner_->delete_file(name); }
    Status set_modified(std::string_view name, std::int64_t modified) override {
      return inner_->set_modified(name, modified);
    }
    Status set_unix_mode(std::string_view name, std::uint32_t mode) override {
      return inner_->set_unix_mode(name, mode);
    }
    Result<std::optional<std::string>> swap_files(std::string_view from,
                                                  std::string_view to) override {
      Result<ResolvedPath> there = platform_.resolve(dos() + "\\" + std::string(to));
      if (!there || !there->exists) return std::optional<std::string>();
      std::string name = split_dos_path(there->dos).parts.back();
      // A name of the temporary's own, as threads swap in one folder at once.
      std::string aside = std::string(from.substr(0, from.find('.'))) + ".$$$";
      Status moved = inner_->rename_file(name, aside);
      if (moved.failed()) return moved;
      if (Status in = inner_->rename_file(from, name); in.failed()) return in;
      if (Status out = inner_->rename_file(aside, from); out.failed()) return out;
      return std::optional<std::string>(name);
    }

   private:
    Platform& platform_;
    std::unique_ptr<DirectoryHandle> inner_;
  };
};

// New files take their names on the workers, ahead of the report, and replaced ones keep their
// old files until reported: when the disk fills, the files after the member that did not fit go
// again (or are swapped back), so the disk holds what one thread leaves. So too where a folder
// holds so many members that every worker makes files in it.
TEST_F(PkunzipThreadsTest, AFullDiskLeavesTheFilesOfOneThreadWhetherFilesAreNewOrReplaced) {
  struct Layout {
    int members;
    int folders;
  };
  for (Layout layout : {Layout{240, 12}, Layout{1300, 1}}) {
    SCOPED_TRACE(layout.members);
    auto folder_of = [&](int i) {
      return "D" + std::to_string(layout.folders > 1 ? i % layout.folders : i % 40 == 0);
    };
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 1; i <= layout.members; ++i) {
      members.push_back({folder_of(i) + "/" + member_name(i), member_bytes(i)});
    }
    make_archive(m.work() + "/TINY.ZIP", members);
    for (bool replacing : {false, true}) {
      SCOPED_TRACE(replacing ? "replaced" : "new");
      std::map<int, std::map<std::string, std::string>> left;
      std::map<int, std::vector<std::string>> reported;
      for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::string name = std::string(replacing ? "OLD" : "NEW") + std::to_string(threads) + "_" +
                           std::to_string(layout.members);
        make_folder(m.work() + "/" + name);
        for (int i = 1; replacing && i <= layout.members; ++i) {
          make_folder(m.work() + "/" + name + "/" + folder_of(i));
          write_file(m.work() + "/" + name + "/" + folder_of(i) + "/" + member_name(i), "old");
        }
        ::setenv("KEL_ARCHIVER_THREADS", std::to_string(threads).c_str(), 1);
        std::unique_ptr<HostPlatform> host = m.machine.open();
        SwappingCram platform(*host);
        platform.room = 1000;  // about a hundred members' worth
        EXPECT_EQ(run_pkunzip(platform, {"pkunzip", "-d", "-o", "TINY.ZIP", name + "\\"}), 1);
        ::unsetenv("KEL_ARCHIVER_THREADS");
        left[threads] = files_under(m.work() + "/" + name);
        reported[threads] = marked_lines(platform.out);
        EXPECT_NE(platform.out.find("Stopped, as no further member can be written"),
                  std::string::npos);
      }
      std::size_t renewed = 0;
      for (const auto& [path, bytes] : left[1]) renewed += bytes != "old";
      EXPECT_EQ(renewed, reported[1].size());
      EXPECT_GT(renewed, 50u);
      EXPECT_EQ(left[1], left[4]);
      EXPECT_EQ(reported[1], reported[4]);
    }
  }
}

// Over the files the last unpack left, on several threads: every file renewed under its name as
// it stands, the report as one thread gives it, and no temporary left.
TEST_F(PkunzipThreadsTest, UnpackingOverTheLastRunRenewsEveryFileWhereItStands) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= 300; ++i) {
    members.push_back({"D" + std::to_string(i % 6) + "/" + member_name(i), member_bytes(i)});
  }
  make_archive(m.work() + "/TREE.ZIP", members);
  std::map<int, std::string> reports;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::string out = m.work() + "/OUT" + std::to_string(threads);
    make_folder(out);
    ASSERT_EQ(
        pkunzip_on(threads, {"-d", "TREE.ZIP", "OUT" + std::to_string(threads) + "\\"}).status, 0);
    // One file spelt in lower case by another program, one changed since.
    ::rename((out + "/D1/" + member_name(1)).c_str(), (out + "/D1/m001.txt").c_str());
    write_file(out + "/D2/" + member_name(2), "changed");
    ProcessOutput over =
        pkunzip_on(threads, {"-d", "-o", "TREE.ZIP", "OUT" + std::to_string(threads) + "\\"});
    EXPECT_EQ(over.status, 0) << over.out << over.err;
    reports[threads] = over.out;
    EXPECT_NE(over.out.find("D1\\m001.txt"), std::string::npos) << over.out;
    std::map<std::string, std::string> files = files_under(out);
    EXPECT_EQ(files.size(), 300u);
    EXPECT_EQ(files["D1/m001.txt"], member_bytes(1));
    EXPECT_EQ(files["D2/" + member_name(2)], member_bytes(2));
    for (int i = 3; i <= 300; ++i) {
      EXPECT_EQ(files["D" + std::to_string(i % 6) + "/" + member_name(i)], member_bytes(i));
    }
    EXPECT_TRUE(no_temporaries(out));
  }
  EXPECT_EQ(marked_lines(reports[1]), marked_lines(reports[4]));
}

// Tiny members over the last run are compared with their files on the threads and written one
// after the other where they differ: the questions come one at a time in their places, a damaged
// member's message stands in its place, and files and report are what one thread gives.
TEST_F(PkunzipThreadsTest, ComparedOverTheLastRunTheQuestionsAndDamageAreOneThreads) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= 400; ++i) {
    members.push_back({"D" + std::to_string(i % 8) + "/" + member_name(i), member_bytes(i)});
  }
  make_archive(m.work() + "/TREE.ZIP", members);
  // The same archive with a byte of member 200's data flipped.
  std::string bytes = read_file(m.work() + "/TREE.ZIP");
  std::size_t at = find_all(bytes, kLocalHeader)[199] + 30 + 3 + member_name(200).size() + 2;
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  write_file(m.work() + "/DAMAGED.ZIP", bytes);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string answers;
  };
  // Member 3 and member 5 differ from what the last run left; the others are as it left them.
  for (const Case& c : {Case{"asked", {"-d", "TREE.ZIP"}, "y\nn\ny\na\n"},
                        Case{"damaged", {"-d", "-o", "DAMAGED.ZIP"}, ""}}) {
    SCOPED_TRACE(c.name);
    std::map<int, std::map<std::string, std::string>> left;
    std::map<int, ProcessOutput> runs;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      std::string out = std::string(c.name) + std::to_string(threads);
      make_folder(m.work() + "/" + out);
      ASSERT_EQ(pkunzip_on(1, {"-d", "TREE.ZIP", out + "\\"}).status, 0);
      write_file(m.work() + "/" + out + "/D3/" + member_name(3), "changed 3");
      write_file(m.work() + "/" + out + "/D5/" + member_name(5), "changed 5");
      std::vector<std::string> args = c.args;
      args.push_back(out + "\\");
      runs[threads] = pkunzip_on(threads, args, c.answers);
      left[threads] = files_under(m.work() + "/" + out);
      EXPECT_TRUE(no_temporaries(m.work() + "/" + out));
    }
    EXPECT_EQ(runs[1].status, runs[4].status);
    EXPECT_EQ(runs[1].out, runs[4].out);
    EXPECT_EQ(left[1], left[4]);
    std::vector<std::string> marks = marked_lines(runs[4].out);
    if (std::string(c.name) == "asked") {
      // Yes to member 1, no to member 2 and all from member 4 on: member 3 renewed, 5 too.
      auto where = [](int i) { return "D" + std::to_string(i % 8) + "\\" + member_name(i); };
      EXPECT_EQ(std::vector<std::string>(marks.begin(), marks.begin() + 7),
                (std::vector<std::string>{"? " + where(1), where(1), "? " + where(2),
                                          "? " + where(3), where(3), "? " + where(4), where(4)}))
          << runs[4].out;
      EXPECT_EQ(left[4]["D2/" + member_name(2)], member_bytes(2));
      EXPECT_EQ(left[4]["D5/" + member_name(5)], member_bytes(5));
    } else {
      EXPECT_NE(runs[4].status, 0);
      EXPECT_NE(runs[4].out.find("damaged"), std::string::npos) << runs[4].out;
      EXPECT_EQ(marks.size(), 399u);
      EXPECT_EQ(left[4]["D5/" + member_name(5)], member_bytes(5));
      EXPECT_EQ(left[4]["D0/" + member_name(200)],
                member_bytes(200));  // left as the last run had it
    }
  }
}

// What stands where each member lands is read from its folder's listing, made ahead of the plan
// on several threads: a read-only file and a folder in the way are refused, a name with twins
// that differ in case and a link are looked up as one thread looks them up (the link itself is
// replaced, not the file it leads to), and the report is what one thread gives.
TEST_F(PkunzipThreadsTest, WhatStandsWhereMembersLandIsSeenAsOneThreadSeesIt) {
  make_archive(m.work() + "/LAND.ZIP", {{"D1/NEW.TXT", "new"},
                                        {"D1/OLD.TXT", "renewed"},
                                        {"D1/RO.TXT", "not written"},
                                        {"D2/SUB", "not written"},
                                        {"D2/TWIN.TXT", "twin"},
                                        {"D2/LINKED.TXT", "linked"},
                                        {"D3/MADE.TXT", "made"}});
  std::map<int, std::string> reports;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::string out = "OUT" + std::to_string(threads);
    std::string at = m.work() + "/" + out;
    make_folder(at + "/D1");
    make_folder(at + "/D2/SUB");
    write_file(at + "/D1/OLD.TXT", "old");
    write_file(at + "/D1/RO.TXT", "read-only");
    ::chmod((at + "/D1/RO.TXT").c_str(), 0444);
    write_file(at + "/D2/TWIN.TXT", "upper");
    write_file(at + "/D2/twin.txt", "lower");
    write_file(m.work() + "/OUTSIDE.TXT", "outside");
    ASSERT_EQ(::symlink("../../OUTSIDE.TXT", (at + "/D2/LINKED.TXT").c_str()), 0);
    ProcessOutput result = pkunzip_on(threads, {"-d", "-o", "LAND.ZIP", out + "\\"});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find("the file there is read-only: D1/RO.TXT"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("a directory of that name is in the way: D2/SUB"), std::string::npos);
    EXPECT_EQ(read_file(at + "/D1/NEW.TXT"), "new");
    EXPECT_EQ(read_file(at + "/D1/OLD.TXT"), "renewed");
    EXPECT_EQ(read_file(at + "/D1/RO.TXT"), "read-only");
    EXPECT_EQ(read_file(at + "/D3/MADE.TXT"), "made");
    EXPECT_EQ(read_file(m.work() + "/OUTSIDE.TXT"), "outside");
    struct stat linked {};
    EXPECT_EQ(::lstat((at + "/D2/LINKED.TXT").c_str(), &linked), 0);
    EXPECT_TRUE(S_ISREG(linked.st_mode));
    EXPECT_EQ(read_file(at + "/D2/LINKED.TXT"), "linked");
    // One of the twins is renewed, the one a lookup finds.
    std::string upper = read_file(at + "/D2/TWIN.TXT");
    std::string lower = read_file(at + "/D2/twin.txt");
    EXPECT_TRUE((upper == "twin") != (lower == "twin")) << upper << " " << lower;
    ::chmod((at + "/D1/RO.TXT").c_str(), 0644);
    reports[threads] = result.out;
  }
  EXPECT_EQ(reports[1], reports[4]);
}

// A replaced file's old copy serves the next member only where nothing else holds it: a program
// that has it open and a second name of it still read the old bytes, while every name holds its
// new file, longer or shorter than the old one.
TEST_F(PkunzipThreadsTest, AReplacedFileHeldElsewhereKeepsItsOldBytesThere) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= 60; ++i) members.push_back({"D/" + member_name(i), member_bytes(i)});
  make_archive(m.work() + "/TREE.ZIP", members);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::string out = m.work() + "/OUT" + std::to_string(threads);
    make_folder(out + "/D");
    make_folder(out + "/KEEP");
    auto old_bytes = [](int i) { return std::string(i % 3 == 0 ? 40 : 2, 'a' + i % 26); };
    for (int i = 1; i <= 60; ++i) write_file(out + "/D/" + member_name(i), old_bytes(i));
    ASSERT_EQ(::link((out + "/D/" + member_name(20)).c_str(), (out + "/KEEP/LINK").c_str()), 0);
    int reader = ::open((out + "/D/" + member_name(30)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ProcessOutput over =
        pkunzip_on(threads, {"-d", "-o", "TREE.ZIP", "OUT" + std::to_string(threads) + "\\"});
    EXPECT_EQ(over.status, 0) << over.out << over.err;
    for (int i = 1; i <= 60; ++i) {
      EXPECT_EQ(read_file(out + "/D/" + member_name(i)), member_bytes(i)) << i;
    }
    EXPECT_EQ(read_file(out + "/KEEP/LINK"), old_bytes(20));
    char held[64] = {};
    EXPECT_EQ(::pread(reader, held, sizeof held, 0), 40);
    EXPECT_EQ(std::string(held), old_bytes(30));
    ::close(reader);
    EXPECT_TRUE(no_temporaries(out));
  }
}

// Over the files the last unpack of the same archive left, a file that is as the member would
// write it stays the very file it is; one that differs in a byte alone, its size and time kept,
// is written again. The report is the one a full rewrite gives.
TEST_F(PkunzipThreadsTest, AFileAsTheMemberWouldWriteItIsLeftAsItIs) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= 40; ++i) members.push_back({"D/" + member_name(i), member_bytes(i)});
  make_archive(m.work() + "/TREE.ZIP", members);
  auto inode = [](const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
  };
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::string out = "OUT" + std::to_string(threads);
    std::string folder = m.work() + "/" + out + "/D/";
    make_folder(m.work() + "/" + out);
    ProcessOutput first = pkunzip_on(threads, {"-d", "TREE.ZIP", out + "\\"});
    ASSERT_EQ(first.status, 0) << first.out;
    std::time_t when = modified(folder + member_name(7));
    patch_file(folder + member_name(7), 0, "N");
    set_modified(folder + member_name(7), when);
    ino_t kept = inode(folder + member_name(8));
    ProcessOutput over = pkunzip_on(threads, {"-d", "-o", "TREE.ZIP", out + "\\"});
    EXPECT_EQ(over.status, 0) << over.out << over.err;
    EXPECT_EQ(marked_lines(over.out), marked_lines(first.out));
    EXPECT_EQ(read_file(folder + member_name(7)), member_bytes(7));
    EXPECT_EQ(inode(folder + member_name(8)), kept);
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(read_file(folder + member_name(i)), member_bytes(i));
    EXPECT_TRUE(no_temporaries(m.work() + "/" + out));
  }
}

// Each temporary name held free for its folder holds a descriptor: over a tree of more folders
// than a process may hold descriptors, the names of folders left behind go again.
TEST_F(PkunzipThreadsTest, OverATreeOfManyFoldersNoDescriptorIsHeldForEachFolder) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= 600; ++i) members.push_back({"D" + std::to_string(i) + "/F.TXT", "new"});
  make_archive(m.work() + "/WIDE.ZIP", members);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    for (int i = 1; i <= 600; ++i) {
      make_folder(m.work() + "/D" + std::to_string(i));
      write_file(m.work() + "/D" + std::to_string(i) + "/F.TXT", "old");
    }
    ProcessOutput over =
        run({"/bin/sh", "-c", "ulimit -n 300 && exec " + program("pkunzip") + " -d -o WIDE.ZIP"},
            "", {{"KEL_ARCHIVER_THREADS", std::to_string(threads)}});
    EXPECT_EQ(over.status, 0) << over.err;
    for (int i = 1; i <= 600; ++i) {
      ASSERT_EQ(read_file(m.work() + "/D" + std::to_string(i) + "/F.TXT"), "new") << i;
    }
    EXPECT_TRUE(no_temporaries(m.work()));
  }
}

TEST_F(PkunzipThreadsTest, ADamagedMemberAmongManyEndsWithItsMessageAndTheOthersStayWhole) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= 120; ++i) members.push_back({member_name(i), mixed(20000, i)});
  make_archive(m.work() + "/SOME.ZIP", members);
  // Flip a byte inside the compressed data of M060.TXT.
  std::string bytes = read_file(m.work() + "/SOME.ZIP");
  std::size_t header = find_all(bytes, kLocalHeader)[59];
  std::size_t at = header + 30 + member_name(60).size() + 500;
  patch_file(m.work() + "/SOME.ZIP", at, std::string(1, static_cast<char>(bytes[at] ^ 0x55)));

  ProcessOutput result = pkunzip_on(8, {"SOME.ZIP"});
  EXPECT_NE(result.status, 0) << result.out;
  std::vector<std::string> expected;
  for (int i = 1; i <= 120; ++i) {
    if (i != 60) expected.push_back(member_name(i));
  }
  EXPECT_EQ(marked_lines(result.out), expected) << result.out;
  // The message stands between the lines of the members around it.
  std::size_t before = result.out.find(member_name(59));
  std::size_t message = result.out.find("damaged");
  std::size_t after = result.out.find(member_name(61));
  EXPECT_LT(before, message);
  EXPECT_LT(message, after) << result.out;
  EXPECT_NE(result.out.find(member_name(60), message), std::string::npos);

  EXPECT_FALSE(file_exists(m.work() + "/" + member_name(60)));
  for (int i = 1; i <= 120; ++i) {
    if (i == 60) continue;
    EXPECT_TRUE(read_file(m.work() + "/" + member_name(i)) == mixed(20000, i)) << member_name(i);
  }
  EXPECT_TRUE(no_temporaries(m.work()));
}

TEST_F(PkunzipThreadsTest, OneThreadAndManyGiveTheSameFilesAndReport) {
  make_folder(m.src() + "/DIR/SUB");
  for (int i = 0; i < 40; ++i) {
    std::string folder = i % 3 == 0 ? "/DIR/SUB/" : i % 3 == 1 ? "/DIR/" : "/";
    write_file(m.src() + folder + "F" + std::to_string(i) + ".DAT", mixed(1000 + 3000 * i, i));
  }
  write_file(m.src() + "/LARGE.DAT", mixed(3 << 20, 99));
  shell("cd '" + m.src() + "' && chmod 755 F2.DAT && zip -q -r '" + m.work() + "/T.ZIP' .");
  make_folder(m.work() + "/ONE");
  make_folder(m.work() + "/MANY");

  ProcessOutput one = pkunzip_on(1, {"-d", "T.ZIP", "ONE\\"});
  ProcessOutput many = pkunzip_on(8, {"-d", "T.ZIP", "MANY\\"});
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(many.status, 0) << many.out;
  EXPECT_EQ(marked_lines(one.out), marked_lines(many.out));
  std::map<std::string, std::string> files = files_under(m.work() + "/ONE");
  EXPECT_EQ(files.size(), 41u);
  // Compared whole but not printed: the files run to megabytes.
  EXPECT_TRUE(files == files_under(m.work() + "/MANY"));
  for (const auto& [path, bytes] : files) {
    EXPECT_EQ(modified(m.work() + "/ONE/" + path), modified(m.work() + "/MANY/" + path)) << path;
    EXPECT_EQ(is_executable(m.work() + "/ONE/" + path), is_executable(m.work() + "/MANY/" + path));
  }
  EXPECT_TRUE(is_executable(m.work() + "/MANY/F2.DAT"));
  EXPECT_TRUE(files["LARGE.DAT"] == mixed(3 << 20, 99));
}

TEST_F(PkunzipThreadsTest, ALargeDeflatedMemberIsCheckedAsItIsInflated) {
  const std::string large = mixed(6 << 20, 5);
  write_file(m.src() + "/LARGE.DAT", large);
  write_file(m.src() + "/SMALL.TXT", "small\r\n");
  std::string archive = m.work() + "/BIG.ZIP";
  shell("cd '" + m.src() + "' && zip -q '" + archive + "' LARGE.DAT SMALL.TXT");
  const std::string whole = read_file(archive);

  struct Case {
    std::string what;
    std::function<void()> damage;
  };
  const std::vector<Case> cases = {
      {"whole", [] {}},
      {"a flipped byte in the compressed data",
       [&] { patch_file(archive, whole.size() / 2, std::string(1, ~whole[whole.size() / 2])); }},
      {"a wrong CRC in both headers",
       [&] {
         patch_file(archive, find_all(whole, kLocalHeader)[0] + 14, le32(0x12345678));
         patch_file(archive, find_all(whole, kCentralHeader)[0] + 16, le32(0x12345678));
       }},
      {"the compressed data cut short",
       [&] {
         // The declared compressed size shrinks, so the stream ends before its last block.
         std::uint32_t packed = 0;
         for (int i = 0; i < 4; ++i) {
           packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(whole[18 + i]))
                     << (8 * i);
         }
         patch_file(archive, 18, le32(packed / 2));
         patch_file(archive, find_all(whole, kCentralHeader)[0] + 20, le32(packed / 2));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell("rm -f '" + m.work() + "/LARGE.DAT' '" + m.work() + "/SMALL.TXT'");
    write_file(archive, whole);
    c.damage();
    ProcessOutput result = pkunzip_on(4, {"BIG.ZIP"});
    EXPECT_EQ(read_file(m.work() + "/SMALL.TXT"), "small\r\n") << result.out;
    EXPECT_TRUE(no_temporaries(m.work()));
    if (c.what == "whole") {
      EXPECT_EQ(result.status, 0) << result.out;
      EXPECT_TRUE(read_file(m.work() + "/LARGE.DAT") == large);
      continue;
    }
    EXPECT_NE(result.status, 0) << result.out;
    EXPECT_FALSE(file_exists(m.work() + "/LARGE.DAT"));
    EXPECT_NE(result.out.find("damaged"), std::string::npos) << result.out;
    EXPECT_EQ(marked_lines(result.out), std::vector<std::string>{"SMALL.TXT"}) << result.out;
  }
}

}  // namespace
}  // namespace kel::testing
