// pkunzip -t and pkunzip -d reach one verdict on every archive: those of the other tools, ones
// whose members name the folder itself, hostile ones, and every archive of the fuzzing corpus;
// only where a member lands, which is no damage, fails the unpack and not the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "archiver/pkunzip.h"
#include "platform/host_platform.h"
#include "tests/archiver/archiver_machine.h"
#include "tests/archiver/raw_zip.h"

namespace kel::testing {
namespace {

class VerdictTest : public ::testing::Test {
 protected:
  VerdictTest() : host(m.machine.open()) {}

  // The exit status of pkunzip with the arguments, its output kept for the failure message.
  int pkunzip(const std::vector<std::string>& args, std::string& said) {
    CramPlatform captured(*host);
    std::vector<std::string> line{"pkunzip"};
    line.insert(line.end(), args.begin(), args.end());
    int status = run_pkunzip(captured, line);
    said += captured.out + captured.err;
    return status;
  }

  enum class Verdict { one, landing_only, test_no_worse };
  // Tests the archive, then unpacks it with its folders into a target of its own.
  void expect_one_verdict(const std::string& name, Verdict verdict = Verdict::one) {
    std::string target = "OUT" + std::to_string(++unpacked_);
    make_folder(m.work() + "/" + target);
    std::string said;
    int tested = pkunzip({"-t", name}, said);
    int unpacked = pkunzip({"-d", name, target + "\\"}, said);
    if (verdict == Verdict::one) {
      EXPECT_EQ(tested, unpacked) << name << "\n" << said;
    } else if (verdict == Verdict::landing_only) {
      EXPECT_EQ(tested, 0) << name << "\n" << said;
      EXPECT_EQ(unpacked, 1) << name << "\n" << said;
    } else {
      EXPECT_LE(tested, unpacked) << name << "\n" << said;
    }
  }

  ArchiverMachine m;
  std::unique_ptr<HostPlatform> host;
  int unpacked_ = 0;
};

TEST_F(VerdictTest, TestingAndUnpackingAgreeOnEveryArchive) {
  std::string src = m.src();
  std::string work = m.work();
  shell("cd '" + src +
        "' && mkdir -p sub/deeper empty && printf 'hello\\n' > sub/a.txt && "
        "head -c 70000 /dev/urandom > sub/deeper/noise.bin && seq 1 20000 > numbers.txt && "
        "ln -s numbers.txt link && zip -q -r -y '" +
        work + "/ZIP.ZIP' sub empty numbers.txt link && zip -q -r -P secret '" + work +
        "/TRAD.ZIP' sub && 7zz a -bd -tzip '" + work + "/SEVEN.ZIP' sub empty >/dev/null");
  std::vector<std::string> names{"TRAD.ZIP", "SEVEN.ZIP"};
  auto raw = [&](const std::string& name, const std::vector<RawMember>& members) {
    write_file(work + "/" + name, raw_zip(members));
    names.push_back(name);
  };
  // Entries that name the folder they stand in, as "tar --format zip ." stores "./".
  raw("DOT.ZIP", {{"./", 0, 0, "", ""}, {"./A.TXT", 0, 0, "a", "a"}, {".", 0, 0, "", ""}});
  raw("SUBDOT.ZIP", {{"D/.", 0, 0, "", ""}, {"D/B.TXT", 0, 0, "b", "b"}});
  raw("SPREAD.ZIP", {{"A/X.TXT", 0, 0, "a", "a"}, {"B/X.TXT", 0, 0, "b", "b"}});
  raw("BADCRC.ZIP", {{"OK.TXT", 0, 0, "ok", "ok"}, {"BAD.TXT", 0, 0, "bad", "bag"}});
  raw("METHOD.ZIP", {{"PPMD.TXT", 98, 0, "????", "data"}});
  for (const std::string& name : names) expect_one_verdict(name);
  raw("CLIMB.ZIP", {{"../UP.TXT", 0, 0, "up", "up"}, {"OK.TXT", 0, 0, "ok", "ok"}});
  raw("CLIMBDIR.ZIP", {{"../", 0, 0, "", ""}, {"OK.TXT", 0, 0, "ok", "ok"}});
  raw("NONAME.ZIP", {{"", 0, 0, "x", "x"}});
  raw("TWINS.ZIP", {{"READ.ME", 0, 0, "one", "one"}, {"read.me", 0, 0, "two", "two"}});
  // ZIP.ZIP holds a symbolic link, which is not made.
  for (const std::string name :
       {"ZIP.ZIP", "CLIMB.ZIP", "CLIMBDIR.ZIP", "NONAME.ZIP", "TWINS.ZIP"}) {
    expect_one_verdict(name, Verdict::landing_only);
  }

  // The members that name a folder are passed over without a word, as folder entries are.
  std::string said;
  EXPECT_EQ(pkunzip({"-d", "DOT.ZIP"}, said), 0) << said;
  EXPECT_EQ(said.find("Skipped"), std::string::npos) << said;
  EXPECT_EQ(read_file(work + "/A.TXT"), "a");
  EXPECT_EQ(pkunzip({"-d", "SUBDOT.ZIP"}, said), 0) << said;
  EXPECT_EQ(read_file(work + "/D/B.TXT"), "b");

  int corpus = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KEL_PKUNZIP_CORPUS)) {
    std::string name = "C" + std::to_string(++corpus) + ".ZIP";
    write_file(work + "/" + name, read_file(entry.path().string()));
    expect_one_verdict(name, Verdict::test_no_worse);
  }
  EXPECT_GT(corpus, 100);
}

}  // namespace
}  // namespace kel::testing
