// What "cmake --install" puts where Debian expects it: the programs, kel's manual page and its
// bash completion, and an installed kel that makes machines needing nothing of the build.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/temp_machine.h"

namespace kel {
namespace {

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kel-install-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    prefix = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(prefix); }

  std::string prefix;
};

TEST_F(Install, PutsTheProgramsTheManualPageAndTheCompletionInPlace) {
  testing::ProcessOutput installed =
      testing::run({KEL_CMAKE, "--install", KEL_BUILD_TREE, "--prefix", prefix});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  for (const char* name : {"kel", "kelzip", "kelcom", "runkel", "kelcmd", "pkzip", "pkunzip"}) {
    EXPECT_TRUE(testing::file_exists(prefix + "/bin/" + name)) << name;
  }
  EXPECT_FALSE(testing::file_exists(prefix + "/bin/command"));
  std::string page = prefix + "/share/man/man1/kel.1";
  ASSERT_TRUE(testing::file_exists(page));
  // The page reads as a page where man is there to read it.
  if (testing::file_exists("/usr/bin/man")) {
    testing::ProcessOutput shown =
        testing::run({"/usr/bin/man", "-l", page}, "", {{"MANPAGER", "cat"}});
    EXPECT_NE(shown.out.find("EXIT STATUS"), std::string::npos) << shown.out << shown.err;
    // Every verb that kel help lists, every exit code kel gives and --no-wait are on the page.
    std::istringstream verbs(testing::run({prefix + "/bin/kel", "help"}).out);
    std::string line;
    int listed = 0;
    while (std::getline(verbs, line)) {
      if (!line.starts_with("  kel ")) continue;
      std::string verb = line.substr(6, line.find(' ', 6) - 6);
      ++listed;
      EXPECT_TRUE(std::regex_search(shown.out, std::regex("\\b" + verb + "\\b"))) << verb;
    }
    EXPECT_GT(listed, 15);
    for (const char* code : {"0", "125", "126", "127"}) {
      EXPECT_NE(shown.out.find("\n       " + std::string(code) + "  "), std::string::npos) << code;
    }
    EXPECT_NE(shown.out.find("--no-wait"), std::string::npos);
  }

  // The completion offers verbs, and the machine's drive letters for unmount.
  std::string completion = prefix + "/share/bash-completion/completions/kel";
  ASSERT_TRUE(testing::file_exists(completion));
  testing::TempMachine machine;
  machine.mount('D');
  auto complete = [&](const std::string& words, int current) {
    return testing::run({"/bin/bash", "-c",
                         "PATH=" + shell_quoted(prefix + "/bin") + ":$PATH; source " +
                             shell_quoted(completion) + "; COMP_WORDS=(" + words +
                             "); COMP_CWORD=" + std::to_string(current) +
                             "; _kel; echo \"${COMPREPLY[*]}\""})
        .out;
  };
  EXPECT_EQ(complete("kel un", 1), "unmount unpack\n");
  EXPECT_EQ(complete("kel unmount ''", 2), "C D\n");
  EXPECT_EQ(complete("kel help dr", 2), "drives\n");
  // A verb's switches, wherever the word stands.
  EXPECT_EQ(complete("kel tidy 'C:\\PLAY' G.Z --a", 4), "--all\n");
  EXPECT_EQ(complete("kel run --", 2), "--keep --program --no-wait --help\n");

  // A machine made by the installed kel starts the installed interpreter.
  std::string folder = machine.folder() + "/installed";
  testing::ProcessOutput made = testing::run({prefix + "/bin/kel", "init", folder});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(testing::read_file(folder + "/c/COMMAND.COM").find(prefix + "/bin/kelcmd"),
            std::string::npos);
}

}  // namespace
}  // namespace kel
