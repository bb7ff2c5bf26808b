// The batch language of DOS batch files, a table of (batch text, arguments, environment) ->
// (output, status, files), run by the built interpreter on a real machine; the rows that DOSBox's
// own shell also speaks are run there too, all in one start, and must give the same output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/command/command_machine.h"

namespace kel::testing {
namespace {

struct Row {
  std::string name;
  std::string batch;  // T.BAT
  std::string arguments = "";
  std::string output = "";
  std::map<std::string, std::string> extra_files = {};  // DOS path under \KEL, bytes
  std::vector<std::string> present_after = {};
  std::vector<std::string> absent_after = {};
  bool dosbox_speaks_it = false;  // DOSBox's shell gives the same output
  std::string input = "";
  std::map<std::string, std::string> environment = {};
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Every row starts in \KEL with A.TXT, B.TXT and SUB\C.TXT beside the batch file.
void set_up_files(const std::string& folder) {
  write_file(folder + "/A.TXT", "alpha\r\n");
  write_file(folder + "/B.TXT", "beta\r\n");
  make_folder(folder + "/SUB");
  write_file(folder + "/SUB/C.TXT", "gamma\r\n");
}

std::string long_label() { return ":" + std::string(10000, 'L') + "\r\n"; }

std::string environment_filler() {
  std::string text = "@echo off\r\n";
  for (int i = 0; i < 400; ++i)
    text += "set FILL" + std::to_string(i) + "=" + std::string(100, 'x') + "\r\n";
  return text + "echo done\r\n";
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"IfCompares",
       "@echo off\r\nif \"%1\"==\"go\" echo one\r\nif not \"%1\"==\"go\" echo two\r\n"
       "if %1==GO echo three\r\nif not %1==GO echo four\r\n",
       "go",
       "one\r\nfour\r\n",
       {},
       {},
       {},
       true},
      {"IfExists",
       "@echo off\r\nif exist A.TXT echo one\r\nif exist *.TXT echo two\r\n"
       "if not exist NONE.TXT echo three\r\nif exist SUB\\NUL echo four\r\n"
       "if exist NONE\\NUL echo five\r\n",
       "",
       "one\r\ntwo\r\nthree\r\nfour\r\n",
       {},
       {},
       {},
       true},
      // DOSBox takes a directory for a file here; DOS needs DIR\NUL.
      {"IfExistIsForFiles", "@echo off\r\nif exist SUB echo dir\r\nif not exist SUB echo none\r\n",
       "", "none\r\n"},
      {"GotoJumpsToLabelsCaseBlind",
       "@echo off\r\ngoto Second\r\n:first\r\necho first\r\ngoto end\r\n:SECOND\r\n"
       "echo second\r\ngoto FIRST\r\n:END\r\necho end\r\n",
       "",
       "second\r\nfirst\r\nend\r\n",
       {},
       {},
       {},
       true},
      // DOS reads 8 characters of a label; DOSBox all of them.
      {"LabelsCountEightCharacters",
       "@echo off\r\ngoto LABELNAMEZZZ\r\n:labelnameXY\r\necho end\r\n", "", "end\r\n"},
      {"GotoAMissingLabelEndsTheBatch", "@echo off\r\ngoto nowhere\r\necho never\r\n", "",
       "Label not found\r\n"},
      {"GotoWithoutLabel", "@echo off\r\ngoto\r\necho never\r\n", "", "Label not found\r\n"},
      {"ALabelOfTenThousandCharacters",
       "@echo off\r\ngoto llllllll\r\necho never\r\n" + long_label() + "echo found\r\n", "",
       "found\r\n"},
      {"CallReturnsAndAPlainStartReplaces",
       "@echo off\r\ncall SUB1 x\r\necho back\r\nSUB1 y\r\necho never\r\n",
       "",
       "in sub x\r\nback\r\nin sub y\r\n",
       {{"SUB1.BAT", "echo in sub %1\r\n"}}},
      {"ShiftMovesTheParameters",
       "@echo off\r\necho %1 %2\r\nshift\r\necho %1 %2\r\n",
       "a b c",
       "a b\r\nb c\r\n",
       {},
       {},
       {},
       true},
      {"VariablesAndPercents",
       "@echo off\r\nset GREETING=hello there\r\necho %GREETING%! %NOTSET%x %%1 100%\r\n"
       "set GREETING=\r\necho [%GREETING%]\r\n",
       "",
       "hello there! x %1 100\r\n[]\r\n",
       {},
       {},
       {},
       true},
      {"ForOverASetWithWildcards", "@echo off\r\nfor %%f in (x *.TXT sub\\*.txt) do echo [%%f]\r\n",
       "", "[x]\r\n[A.TXT]\r\n[B.TXT]\r\n[sub\\C.TXT]\r\n"},
      {"EchoStateAndEmptyLines", "echo hi\r\necho\r\n@echo off   \r\necho\r\necho.\r\necho.x\r\n",
       "",
       "\r\nC:\\KEL>echo hi\r\nhi\r\n\r\nC:\\KEL>echo\r\nECHO is on\r\nECHO is off\r\n\r\nx\r\n"},
      {"PromptShapesTheEchoedLines", "prompt $n$g\r\nrem shown\r\n", "",
       "\r\nC:\\KEL>prompt $n$g\r\n\r\nC>rem shown\r\n"},
      {"ErrorlevelOfAHostProgram",
       "@echo off\r\nexit3\r\nif errorlevel 4 echo four\r\nif errorlevel 3 echo three\r\n"
       "if not errorlevel 3 echo below\r\n",
       "",
       "three\r\n",
       {{"EXIT3.COM", "#!/bin/sh\nexit 3\n"}}},
      {"LoadHighRunsTheProgram",
       "@echo off\r\nlh echo one\r\nloadhigh echo two\r\n",
       "",
       "one\r\ntwo\r\n",
       {},
       {},
       {},
       true},
      // A batch file named LH runs its LH line once: LH is the built-in, not the file again.
      {"LoadHighInABatchFileOfItsName",
       "@echo off\r\ncall lh.bat\r\necho back\r\n",
       "",
       "inner\r\nback\r\n",
       {{"LH.BAT", "@lh /L:1,1000 /S echo inner\r\n"}}},
      // DOS's tools are programs there: one of the same name in the machine comes first, and a
      // name with its extension is that file alone.
      {"AProgramNamedAsADosToolComesFirst",
       "@echo off\r\ncall sort\r\necho z| sort.exe\r\ncd sub\r\necho b| SORT\r\n",
       "",
       "own sort\r\nz\r\nb\r\n",
       {{"SORT.BAT", "@echo own sort\r\n"}}},
      {"BreakAndVerifyAreStated",
       "@echo off\r\nbreak\r\nbreak on\r\nbreak\r\nverify on\r\nverify\r\nverify maybe\r\n", "",
       "BREAK is off\r\nBREAK is on\r\nVERIFY is on\r\nMust specify ON or OFF\r\n"},
      {"CttyKeepsTheConsole", "@echo off\r\nctty con\r\nctty nul\r\nctty\r\necho still here\r\n",
       "",
       "CTTY NUL is refused: the machine's console stays the terminal (only CTTY CON)\r\n"
       "Required parameter missing\r\nstill here\r\n"},
      {"TruenameNamesFilesAsTheMachineDoes",
       "@echo off\r\ntruename a.txt\r\ntruename sub\\..\\sub\\c.txt\r\ntruename *.t*\r\n"
       "truename\r\n",
       "", "C:\\KEL\\A.TXT\r\nC:\\KEL\\SUB\\C.TXT\r\nC:\\KEL\\????????.T??\r\nC:\\KEL\r\n"},
      {"TypeSeveralAndRenameWithWildcards",
       "@echo off\r\ntype A.TXT B.TXT\r\nren *.TXT *.BAK\r\n",
       "",
       "alpha\r\nbeta\r\n",
       {},
       {"A.BAK", "B.BAK"},
       {"A.TXT", "B.TXT"}},
      // TYPE shows each file up to its first end mark (Ctrl-Z), so a join COPY made shows none.
      {"TypeStopsAtTheEndMark",
       "@echo off\r\ntype MARKED.TXT A.TXT\r\n",
       "",
       "zed\r\nalpha\r\n",
       {{"MARKED.TXT",
         "zed\r\n\x1a"
         "after the mark\r\n\x1a"}},
       {},
       {},
       true},
      {"TypeShowsAJoinWithoutItsEndMark",
       "@echo off\r\ncopy A.TXT+B.TXT JOINED.TXT > NUL\r\ntype JOINED.TXT\r\n", "",
       "alpha\r\nbeta\r\n"},
      {"RenameRefusesAnExistingName",
       "@echo off\r\nrename A.TXT B.TXT\r\n",
       "",
       "Duplicate file name or file not found: B.TXT\r\n",
       {},
       {"A.TXT"}},
      {"PathSearchesDosDirectoriesAndKeepsHostOnes",
       "@echo off\r\npath\r\npath c:\\tools\r\npath\r\ntool\r\nprintf host\r\npath ;\r\npath\r\n",
       "",
       "No Path\r\nPATH=C:\\TOOLS\r\ntool C:\\TOOLS\nhostNo Path\r\n",
       {{"..\\TOOLS\\TOOL.COM", "#!/bin/sh\necho tool $KEL_DOS_PATH\n"}}},
      {"TheEnvironmentReachesPrograms",
       "@echo off\r\nset GREETING=hi\r\nshow\r\n",
       "",
       "hi\n",
       {{"SHOW.COM", "#!/bin/sh\necho $GREETING\n"}}},
      {"AFileChangedWhileItRunsGoesOnFromTheSameOffset",
       "@echo off\r\nedit\r\necho old\r\n",
       "",
       "new\r\n",
       {{"EDIT.COM", "#!/bin/sh\nprintf '@echo off\\r\\nedit\\r\\necho new\\r\\n' > T.BAT\n"}}},
      {"BreakAsksToTerminateYes",
       "@echo off\r\nstop\r\necho after\r\n",
       "",
       "\r\nTerminate batch job (Y/N)? y\r\n",
       {{"STOP.COM", "#!/bin/sh\nkill -INT $$\n"}},
       {},
       {},
       false,
       "y\n"},
      {"BreakAsksToTerminateNo",
       "@echo off\r\nstop\r\necho after\r\n",
       "",
       "\r\nTerminate batch job (Y/N)? n\r\nafter\r\n",
       {{"STOP.COM", "#!/bin/sh\nkill -INT $$\n"}},
       {},
       {},
       false,
       "n\n"},
      // DIR's bare names: a name without extension takes every extension, a directory lists
      // what it holds, "." and ".." stay out. DOSBox's other DIR forms differ from DOS's.
      {"DirBareNames",
       "@echo off\r\ndir /b ?.TXT\r\ndir /b a\r\ndir /b sub\r\n",
       "",
       "A.TXT\r\nB.TXT\r\nA.TXT\r\nC.TXT\r\n",
       {},
       {},
       {},
       true},
      // Bad input: DOS's message or a clear one, and the next line runs.
      {"UnbalancedIf", "@echo off\r\nif ==x echo y\r\nif a==\r\necho after\r\n", "",
       "Syntax error\r\nSyntax error\r\nafter\r\n"},
      {"ForWithoutDo", "@echo off\r\nfor %%v in (a) echo %%v\r\necho after\r\n", "",
       "Syntax error\r\nafter\r\n"},
      // One rule for every line, after its parameters are put in: 127 characters run, 128 not.
      {"LinesOverDosLengthAreRefused",
       "@echo off\r\nset LONG=" + std::string(130, 'v') + "\r\necho [%LONG%]\r\necho " +
           std::string(122, 'e') + "\r\necho %1" + std::string(121, 'e') + "\r\n",
       "xx", "Line too long\r\n[]\r\n" + std::string(122, 'e') + "\r\nLine too long\r\n"},
      // DOS's devices, in any directory and with any extension, are never host files.
      {"DevicesAreNeverFiles",
       "@echo off\r\necho hi > NUL\r\necho hi > nul.txt\r\ndir /b > sub\\nul\r\n"
       "copy A.TXT NUL > NUL\r\ntype NUL\r\nif exist NUL echo nul\r\nif exist SUB\\NUL echo dir\r\n"
       "echo lost > C:\\KEL\\PRN\r\n",
       "",
       "nul\r\ndir\r\nWrite fault error writing device PRN\r\n",
       {},
       {},
       {"NUL", "NUL.TXT", "SUB\\NUL", "PRN", "CON"}},
      // A pipe runs its commands in turn through a file in TEMP's folder (the listing shows it)
      // or in the root; none is left.
      {"PipesRunThroughFiles",
       "@echo off\r\nset TEMP=\\KEL\\SUB\r\ndir /b sub | upper\r\nset TEMP=\r\n"
       "echo y| del SUB\\*.*\r\ntype A.TXT B.TXT|upper | upper > OUT.TXT\r\ntype OUT.TXT\r\n"
       "ver | echo left alone\r\ndir /b \\KPIPE*.*\r\necho x |\r\n",
       "",
       "C.TXT\r\nKPIPE1.TMP\r\nEvery file in C:\\KEL\\SUB will be erased. Go on (Y/N)? "
       "y\r\nALPHA\r\n"
       "BETA\r\nleft alone\r\nFile not found\r\nSyntax error: no command beside |\r\n",
       {{"UPPER.COM", "#!/bin/sh\ntr a-z A-Z\n"}},
       {},
       {"SUB\\C.TXT"}},
      // CHOICE gives the key's place as the errorlevel; other keys ring the bell, line ends are
      // passed over, a default answers when the input ends.
      {"ChoiceSetsTheErrorlevel",
       "@echo off\r\nchoice /c:123 Pick\r\nif errorlevel 3 goto three\r\nif errorlevel 2 goto "
       "two\r\n"
       "echo one\r\n:two\r\necho two\r\n:three\r\nchoice /N /S /C:aB \"Sure? \"\r\n"
       "if errorlevel 2 echo B\r\nchoice\r\nif errorlevel 1 echo yes\r\nchoice /t:n,5 Go\r\n"
       "if errorlevel 2 echo no\r\nchoice /x\r\nif errorlevel 255 echo wrong\r\n"
       "choice /c:ab /t:c,1\r\n",
       "",
       "Pick [1,2,3]?\a2\r\ntwo\r\nSure? \a\aB\r\nB\r\n[Y,N]?Y\r\nyes\r\nGo [Y,N]?N\r\nno\r\n"
       "Invalid switch - /x\r\nwrong\r\nTimeout default not in specified (or default) choices.\r\n",
       {},
       {},
       {},
       false,
       "x2\r\nbAB\r\ny"},
      // SET and %NAME% see DOS's environment, not the host's, which host programs still get.
      {"SetShowsTheDosEnvironment",
       "@echo off\r\nset\r\nset COLOUR=blue\r\nset\r\necho [%HOME%]\r\nshowhome\r\n",
       "",
       "COMSPEC=C:\\COMMAND.COM\r\nCOMSPEC=C:\\COMMAND.COM\r\nCOLOUR=blue\r\n[]\r\nhome\n",
       {{"SHOWHOME.COM", "#!/bin/sh\necho ${HOME:+home}\n"}},
       {},
       {},
       false,
       "",
       {{"HOME", "/nowhere"}}},
      // Quotes do not keep DOS from reading a redirection: "a<b" reads the file b".
      {"QuotesDoNotHideRedirections", "@echo off\r\necho \"a<b\"\r\n", "",
       "Cannot read b\": invalid name\r\n"},
      {"AnEnvironmentPastItsRoom", environment_filler(), "", "", {}, {}, {}, false},
      {"CallingItselfWithoutEnd", "@echo off\r\ncall T\r\n", "",
       "Out of memory: batch files nested too deeply\r\n"},
  };
  return table;
}

class BatchLanguage : public ::testing::TestWithParam<Row> {};

TEST_P(BatchLanguage, GivesTheOutputAndFiles) {
  const Row& row = GetParam();
  CommandMachine machine;
  set_up_files(machine.host("\\KEL"));
  machine.make_directory("\\TOOLS");
  machine.write("\\KEL\\T.BAT", row.batch);
  for (const auto& [name, bytes] : row.extra_files) {
    std::string path = "\\KEL\\" + name;
    machine.write(path, bytes);
    if (bytes.starts_with("#!")) ::chmod(machine.host(path).c_str(), 0755);
  }
  ProcessOutput result =
      run({program("kelcmd"), "/C T " + row.arguments}, row.input, row.environment);

  if (row.name == "AnEnvironmentPastItsRoom") {
    EXPECT_NE(result.out.find("Out of environment space\r\n"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("done\r\n")) << result.out;
  } else {
    EXPECT_EQ(result.out, row.output);
  }
  EXPECT_EQ(result.err, "");
  for (const std::string& name : row.present_after) EXPECT_TRUE(machine.exists("\\KEL\\" + name));
  for (const std::string& name : row.absent_after) EXPECT_FALSE(machine.exists("\\KEL\\" + name));
}

INSTANTIATE_TEST_SUITE_P(Rows, BatchLanguage, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

TEST(BatchLanguageAtThePrompt, SetListsAndLastsAndForTakesOnePercent) {
  CommandMachine machine;
  set_up_files(machine.host("\\KEL"));
  ProcessOutput result = run({program("kelcmd")},
                             "set COLOUR=blue\nset\nfor %v in (*.TXT) do echo %v\necho %COLOUR%\n"
                             "ver\nvol\nlabel\ndate 1-1-90\n");
  EXPECT_NE(result.out.find("\r\nCOLOUR=blue\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\r\nA.TXT\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\r\nB.TXT\r\n"), std::string::npos) << result.out;
  // The prompt takes %NAME% as written, as DOS does.
  EXPECT_NE(result.out.find("\r\n%COLOUR%\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Volume in drive C has no label"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Volume labels cannot be set"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("cannot be set here"), std::string::npos) << result.out;
}

// The clock is the host's: DATE and TIME show it, ask for a new value from the input, take a
// wrong one again, refuse a right one and leave it as it was.
TEST(BatchLanguageAtThePrompt, DateAndTimeAskAndSetNothing) {
  CommandMachine machine;
  ProcessOutput result =
      run({program("kelcmd")}, "date\n13-45-99\n12-25-99\ntime\n1:30p\ndate < NUL\ntime\n\n");
  const std::string asked_twice =
      "Enter new date (mm-dd-yy): 13-45-99\r\nInvalid date\r\nEnter new date (mm-dd-yy): "
      "12-25-99\r\nThe date is the host's and cannot be set here\r\n";
  for (const std::string& expected :
       {std::string("Current date is "), asked_twice, std::string("Current time is "),
        std::string("Enter new time: 1:30p\r\nThe time is the host's and cannot be set here"),
        std::string("Enter new date (mm-dd-yy): \r\n"), std::string("Enter new time: \r\n")}) {
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  }
}

// DOSBox's shell runs each row the table marks, its output redirected into a file of its own,
// all rows in one start of the emulator.
TEST(BatchLanguageAgainstDosbox, RowsDosboxSpeaksGiveTheSameOutput) {
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "dosbox is not installed";
  }
  CommandMachine machine;
  std::string folder = machine.machine().folder() + "/dosbox";
  make_folder(folder);
  set_up_files(folder);
  std::string conf =
      "[mixer]\nnosound=true\n[midi]\nmpu401=none\n[autoexec]\nmount c " + folder + "\nc:\n";
  std::vector<const Row*> compared;
  for (const Row& row : rows()) {
    if (!row.dosbox_speaks_it) continue;
    std::string number = std::to_string(compared.size());
    write_file(folder + "/R" + number + ".BAT", row.batch);
    for (const auto& [name, bytes] : row.extra_files) write_file(folder + "/" + name, bytes);
    conf += "command /c R" + number + ".BAT " + row.arguments + " > O" + number + ".TXT\n";
    compared.push_back(&row);
  }
  conf += "exit\n";
  write_file(folder + "/dosbox.conf", conf);
  std::string home = machine.machine().folder() + "/home";
  make_folder(home);
  ProcessOutput ran =
      run({"/bin/sh", "-c", "exec timeout -k 5 60 dosbox -conf \"$0\"", folder + "/dosbox.conf"},
          "", {{"HOME", home}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_EQ(ran.status, 0) << ran.err;
  for (std::size_t i = 0; i < compared.size(); ++i) {
    std::string path = folder + "/O" + std::to_string(i) + ".TXT";
    ASSERT_TRUE(file_exists(path)) << compared[i]->name;
    EXPECT_EQ(read_file(path), compared[i]->output) << compared[i]->name;
  }
}

}  // namespace
}  // namespace kel::testing

namespace kel::testing {
namespace {

// Real DOS programs in the emulator: their exit code is the errorlevel, DOS's PATH finds them,
// and they stand on either side of a pipe. Each start costs most of a second, so one batch holds
// them all.
TEST(BatchLanguageWithDosPrograms, ErrorlevelAndPathReachThem) {
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "dosbox is not installed";
  }
  CommandMachine machine;
  machine.make_directory("\\TOOLS");
  machine.write("\\TOOLS\\TAIL.COM", read_file(std::string(KEL_TEST_DOS_DIR) + "/TAIL.COM"));
  machine.write("\\TOOLS\\ECHOIN.COM", read_file(std::string(KEL_TEST_DOS_DIR) + "/ECHOIN.COM"));
  machine.write("\\KEL\\UPPER.COM", "#!/bin/sh\ntr a-z A-Z\n");
  ::chmod(machine.host("\\KEL\\UPPER.COM").c_str(), 0755);
  machine.write("\\KEL\\T.BAT",
                "@echo off\r\npath C:\\TOOLS\r\ntail 5\r\nif errorlevel 6 echo six\r\n"
                "if errorlevel 5 echo five\r\necho piped| echoin | upper\r\n"
                "dir /b \\KPIPE*.*\r\n");
  ProcessOutput result =
      run({program("kelcmd"), "/C T"}, "", {{"KEL_HEADLESS", "1"}, {"KEL_DOS_TIMEOUT", "60"}});
  EXPECT_EQ(result.out, "[ 5]\r\nfive\r\nPIPED\r\nFile not found\r\n") << result.err;
}

}  // namespace
}  // namespace kel::testing
