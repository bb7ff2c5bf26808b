// kel check on a collection made here with zip and 7-Zip: one of each kind of archive a
// collection holds, checked once and told in both reports; checked again through a platform that
// counts the opens, unchanged and with one archive changed; through one that cannot list a
// folder or that changes an archive while it is read; and the last report told again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "collection/check_report.h"
#include "collection/collection_check.h"
#include "collection/kept_report.h"
#include "collection/likeness.h"
#include "tests/support/fault_injecting_platform.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

std::string dos_program(const std::string& name) {
  return testing::read_file(std::string(KEL_TEST_DOS_DIR) + "/" + name);
}

void shell(const std::string& line) {
  testing::ProcessOutput done = testing::run({"/bin/sh", "-c", line});
  ASSERT_EQ(done.status, 0) << line << "\n" << done.err;
}

// The collection: each archive is one case of the table below.
class Collection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/zip", "/usr/bin/7zz"}) {
      if (!testing::file_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    if (!testing::file_exists(testing::program("kel"))) GTEST_SKIP() << "kel is not built";
    d = machine.mount('D');
    std::string src = d + "/../src";
    testing::make_folder(src);
    testing::write_file(src + "/SOUND.EXE", dos_program("HELLO.EXE"));
    testing::write_file(src + "/PLAY.COM", dos_program("TAIL.COM"));
    testing::write_file(src + "/SETUP.EXE", dos_program("HELLO.EXE"));
    testing::write_file(src + "/DAMAGED.EXE", dos_program("HELLO.EXE"));
    testing::write_file(src + "/NOTDOS.EXE", "#!/bin/sh\necho host\n");
    testing::write_file(src + "/README.TXT", std::string(3000, 'r'));
    testing::write_file(src + "/LEVEL.DAT", "level one\r\n");
    testing::write_file(src + "/KELSAVE.LST", "deleted README.TXT\r\nnew SLOT1.DAT\r\n");
    testing::write_file(src + "/SLOT1.DAT", "saved\r\n");
    std::string zip = "cd '" + src + "' && /usr/bin/zip -q -X ";
    shell(zip + "-0 '" + d + "/SOUND.Z' SOUND.EXE README.TXT");
    shell(zip + "-0 '" + d + "/DAMAGED.Z' DAMAGED.EXE README.TXT");
    std::string damaged = testing::read_file(d + "/DAMAGED.Z");
    damaged[damaged.find(std::string(100, 'r')) + 50] = 'x';  // inside README.TXT's data
    testing::write_file(d + "/DAMAGED.Z", damaged);
    std::string whole = testing::read_file(d + "/SOUND.Z");
    testing::write_file(d + "/TRUNC.Z", whole.substr(0, whole.size() / 2));
    testing::make_folder(d + "/MORE");
    shell(zip + "'" + d + "/MORE/NOPROG.Z' PLAY.COM SETUP.EXE LEVEL.DAT");
    shell(zip + "'" + d + "/NOTDOS.Z' NOTDOS.EXE");
    // The same members packed by another tool, under another name and extension.
    shell("cd '" + src + "' && /usr/bin/7zz a -tzip -mx=9 '" + d +
          "/MORE/COPY.DOSZ' SOUND.EXE README.TXT >/dev/null");
    shell(zip + "'" + d + "/PART.Z' README.TXT");
    shell(zip + "'" + d + "/STALE.Z' LEVEL.DAT");
    shell(zip + "'" + d + "/STALE.SAV' KELSAVE.LST SLOT1.DAT");
    shell("cp '" + d + "/STALE.SAV' '" + d + "/SOUND.SAV'");
    shell(zip + "-P secret '" + d + "/LOCKED.Z' SLOT1.DAT");
    testing::write_file(d + "/FAKE.ZIP", "this is no archive at all\r\n");
    // A link out of the collection, to a folder with an archive of its own: never followed.
    std::string outside = d + "/../outside";
    testing::make_folder(outside);
    shell(zip + "'" + outside + "/AWAY.Z' LEVEL.DAT");
    ASSERT_EQ(::symlink(outside.c_str(), (d + "/AWAY").c_str()), 0);
  }

  testing::ProcessOutput kel(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {testing::program("kel"), "check"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::run(argv);
  }

  TempMachine machine;
  std::string d;
};

struct Expected {
  const char* path;
  const char* sound;
  const char* problem;  // a part of it
  const char* member;
  bool runs;
  const char* run_problem;  // a part of it
  const char* duplicate_of;
  const char* contained_in;
  const char* save;  // its state, or "" for none
};

