// kel demo: the suite's whole road, verb by verb as a person would type them, on a new machine in
// a temporary folder with a real DOS game packed into an archive.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "controller/suite.h"
#include "controller/verbs.h"
#include "kel_demo_game.h"
#include "platform/machine_setup.h"

namespace kel {

namespace {

const Verb& verb(const char* name) {
  for (const Verb& candidate : suite_verbs()) {
    if (std::string(candidate.name) == name) return candidate;
  }
  std::abort();  // every name below is one of the suite's verbs
}

// Runs a verb as a person would type it, saying so first.
int say_and_run(const char* name, const Arguments& arguments) {
  std::printf("\n$ kel %s", name);
  for (const std::string& argument : arguments) std::printf(" '%s'", argument.c_str());
  std::printf("\n");
  std::fflush(stdout);
  int status = verb(name).run(arguments);
  std::fflush(stdout);
  std::printf("(exit status %d)\n", status);
  return status;
}

bool write_host(const std::string& path, const std::string& text, bool runnable) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = std::fclose(file) == 0 && ok;
  return ok && (!runnable || ::chmod(path.c_str(), 0755) == 0);
}

// The files of the machine's directory, as the host shows them.
void show_directory(Suite& suite, const std::string& directory) {
  Result<std::vector<DirEntry>> entries = suite.platform().list_directory(directory, "*.*");
  std::printf("  %s:", directory.c_str());
  if (!entries) {
    std::printf(" (%s)\n", std::string(describe(entries.error())).c_str());
    return;
  }
  for (const DirEntry& entry : *entries) {
    std::printf(" %s%s", entry.name.c_str(), entry.info.is_directory ? "\\" : "");
  }
  std::printf("%s\n", entries->empty() ? " (empty)" : "");
}

// Runs one command line through the machine's interpreter in a directory of the machine.
int interpreter(Suite& suite, const std::string& directory, const std::string& line) {
  std::printf("\n%s> %s\n", directory.c_str(), line.c_str());
  std::fflush(stdout);
  Result<int> status = suite.run(kInterpreterProgram, {"/C " + line}, directory);
  if (!status) {
    std::printf("%s\n", status.error().message().c_str());
    return -1;
  }
  return *status;
}

// The demo's source files: a real DOS program, which runs in the DOS emulator (in a window when
// there is a display), its data, and notes to add later.
bool write_demo_files(const std::string& c) {
  for (const char* name : {"SRC", "NOTES", "GAMES", "BACKUP", "PLAY"}) {
    ::mkdir((c + "/" + name).c_str(), 0777);
  }
  return write_host(c + "/SRC/GAME.EXE",
                    std::string(reinterpret_cast<const char*>(kDemoGame), sizeof kDemoGame),
                    false) &&
         write_host(c + "/SRC/README.TXT", "How to play.\r\n", false) &&
         write_host(c + "/SRC/LEVELS.DAT", "1,2,3\r\n", false) &&
         write_host(c + "/NOTES/NOTES.TXT", "Notes added later.\r\n", false);
}

// The road of the suite, step by step; how many steps failed.
int walk_the_road(Suite& suite, const std::string& c) {
  std::printf("\nAn archive holding a program and its data, made with our pkzip:\n");
  int failures = 0;
  failures += interpreter(suite, "C:\\SRC", "pkzip GAME.Z GAME.EXE README.TXT LEVELS.DAT") != 0;

  std::printf(
      "\n1. Unpack the archive into C:\\GAMES; the list of unpacked files is KELZIP.DAT.\n");
  failures += say_and_run("unpack", {"\\SRC\\GAME.Z", "C:\\GAMES"}) != 0;
  show_directory(suite, "C:\\GAMES");

  std::printf("\n2. Add NOTES.TXT to the archive; its name goes to the end of the list.\n");
  failures += say_and_run("add", {"NOTES.TXT", "C:\\NOTES", "GAME.Z", "C:\\SRC"}) != 0;
  failures += say_and_run("list", {}) != 0;

  std::printf("\n3. Copy two of the unpacked files into C:\\BACKUP.\n");
  failures += say_and_run("copy", {"C:\\BACKUP", "README.TXT", "C:\\GAMES", "LEVELS.DAT",
                                   "C:\\GAMES"}) != 0;
  show_directory(suite, "C:\\BACKUP");

  std::printf(
      "\n4. Zip them into a new archive C:\\BUNDLE.ZIP, and unpack it to see what it holds.\n");
  failures += say_and_run("zip", {"BUNDLE.ZIP", "README.TXT", "C:\\BACKUP", "LEVELS.DAT",
                                  "C:\\BACKUP"}) != 0;
  show_directory(suite, "C:\\");
  ::mkdir((c + "/CHECK").c_str(), 0777);
  failures += say_and_run("unpack", {"\\BUNDLE.ZIP", "C:\\CHECK"}) != 0;

  std::printf(
      "\n5. Run the DOS program out of the archive in C:\\PLAY, in the DOS emulator; it is erased\n"
      "   afterwards, and what it wrote stays.\n");
  failures += interpreter(suite, "C:\\SRC", "copy GAME.Z \\PLAY") != 0;
  failures += say_and_run("run", {"C:\\PLAY", "GAME.Z"}) != 0;
  show_directory(suite, "C:\\PLAY");
  return failures;
}

const SwitchTable kDemoSwitches = {{{"--keep", nullptr, "keeps the demo's machine afterwards"}}};

int demo(const Arguments& arguments) {
  Result<SwitchesRead> read = read_switches("demo", arguments, kDemoSwitches);
  if (!read) return fail(read.error());
  bool keep = read->has("--keep");
  if (!read->operands.empty()) return fail("usage: kel demo [--keep]");

  std::string pattern = (std::filesystem::temp_directory_path() / "kel-demo-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return fail("cannot make a folder for the demo machine");
  std::string folder = pattern;
  Status made_machine =
      create_machine(folder, host_program_directory() + "/" + kInterpreterProgram);
  if (made_machine.failed()) return fail(made_machine);
  ::setenv("KEL_MACHINE", folder.c_str(), 1);
  std::printf("A new machine for the demo: %s (drive C: is %s/c)\n", folder.c_str(),
              folder.c_str());

  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<Suite> suite = std::move(*opened);
  std::string c = folder + "/c";
  if (!write_demo_files(c)) return fail("cannot write the demo's files");
  int failures = walk_the_road(*suite, c);

  if (keep) {
    std::printf("\nThe demo machine stays in %s; KEL_MACHINE=%s kel shell opens its prompt.\n",
                folder.c_str(), folder.c_str());
  } else {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::printf("\nThe demo machine %s is removed again (kel demo --keep keeps it).\n",
                folder.c_str());
  }
  std::printf("%s\n", failures == 0 ? "Every step worked." : "Some steps failed: see above.");
  return failures == 0 ? 0 : 1;
}

}  // namespace

const std::vector<Verb>& demo_verbs() {
  static const std::vector<Verb> verbs = {
      {"demo", "kel demo [--keep]",
       "Makes a new machine in a temporary folder and walks the whole road of the suite in it:\n"
       "unpack an archive, add a file to it, copy files, zip them into a new archive, and run the\n"
       "program out of the archive. The machine is removed afterwards unless --keep is given.\n",
       demo, &kDemoSwitches},
  };
  return verbs;
}

}  // namespace kel