const Expected kExpected[] = {
    {"D:\\DAMAGED.Z", "not sound", "it is damaged (CRC error)", "README.TXT", true, "", "", "", ""},
    {"D:\\LOCKED.Z", "cannot check", "encrypted", "SLOT1.DAT", false, "its top holds no program",
     "", "", ""},
    {"D:\\MORE\\COPY.DOSZ", "sound", "", "", true, "", "", "", ""},
    {"D:\\MORE\\NOPROG.Z", "sound", "", "", false,
     "its top holds 2 programs (PLAY.COM, SETUP.EXE) and none named NOPROG", "", "", ""},
    {"D:\\NOTDOS.Z", "sound", "", "", false, "NOTDOS.EXE: it is a script of the host", "", "", ""},
    {"D:\\PART.Z", "sound", "", "", false, "its top holds no program", "", "D:\\MORE\\COPY.DOSZ",
     ""},
    {"D:\\SOUND.Z", "sound", "", "", true, "", "D:\\MORE\\COPY.DOSZ", "", "fits"},
    {"D:\\STALE.Z", "sound", "", "", false, "its top holds no program", "", "D:\\MORE\\NOPROG.Z",
     "stale"},
    {"D:\\TRUNC.Z", "not sound", "truncated or not a ZIP archive", "", false, "cannot be unpacked",
     "", "", ""},
};

TEST_F(Collection, EachKindOfArchiveGetsItsVerdictInBothReports) {
  std::map<std::string, std::string> before = testing::folder_contents(d);
  testing::ProcessOutput json = kel({"--json", "D:\\"});
  EXPECT_EQ(json.status, 1) << json.err;
  std::map<std::string, nlohmann::json> records;
  std::vector<nlohmann::json> others;
  nlohmann::json summary;
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json object = nlohmann::json::parse(line);
    if (object["kind"] == "archive") records[object["path"]] = object;
    if (object["kind"] == "other") others.push_back(object);
    if (object["kind"] == "summary") summary = object;
  }
  ASSERT_EQ(others.size(), 1u) << json.out;
  EXPECT_EQ(others[0]["path"], "D:\\FAKE.ZIP");
  EXPECT_EQ(others[0]["size"], 27);
  ASSERT_EQ(records.size(), std::size(kExpected)) << json.out;
  for (const Expected& expected : kExpected) {
    SCOPED_TRACE(expected.path);
    const nlohmann::json& record = records[expected.path];
    EXPECT_EQ(record["sound"], expected.sound);
    EXPECT_NE(record["problem"].get<std::string>().find(expected.problem), std::string::npos)
        << record["problem"];
    EXPECT_EQ(record["member"], expected.member);
    EXPECT_EQ(record["runs"], expected.runs);
    EXPECT_NE(record["run_problem"].get<std::string>().find(expected.run_problem),
              std::string::npos)
        << record["run_problem"];
    EXPECT_EQ(record["duplicate_of"], expected.duplicate_of);
    EXPECT_EQ(record["contained_in"], expected.contained_in);
    EXPECT_EQ(record["save"].is_null() ? "" : record["save"]["state"], expected.save);
  }
  // The same verdicts as pkunzip -t, in the same words.
  for (const Expected& expected : kExpected) {
    testing::ProcessOutput tested =
        testing::run({testing::program("pkunzip"), "-t", expected.path});
    EXPECT_EQ(tested.status == 0, std::string(expected.sound) == "sound") << expected.path;
    EXPECT_NE((tested.out + tested.err).find(expected.problem), std::string::npos)
        << expected.path << "\n"
        << tested.out << tested.err;
  }
  EXPECT_EQ(records["D:\\MORE\\NOPROG.Z"]["candidates"],
            nlohmann::json::array({"PLAY.COM", "SETUP.EXE"}));
  EXPECT_EQ(records["D:\\STALE.Z"]["save"]["stale"], nlohmann::json::array({"README.TXT"}));
  EXPECT_EQ(summary["passed_over"]["count"], 1);  // FAKE.ZIP
  EXPECT_EQ(summary["links_passed_over"], 1);
  EXPECT_EQ(summary["duplicates"]["count"], 1);
  EXPECT_EQ(summary["will_not_run"]["count"], 6);

  testing::ProcessOutput people = kel({"D:\\"});
  EXPECT_EQ(people.status, 1);
  std::vector<std::string> shown;
  std::istringstream people_lines(people.out);
  for (std::string line; std::getline(people_lines, line);) shown.push_back(line);
  ASSERT_EQ(shown.size(), std::size(kExpected) + 2) << people.out;
  // Problems first: only the archive that is sound, runs and has saves that fit comes last,
  // and then the file passed over.
  EXPECT_EQ(shown[std::size(kExpected)], "D:\\FAKE.ZIP: passed over, as it holds no ZIP archive");
  EXPECT_EQ(shown[std::size(kExpected) - 1],
            "D:\\SOUND.Z: sound; runs SOUND.EXE (by the run rule); the same as "
            "D:\\MORE\\COPY.DOSZ; saves "
            "D:\\SOUND.SAV fit");
  EXPECT_EQ(shown[0],
            "D:\\DAMAGED.Z: not sound, as it is damaged (CRC error): README.TXT; runs DAMAGED.EXE "
            "(by the run rule)");
  EXPECT_NE(people.out.find("D:\\LOCKED.Z: cannot check, encrypted: SLOT1.DAT"), std::string::npos);
  EXPECT_NE(people.out.find("(DOS programs at its top: PLAY.COM, SETUP.EXE)"), std::string::npos);
  EXPECT_NE(shown.back().find("9 archives"), std::string::npos) << shown.back();
  EXPECT_NE(shown.back().find("1 other files passed over"), std::string::npos) << shown.back();
  EXPECT_EQ(testing::folder_contents(d), before);  // nothing written into the collection
}

TEST_F(Collection, ASecondCheckReadsOnlyWhatChanged) {
  std::unique_ptr<HostPlatform> host = machine.open();
  FaultInjectingPlatform counting(*host);
  collection::CollectionCheck first = collection::check_collection(counting, {"D:\\"}, {}, "");
  EXPECT_GT(counting.calls(Call::open), 10u);
  EXPECT_EQ(first.read, 10u);  // nine archives and FAKE.ZIP
  std::string kept = collection::kept_text(first, 'D');

  counting.reset_counts();
  collection::CollectionCheck second = collection::check_collection(counting, {"D:\\"}, {}, kept);
  EXPECT_EQ(counting.calls(Call::open), 0u);
  EXPECT_EQ(second.read, 0u);
  EXPECT_FALSE(second.changed);
  EXPECT_EQ(collection::kept_text(second, 'D'), kept);

  // A damaged kept line costs only its own archive a new check: one cut short, one with a field
  // of the wrong kind, and a line of no record, nested deeper than a thread's stack would take.
  // A field that a later check added is passed over, and kept.
  std::string damaged_kept;
  std::string mended_kept;
  std::istringstream lines(kept);
  for (std::string line; std::getline(lines, line);) {
    std::string damaged = line;
    if (line.find("D:\\\\SOUND.Z\"") != std::string::npos) {
      damaged.resize(line.size() / 2);
    } else if (line.find("D:\\\\PART.Z\"") != std::string::npos) {
      damaged.replace(line.find("\"size\":"), 7, "\"size\":-");
    } else if (line.find("D:\\\\STALE.Z\"") != std::string::npos) {
      line.insert(1, "\"later\":{\"kinds\":[1,\"two\",null]},");
      damaged = line;
    }
    damaged_kept += damaged + "\n";
    mended_kept += line + "\n";
  }
  damaged_kept += std::string(200000, '[') + "\n";
  counting.reset_counts();
  collection::CollectionCheck mended =
      collection::check_collection(counting, {"D:\\"}, {}, damaged_kept);
  EXPECT_EQ(mended.read, 2u);
  EXPECT_EQ(collection::kept_text(mended, 'D'), mended_kept);

  // SOUND.Z damaged in place, its time kept: the size tells.
  std::string sound = testing::read_file(d + "/SOUND.Z");
  struct stat old {};
  ASSERT_EQ(::stat((d + "/SOUND.Z").c_str(), &old), 0);
  testing::write_file(d + "/SOUND.Z", sound.substr(0, sound.size() - 10));
  struct utimbuf times {
    old.st_atime, old.st_mtime
  };
  ASSERT_EQ(::utime((d + "/SOUND.Z").c_str(), &times), 0);
  counting.reset_counts();
  collection::CollectionCheck third = collection::check_collection(counting, {"D:\\"}, {}, kept);
  EXPECT_EQ(third.read, 1u);
  for (const collection::ArchiveRecord& record : third.archives) {
    if (record.path == "D:\\SOUND.Z") {
      EXPECT_EQ(record.soundness, collection::Soundness::not_sound);
    }
    // Its duplicate is one no longer.
    EXPECT_EQ(record.duplicate_of, "") << record.path;
  }
  collection::CheckOptions fresh;
  fresh.fresh = true;
  EXPECT_EQ(collection::check_collection(counting, {"D:\\"}, fresh, kept).read, 10u);
}

TEST_F(Collection, ANameDosCannotSpellIsCheckedByItsHostName) {
  for (const char* name : {"Q<\"1>.Z", "C\x01D.Z"}) {
    shell("cp '" + d + "/SOUND.Z' '" + d + "/" + name + "'");
  }
  std::unique_ptr<HostPlatform> host = machine.open();
  host->find_host_spellings(true);
  collection::CollectionCheck check = collection::check_collection(*host, {"D:\\"}, {}, "");
  EXPECT_TRUE(check.unreadable.empty()) << check.unreadable[0].path << check.unreadable[0].problem;
  std::map<std::string, collection::Soundness> found;
  for (const collection::ArchiveRecord& record : check.archives) {
    found[record.path] = record.soundness;
  }
  for (const char* path : {"D:\\Q<\"1>.Z", "D:\\C\x01D.Z"}) {
    ASSERT_TRUE(found.count(path)) << path;
    EXPECT_EQ(found[path], collection::Soundness::sound) << path;
  }
  // Found by its own spelling only: nothing is made under such a name.
  EXPECT_FALSE(host->create_file("D:\\NEW<1>.Z"));
  EXPECT_FALSE(host->resolve("D:\\q<\"1>.Z"));
}

TEST(Likeness, OnlySoundArchivesAreTheSameAsAnother) {
  std::vector<collection::ArchiveRecord> records(3);
  const char* paths[] = {"D:\\A.Z", "D:\\B.Z", "D:\\C.Z"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].path = paths[i];
    records[i].fingerprints = {1, 2};
  }
  records[0].soundness = collection::Soundness::not_sound;
  collection::find_likeness(records);
  EXPECT_EQ(records[0].duplicate_of, "");
  EXPECT_EQ(records[1].duplicate_of, "");
  EXPECT_EQ(records[2].duplicate_of, "D:\\B.Z");
}

// A machine on which an archive is written over whenever the check opens it, so many times.
class ChangingPlatform : public ForwardingPlatform {
 public:
  ChangingPlatform(Platform& target, std::string host_file, int changes)
      : ForwardingPlatform(target), host_file_(std::move(host_file)), changes_(changes) {}

  Result<Handle> open_file(std::string_view path, Access access) override {
    if (path == "D:\\SOUND.Z" && changes_ > 0) {
      --changes_;
      testing::write_file(host_file_, testing::read_file(host_file_) + "more");
    }
    return ForwardingPlatform::open_file(path, access);
  }

 private:
  std::string host_file_;
  int changes_;
};

TEST_F(Collection, WhatCannotBeReadIsNamedAndTheCheckGoesOn) {
  std::unique_ptr<HostPlatform> host = machine.open();
  FaultInjectingPlatform failing(*host);
  failing.set_plan({Call::list_directory, false, 2, DosError::access_denied});  // D:\MORE
  collection::CollectionCheck check = collection::check_collection(failing, {"D:\\"}, {}, "");
  ASSERT_EQ(check.unreadable.size(), 1u);
  EXPECT_EQ(check.unreadable[0].path, "D:\\MORE");
  EXPECT_EQ(check.archives.size(), std::size(kExpected) - 2);
  EXPECT_EQ(collection::check_status(check), collection::kSomeNot);
  failing.reset_counts();
  failing.set_plan({Call::list_directory, false, 2, DosError::access_denied});
  EXPECT_FALSE(collection::report_basis(collection::find_files(failing, {"D:\\"})));

  // Changed once while it is read, an archive is read again; changed every time, it is named.
  for (int changes : {1, 100}) {
    SCOPED_TRACE(changes);
    ChangingPlatform changing(*host, d + "/SOUND.Z", changes);
    collection::CollectionCheck changed = collection::check_collection(changing, {"D:\\"}, {}, "");
    bool named = !changed.unreadable.empty() && changed.unreadable[0].path == "D:\\SOUND.Z";
    EXPECT_EQ(named, changes > 1);
    if (named) {
      EXPECT_EQ(changed.unreadable[0].problem, "it changed while it was checked, twice");
    }
    EXPECT_EQ(changed.archives.size(), std::size(kExpected) - (named ? 1 : 0));
  }
}

// Lines of a report but the last (the summary, which counts what was read this time).
std::string all_but_summary(const std::string& report) {
  return report.substr(0, report.rfind('\n', report.size() - 2) + 1);
}

TEST_F(Collection, AnUnchangedCollectionIsToldTheLastReportAgain) {
  testing::ProcessOutput fresh = kel({"--json", "--fresh", "D:\\"});
  EXPECT_NE(fresh.out.find("\"read\":10"), std::string::npos) << fresh.out;
  testing::ProcessOutput again = kel({"--json", "D:\\"});
  EXPECT_EQ(again.status, fresh.status);
  EXPECT_EQ(all_but_summary(again.out), all_but_summary(fresh.out));
  EXPECT_NE(again.out.find("\"read\":0"), std::string::npos) << again.out;
  testing::ProcessOutput people = kel({"D:\\"});
  EXPECT_EQ(kel({"D:\\"}).out, people.out);

  // Each change is seen by the next check, and its report is the one a fresh check gives.
  struct Change {
    const char* what;
    std::function<void()> make;
    const char* told;  // a part of the report after it
    const char* gone;  // a part of the report before it, no longer there after
  };
  std::string sound = testing::read_file(d + "/SOUND.Z");
  const Change changes[] = {
      {"a changes archive gone", [&] { std::filesystem::remove(d + "/SOUND.SAV"); },
       "D:\\SOUND.Z: sound", "saves D:\\SOUND.SAV fit"},
      {"an archive cut short, its time kept",
       [&] {
         struct stat old {};
         ASSERT_EQ(::stat((d + "/SOUND.Z").c_str(), &old), 0);
         testing::write_file(d + "/SOUND.Z", sound.substr(0, sound.size() - 10));
         struct utimbuf times {
           old.st_atime, old.st_mtime
         };
         ASSERT_EQ(::utime((d + "/SOUND.Z").c_str(), &times), 0);
       },
       "D:\\SOUND.Z: not sound", "D:\\SOUND.Z: sound"},
      {"a file more", [&] { testing::write_file(d + "/MORE/OTHER.TXT", "text\r\n"); },
       "2 other files passed over", "1 other files passed over"},
      {"the kept report damaged, a file fewer",
       [&] {
         testing::write_file(machine.folder() + "/checked-report.D", "kel check report 1\n");
         std::filesystem::remove(d + "/MORE/OTHER.TXT");
       },
       "1 other files passed over", "2 other files passed over"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    std::string before = kel({"D:\\"}).out;
    EXPECT_NE(before.find(change.gone), std::string::npos) << before;
    change.make();
    testing::ProcessOutput after = kel({"D:\\"});
    EXPECT_NE(after.out.find(change.told), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find(change.gone), std::string::npos) << after.out;
    EXPECT_EQ(after.out, kel({"D:\\", "--fresh"}).out);
  }
}

// A collection as disk sets and downloads keep archives: one after bytes of junk, a split archive
// (NAME.Z01 ... NAME.ZIP) and 7zz volumes (NAME.ZIP.001 ...). Each is checked once by the name
// that reads it whole, and sound; its other parts are no archives of their own.
TEST(CollectionParts, ArchivesWithJunkInFrontSplitOrInVolumesAreCheckedWhole) {
  for (const char* tool : {"/usr/bin/zip", "/usr/bin/7zz"}) {
    if (!testing::file_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempMachine machine;
  std::string d = machine.mount('D');
  std::string src = d + "/../src";
  testing::make_folder(src);
  testing::write_file(src + "/GAME.EXE", dos_program("HELLO.EXE"));
  shell("cd '" + src + "' && head -c 150000 /dev/urandom > LEVELS.DAT && " +
        "zip -q -X J.TMP GAME.EXE LEVELS.DAT && (head -c 5000 /dev/urandom; cat J.TMP) > '" + d +
        "/JUNK.ZIP' && zip -q -X -s 64k '" + d + "/split.zip' GAME.EXE LEVELS.DAT && " +
        "7zz a -bd -tzip -v64k '" + d + "/vol.zip' GAME.EXE LEVELS.DAT >/dev/null");
  testing::ProcessOutput json = testing::run({testing::program("kel"), "check", "--json", "D:\\"});
  std::map<std::string, nlohmann::json> records;
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json object = nlohmann::json::parse(line);
    if (object["kind"] == "archive") records[object["path"]] = object;
  }
  std::set<std::string> paths;
  for (const auto& [path, record] : records) paths.insert(path);
  EXPECT_EQ(paths, (std::set<std::string>{"D:\\JUNK.ZIP", "D:\\split.zip", "D:\\vol.zip.001"}))
      << json.out;
  for (const auto& [path, record] : records) {
    EXPECT_EQ(record["sound"], "sound") << path << ": " << record["problem"];
  }
}

}  // namespace
}  // namespace kel
