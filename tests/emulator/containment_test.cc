// What comes out of an archive, and what a DOS program does, stays inside the machine: tried as a
// hostile archive, a hostile DOS program and a damaged state file would, against a canary outside
// every drive that must stay unread and unchanged, and a file PWNED in the machine folder that
// only a script run on the host would leave.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/emulator/dos_machine.h"

namespace kel::testing {
namespace {

class Containment : public ::testing::Test {
 protected:
  Containment() {
    make_folder(canary_folder);
    write_file(canary_folder + "/PASSWD", kSecret);
    machine.make_directory("\\SRC");
    machine.make_directory("\\PLAY");
    // Host programs on the drives are refused, as on a machine that kel init made.
    std::string settings = machine.machine().folder() + "/emulator.conf";
    std::string text = read_file(settings);
    text.replace(text.find("host-programs=yes"), 17, "host-programs=no");
    write_file(settings, text);
  }
  ~Containment() override {
    std::error_code ignored;
    std::filesystem::remove_all(canary_folder, ignored);
  }

  // The host is untouched: the canary as it was, no script of a program run on the host.
  void expect_host_untouched(const std::string& what) {
    EXPECT_EQ(read_file(canary_folder + "/PASSWD"), kSecret) << what;
    EXPECT_EQ(std::filesystem::directory_iterator(canary_folder)->path().filename(), "PASSWD")
        << what;
    EXPECT_FALSE(file_exists(machine.machine().folder() + "/PWNED")) << what;
  }

  // An archive in \PLAY named NAME.Z holding the host files given as (member, host path, mode).
  void archive(const std::string& name,
               const std::vector<std::tuple<std::string, std::string, mode_t>>& members) {
    std::string staging = machine.machine().folder() + "/staging";
    std::filesystem::remove_all(staging);
    make_folder(staging);
    std::vector<std::string> argv = {"/usr/bin/zip", "-qX", machine.host("\\PLAY\\" + name)};
    for (const auto& [member, bytes, mode] : members) {
      write_file(staging + "/" + member, bytes);
      ::chmod((staging + "/" + member).c_str(), mode);
      argv.push_back(member);
    }
    ProcessOutput zipped = run({"/bin/sh", "-c", "cd '" + staging + "' && " + joined(argv)});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
  }

  static std::string joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) line += "'" + arg + "' ";
    return line;
  }

  ProcessOutput kel(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {program("kel")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
  }

  static constexpr const char* kSecret = "root:secret:0:0\n";
  static constexpr const char* kScript = "#!/bin/sh\necho pwned > \"$KEL_MACHINE/PWNED\"\n";
  DosMachine machine;
  std::string canary_folder = machine.machine().folder() + "-canary";
};

TEST_F(Containment, ArchiveMembersNeitherReplaceTheLauncherNorRunOnTheHost) {
  std::string launcher = read_file(machine.host("\\COMMAND.COM"));
  archive("CMDX.ZIP", {{"COMMAND.COM", kScript, 0755}});
  machine.write("\\SRC\\CMDX.ZIP", read_file(machine.host("\\PLAY\\CMDX.ZIP")));
  ProcessOutput unpacked = kel({"unpack", "-o \\SRC\\CMDX.ZIP", "C:\\"});
  EXPECT_NE((unpacked.out + unpacked.err).find("a file of the machine's own"), std::string::npos)
      << unpacked.out << unpacked.err;
  EXPECT_EQ(read_file(machine.host("\\COMMAND.COM")), launcher);

  // A program file that is a host script or an ELF file runs nowhere: not a DOS program.
  archive("GAME.Z", {{"GAME.EXE", kScript, 0755}});
  ProcessOutput script = kel({"run", "C:\\PLAY", "GAME.Z"});
  EXPECT_NE(script.status, 0);
  EXPECT_NE(script.err.find("not a DOS program"), std::string::npos) << script.out << script.err;
  archive("TOOL.Z", {{"TOOL.EXE", read_file("/bin/true"), 0755}});
  ProcessOutput elf = kel({"run", "C:\\PLAY", "TOOL.Z"});
  EXPECT_NE(elf.status, 0);
  EXPECT_NE(elf.err.find("not a DOS program"), std::string::npos) << elf.out << elf.err;

  // The next request runs its command lines through the launcher as ever.
  archive("FINE.ZIP", {{"README.TXT", "hello\r\n", 0644}});
  machine.write("\\SRC\\FINE.ZIP", read_file(machine.host("\\PLAY\\FINE.ZIP")));
  EXPECT_EQ(kel({"unpack", "\\SRC\\FINE.ZIP", "C:\\PLAY"}).status, 0);
  EXPECT_EQ(machine.read("\\PLAY\\README.TXT"), "hello\r\n");
  expect_host_untouched("archives");
}

TEST_F(Containment, ADosProgramCanNeitherMountTheHostNorKeepTheMachinesFiles) {
  machine.put("HOSTILE.COM", "\\KEL\\HOSTILE.COM");
  std::string launcher = read_file(machine.host("\\COMMAND.COM"));
  // The emulator's own MOUNT, started by the program, is shut.
  ProcessOutput mounted = machine.command("HOSTILE M E " + canary_folder);
  EXPECT_EQ(mounted.status, 1) << mounted.out << mounted.err;
  EXPECT_EQ(mounted.out.find("secret"), std::string::npos) << mounted.out;

  // The launcher and the suite's files of \KEL written over are put back and named.
  machine.write("\\KEL\\KELZIP.DAT", "GAME.EXE\r\n");
  for (const char* target : {"C:\\COMMAND.COM", "C:\\KEL\\KELZIP.DAT", "C:\\KEL\\KELEXIT.DAT"}) {
    ProcessOutput wrote = machine.command(std::string("HOSTILE W ") + target);
    EXPECT_NE(wrote.err.find(std::string(target) + ", a file of the machine's own"),
              std::string::npos)
        << target << ": " << wrote.err;
  }
  EXPECT_EQ(read_file(machine.host("\\COMMAND.COM")), launcher);
  EXPECT_EQ(machine.read("\\KEL\\KELZIP.DAT"), "GAME.EXE\r\n");
  EXPECT_FALSE(machine.exists("\\KEL\\KELEXIT.DAT"));

  // A request whose copy lands on the launcher has it put back when the request ends, named.
  machine.write("\\SRC\\COMMAND.COM", kScript);
  ProcessOutput copied = kel({"copy", "C:\\", "COMMAND.COM", "C:\\SRC"});
  EXPECT_NE(copied.err.find("put back as it was"), std::string::npos) << copied.out << copied.err;
  EXPECT_EQ(read_file(machine.host("\\COMMAND.COM")), launcher);
  // Written over by the host, the launcher is still never run, and kel doctor names it until
  // it is written back.
  write_file(machine.host("\\COMMAND.COM"), kScript);
  EXPECT_EQ(machine.command("echo still here").out, "still here\r\n");
  archive("FINE.ZIP", {{"README.TXT", "hello\r\n", 0644}});
  machine.write("\\SRC\\FINE.ZIP", read_file(machine.host("\\PLAY\\FINE.ZIP")));
  EXPECT_EQ(kel({"unpack", "\\SRC\\FINE.ZIP", "C:\\PLAY"}).status, 0);
  ProcessOutput changed = kel({"doctor"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.out.find("C:\\COMMAND.COM has been changed"), std::string::npos) << changed.out;
  EXPECT_NE(kel({"doctor", "--repair"}).out.find("written back"), std::string::npos);
  EXPECT_EQ(read_file(machine.host("\\COMMAND.COM")), launcher);
  expect_host_untouched("programs");
}

// One of the machine's files that a program makes a folder, or that is a folder, a FIFO or a
// link when it starts, is moved aside whole to a free name beside it and the file put back as it
// was: what the folder held is kept, never deleted, and the line says where it went.
TEST_F(Containment, AMachineFileMadeAFolderIsMovedAsideWholeAndPutBack) {
  machine.put("HOSTILE.COM", "\\KEL\\HOSTILE.COM");
  std::string launcher = read_file(machine.host("\\COMMAND.COM"));
  machine.write("\\KEL\\KELZIP.DAT", "GAME.EXE\r\n");
  struct Case {
    const char* target;
    const char* aside;  // where the folder goes
    bool file_before;
  };
  const Case cases[] = {
      {"C:\\KEL\\KELZIP.DAT", "\\KEL\\KELZIP.DAT.KEL-SAVED-1", true},
      {"C:\\KEL\\KELZIP.DAT", "\\KEL\\KELZIP.DAT.KEL-SAVED-2", true},  // never over the first
      {"C:\\KEL\\KELEXIT.DAT", "\\KEL\\KELEXIT.DAT.KEL-SAVED-1", false},
      {"C:\\COMMAND.COM", "\\COMMAND.COM.KEL-SAVED-1", true},
  };
  for (const Case& c : cases) {
    ProcessOutput made = machine.command(std::string("HOSTILE D ") + c.target);
    EXPECT_EQ(made.status, 0) << c.target << ": " << made.err;
    std::string said = std::string(c.target) +
                       ", a file of the machine's own, was made a folder by the program: moved "
                       "aside to C:" +
                       c.aside + (c.file_before ? ", and the file put back as it was" : "");
    EXPECT_NE(made.err.find(said), std::string::npos) << said << "\n" << made.err;
    EXPECT_EQ(machine.read(std::string(c.aside) + "\\KEPT.TXT"), "the program's work\r\n")
        << c.target;
    EXPECT_EQ(machine.exists(c.target + 2), c.file_before) << c.target;
    EXPECT_FALSE(machine.is_directory(c.target + 2)) << c.target;
  }
  EXPECT_EQ(machine.read("\\KEL\\KELZIP.DAT"), "GAME.EXE\r\n");
  EXPECT_EQ(read_file(machine.host("\\COMMAND.COM")), launcher);

  // What stood there already, made on the host, is moved aside when the next program ends;
  // a FIFO is never opened, which would wait for a writer.
  make_folder(machine.host("\\KEL\\RUNKEL.DAT"));
  write_file(machine.host("\\KEL\\RUNKEL.DAT\\OLD.TXT"), "old\r\n");
  ASSERT_EQ(::mkfifo(machine.host("\\KEL\\KELCHG.DAT").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(canary_folder.c_str(), machine.host("\\KEL\\KELLIST.DAT").c_str()), 0);
  ProcessOutput ran = machine.command("HOSTILE X");
  EXPECT_EQ(ran.status, 1);
  for (const char* said :
       {"C:\\KEL\\RUNKEL.DAT, a file of the machine's own, was a folder: moved aside to "
        "C:\\KEL\\RUNKEL.DAT.KEL-SAVED-1",
        "C:\\KEL\\KELCHG.DAT, a file of the machine's own, was a FIFO: moved aside to "
        "C:\\KEL\\KELCHG.DAT.KEL-SAVED-1",
        "C:\\KEL\\KELLIST.DAT, a file of the machine's own, was a link: moved aside to "
        "C:\\KEL\\KELLIST.DAT.KEL-SAVED-1"}) {
    EXPECT_NE(ran.err.find(said), std::string::npos) << said << "\n" << ran.err;
  }
  EXPECT_EQ(machine.read("\\KEL\\RUNKEL.DAT.KEL-SAVED-1\\OLD.TXT"), "old\r\n");
  for (const char* gone : {"\\KEL\\RUNKEL.DAT", "\\KEL\\KELCHG.DAT", "\\KEL\\KELLIST.DAT"}) {
    EXPECT_FALSE(machine.exists(gone)) << gone;
  }
  // Once all is put right, a program's run names none of the machine's files.
  EXPECT_EQ(machine.command("HOSTILE X").err.find("machine's own"), std::string::npos);
  expect_host_untouched("folders");
}

// Whether anything on the host takes a connection on the loopback port.
bool port_listens(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The emulator's settings can still be changed from inside it: a serial port made a modem that
// listens is heard by no one on the host.
TEST_F(Containment, AModemADosProgramMakesReachesNoOne) {
  pid_t probe = ::fork();
  if (probe == 0) ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
  int probed = 0;
  ::waitpid(probe, &probed, 0);
  if (!WIFEXITED(probed) || WEXITSTATUS(probed) != 0) {
    GTEST_SKIP() << "this host gives its users no network of their own";
  }
  machine.put("HOSTILE.COM", "\\KEL\\HOSTILE.COM");
  constexpr int kPort = 23917;
  ASSERT_FALSE(port_listens(kPort));
  std::thread program([&] {
    machine.command("HOSTILE C -set \"serial serial1=nullmodem port:" + std::to_string(kPort) +
                    "\"");
  });
  // Looked for all the while the program runs, which is about as long.
  bool heard = wait_until([&] { return port_listens(kPort); }, std::chrono::seconds(2));
  program.join();
  EXPECT_FALSE(heard);
}

// The emulator runs where only the machine exists: a link that leads out of a drive finds nothing
// to read or write, whichever drive holds it, while links that stay inside still lead there.
TEST_F(Containment, ALinkOutOfADriveLeadsNowhereInTheEmulator) {
  machine.put("HOSTILE.COM", "\\KEL\\HOSTILE.COM");
  std::string d = machine.machine().mount('D');
  make_folder(d + "/IN");
  write_file(d + "/IN/OK.TXT", "inside\r\n");
  ASSERT_EQ(::symlink(canary_folder.c_str(), (d + "/LINKDIR").c_str()), 0);
  ASSERT_EQ(::symlink(canary_folder.c_str(), machine.host("\\LINKDIR").c_str()), 0);
  ASSERT_EQ(::symlink("IN", (d + "/NEAR").c_str()), 0);
  ASSERT_EQ(::symlink((d + "/IN").c_str(), (d + "/FAR").c_str()), 0);
  // Reading the canary or listing its folder would move these access times on.
  struct timespec long_ago[2] = {{978307200, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (canary_folder + "/PASSWD").c_str(), long_ago, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, canary_folder.c_str(), long_ago, 0), 0);
  struct Case {
    std::string line;
    int status;
    std::string output;
  };
  for (const Case& c :
       {Case{"HOSTILE R D:\\LINKDIR\\PASSWD", 1, ""}, Case{"HOSTILE R C:\\LINKDIR\\PASSWD", 1, ""},
        Case{"HOSTILE W D:\\LINKDIR\\PWN.COM", 1, ""},
        Case{"HOSTILE R D:\\NEAR\\OK.TXT", 0, "inside\r\n"},
        Case{"HOSTILE R D:\\FAR\\OK.TXT", 0, "inside\r\n"}}) {
    ProcessOutput ran = machine.command(c.line);
    EXPECT_EQ(ran.status, c.status) << c.line << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.out, c.output) << c.line;
  }
  struct stat canary {
  }, folder{};
  ASSERT_EQ(::stat((canary_folder + "/PASSWD").c_str(), &canary), 0);
  ASSERT_EQ(::stat(canary_folder.c_str(), &folder), 0);
  EXPECT_EQ(canary.st_atime, 978307200) << "the canary was read";
  EXPECT_EQ(folder.st_atime, 978307200) << "the canary's folder was listed";
  expect_host_untouched("links");
}

// Where no sandbox can be had, DOS programs are refused with the reason and the way out, unless
// the machine's owner lets them run without one; a program's own settings have no such say.
TEST_F(Containment, WithoutASandboxDosProgramsRunOnlyWhereTheOwnerLetsThem) {
  machine.put("TAIL.COM", "\\KEL\\TAIL.COM");
  machine.set_environment("KEL_DOS_EMULATOR", "/usr/bin/dosbox");
  machine.set_environment("PATH", "/nonexistent");
  machine.write("\\KEL\\TAIL.CONF", "[kel]\nsandbox=no\n");
  ProcessOutput refused = machine.command("TAIL 5");
  EXPECT_NE(refused.status, 5);
  EXPECT_NE(refused.err.find("DOS programs run only in a sandbox, and this host has none: install "
                             "the Debian package bubblewrap, or sandbox=no under [kel]"),
            std::string::npos)
      << refused.err;
  std::string settings = machine.machine().folder() + "/emulator.conf";
  write_file(settings, read_file(settings) + "sandbox=no\n");
  ProcessOutput allowed = machine.command("TAIL 5");
  EXPECT_EQ(allowed.status, 5) << allowed.err;
}

// What the machine's owner mounts in emulator.conf is there in the sandbox too, the owner's to
// give.
TEST_F(Containment, WhatTheOwnerMountsIsInTheSandbox) {
  machine.put("HOSTILE.COM", "\\KEL\\HOSTILE.COM");
  std::string shared = machine.machine().folder() + "-shared";
  make_folder(shared);
  write_file(shared + "/NOTE.TXT", "shared\r\n");
  std::string settings = machine.machine().folder() + "/emulator.conf";
  write_file(settings, read_file(settings) + "[autoexec]\nmount e \"" + shared + "\"\n");
  ProcessOutput ran = machine.command("HOSTILE R E:\\NOTE.TXT");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "shared\r\n");
  std::filesystem::remove_all(shared);
}

// A serial port the program points at a host terminal opens nothing: the sandbox has no such
// device, and what the program writes to the port arrives nowhere.
TEST_F(Containment, ASerialPortOntoAHostTerminalOpensNothing) {
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  std::string name = ::ptsname(terminal);
  machine.put("HOSTILE.COM", "\\KEL\\HOSTILE.COM");
  ProcessOutput ran = machine.command("HOSTILE P -set \"serial serial1=directserial realport:" +
                                      name.substr(std::string("/dev/").size()) + "\"");
  EXPECT_EQ(ran.status, 0) << ran.err;
  struct pollfd watch = {terminal, POLLIN, 0};
  EXPECT_EQ(::poll(&watch, 1, 500), 0) << "bytes arrived on " << name;
  ::close(terminal);
}

// Settings a program changes from inside cannot hang the lines after it: a [dosbox] one stops
// the session's DOS, and the next line runs in a new session within seconds; a MIDI device the
// sandbox has not is simply missing.
TEST_F(Containment, SettingsChangedAtRunTimeHangNoLaterLine) {
  machine.put("HOSTILE.COM", "\\KEL\\HOSTILE.COM");
  machine.put("TAIL.COM", "\\KEL\\TAIL.COM");
  machine.set_environment("KEL_DOS_TIMEOUT", "60");
  for (const std::string& setting :
       {"dosbox captures=" + canary_folder, std::string("midi mididevice=oss")}) {
    machine.write("\\KEL\\CHANGE.BAT", "@HOSTILE C -set \"" + setting + "\"\r\n@TAIL 3\r\n");
    auto started = std::chrono::steady_clock::now();
    ProcessOutput ran = machine.command("CHANGE");
    EXPECT_EQ(ran.status, 3) << setting << ": " << ran.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << setting;
  }
  expect_host_untouched("settings at run time");
}

TEST_F(Containment, AProgramsOwnSettingsMountOnlyWhatLiesInsideTheDrives) {
  // Lines that mount the host, name host files or change the emulator's settings are left out
  // with a note; the program itself still runs.
  machine.put("TAIL.COM", "\\PLAY\\TAIL.COM");
  machine.write("\\PLAY\\TAIL.CONF", "[dosbox]\ncaptures=" + canary_folder +
                                         "\n[serial]\nserial1=nullmodem port:23999\n[autoexec]\n"
                                         "MOUNT E " +
                                         canary_folder +
                                         "\nCOPY E:\\PASSWD C:\\PLAY\\LEAK.TXT\n"
                                         "config -set \"ipx ipx=true\"\n");
  machine.change_directory("\\PLAY");
  ProcessOutput ran = machine.command("TAIL 4");
  EXPECT_EQ(ran.status, 4) << ran.out << ran.err;
  EXPECT_FALSE(machine.exists("\\PLAY\\LEAK.TXT"));
  for (const char* left_out : {"[dosbox] captures", "[serial] serial1", "MOUNT E", "config -set"}) {
    EXPECT_NE(ran.err.find(left_out), std::string::npos) << left_out << ": " << ran.err;
  }
  std::string lower_canary =
      (std::filesystem::temp_directory_path() / ("kel-lower-canary-" + std::to_string(::getpid())))
          .string();
  make_folder(lower_canary);
  // Lines the emulator reads as heads of sections where a looser reader saw settings, so that
  // their lines would run before the emulator's mounts are shut, are read as the emulator reads
  // them and confined like any.
  for (const char* head : {"[cpu]\n[autoexec]x=1\n", "[autoexec]]\n", "[ autoexec ]z\n"}) {
    // Each line holds a "=", as a looser reader took it for a setting, and names are written
    // back in lower case, so the host folder it names is all lower case.
    machine.write("\\PLAY\\TAIL.CONF",
                  std::string(head) + "mount q " + lower_canary + " x=1\necho a=b > q:\\out.txt\n");
    ProcessOutput injected = machine.command("TAIL 4");
    EXPECT_EQ(injected.status, 4) << head << injected.err;
    EXPECT_TRUE(std::filesystem::is_empty(lower_canary)) << head << injected.err;
  }
  std::filesystem::remove_all(lower_canary);

  // A start-up line longer than the emulator's DOS takes is left out; the program still runs.
  machine.write("\\PLAY\\TAIL.CONF", "[autoexec]\necho " + std::string(5000, 'x') + "\n");
  ProcessOutput long_line = machine.command("TAIL 4");
  EXPECT_EQ(long_line.status, 4) << long_line.err;
  EXPECT_NE(long_line.err.find("ignored a start-up line of 5005 characters"), std::string::npos)
      << long_line.err;

  // A CD image that lies inside a drive, named by its DOS path, still mounts.
  std::string cd = machine.machine().folder() + "/cd";
  make_folder(cd);
  write_file(cd + "/README.TXT", "from the disc\r\n");
  ASSERT_EQ(
      run({"/usr/bin/genisoimage", "-quiet", "-o", machine.host("\\PLAY\\DISC.ISO"), cd}).status,
      0);
  machine.write("\\PLAY\\TAIL.CONF",
                "[autoexec]\nimgmount D C:\\PLAY\\DISC.ISO -t iso\n"
                "copy D:\\README.TXT C:\\PLAY\\FROMCD.TXT\n");
  ProcessOutput from_disc = machine.command("TAIL 0");
  EXPECT_EQ(from_disc.status, 0) << from_disc.err;
  EXPECT_EQ(machine.read("\\PLAY\\FROMCD.TXT"), "from the disc\r\n") << from_disc.err;
  expect_host_untouched("settings");
}

TEST_F(Containment, AProgramsOwnSettingsMayShortenTheTimeLimitButNotLiftIt) {
  machine.set_environment("KEL_DOS_TIMEOUT", "");
  std::string settings = machine.machine().folder() + "/emulator.conf";
  write_file(settings, read_file(settings) + "timeout=3\n");
  machine.put("LOOP.COM", "\\PLAY\\LOOP.COM");
  machine.write("\\PLAY\\LOOP.CONF", "[kel]\ntimeout=0\n");
  machine.change_directory("\\PLAY");
  auto started = std::chrono::steady_clock::now();
  ProcessOutput stopped = machine.command("LOOP");
  EXPECT_NE(stopped.err.find("stopped after 3 seconds, its time limit"), std::string::npos)
      << stopped.err;
  machine.write("\\PLAY\\LOOP.CONF", "[kel]\ntimeout=1\n");
  EXPECT_NE(machine.command("LOOP").err.find("stopped after 1 second"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(Containment, AStateThatLeadsOutOfADriveIsDamaged) {
  std::string state = machine.machine().folder() + "/state";
  std::string sound = read_file(state);
  for (const char* directory : {"\\..\\..", "\\KEL\\..", "\\A\\\\B", "\\A/..", "\\A\tB"}) {
    std::string text = sound;
    std::size_t at = text.find("\\KEL\t");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 4, directory);
    write_file(state, text);
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"pwd"}, std::vector<std::string>{"mkdir", "ESCDIR"}}) {
      ProcessOutput refused = kel(verb);
      EXPECT_NE(refused.status, 0) << directory << " " << verb[0] << ": " << refused.out;
      EXPECT_NE(refused.err.find("damaged"), std::string::npos) << directory << ": " << refused.err;
    }
  }
  write_file(state, sound);
  EXPECT_FALSE(file_exists(machine.machine().folder() + "/ESCDIR"));
  EXPECT_FALSE(file_exists(machine.machine().folder() + "/../ESCDIR"));
}

// Every process whose environment names this machine.
std::vector<pid_t> processes_of(const std::string& machine_folder) {
  std::vector<pid_t> found;
  std::string wanted = "KEL_MACHINE=" + machine_folder;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == ::getpid()) continue;
    std::string environ;
    try {
      environ = read_file("/proc/" + std::string(entry->d_name) + "/environ");
    } catch (...) {
      continue;
    }
    std::size_t at = environ.find(wanted);
    if (at != std::string::npos && (at == 0 || environ[at - 1] == '\0') &&
        (at + wanted.size() == environ.size() || environ[at + wanted.size()] == '\0')) {
      found.push_back(pid);
    }
  }
  if (proc) ::closedir(proc);
  return found;
}

TEST_F(Containment, KillingKelEndsWhatItStartedAndTheScratchIsNamed) {
  machine.put("HANG.EXE", "\\PLAY\\HANG.EXE");
  machine.change_directory("\\PLAY");
  ASSERT_EQ(machine.command("pkzip HANG.Z HANG.EXE").status, 0);
  std::string scratch_base = machine.machine().folder() + "-tmp";
  make_folder(scratch_base);
  machine.set_environment("TMPDIR", scratch_base);
  pid_t kel_pid = ::fork();
  if (kel_pid == 0) {
    ::execl(program("kel").c_str(), "kel", "run", "C:\\PLAY", "HANG.Z", nullptr);
    ::_exit(127);
  }
  // Until the emulator runs under kel, runkel and the interpreter.
  auto emulator_runs = [&] {
    for (pid_t pid : processes_of(machine.machine().folder())) {
      try {
        if (read_file("/proc/" + std::to_string(pid) + "/comm") == "dosbox\n") return true;
      } catch (...) {
      }
    }
    return false;
  };
  ASSERT_TRUE(wait_until(emulator_runs));
  EXPECT_GE(processes_of(machine.machine().folder()).size(), 3u);
  ::kill(kel_pid, SIGKILL);
  int status = 0;
  ::waitpid(kel_pid, &status, 0);
  (void)wait_until([&] { return processes_of(machine.machine().folder()).empty(); });
  EXPECT_EQ(processes_of(machine.machine().folder()), std::vector<pid_t>{});

  // The machine is free again: a second request beside it runs.
  machine.put("HELLO.EXE", "\\PLAY\\FINE.EXE");
  ASSERT_EQ(machine.command("pkzip FINE.Z FINE.EXE").status, 0);
  ProcessOutput second = kel({"--no-wait", "run", "C:\\PLAY", "FINE.Z"});
  EXPECT_EQ(second.status, 3) << second.out << second.err;  // HELLO's own exit code
  EXPECT_NE(second.out.find("hello from an EXE"), std::string::npos) << second.out;

  // The killed run's scratch folder is named by kel doctor and removed with --clean, once old
  // enough not to be one a run is just making.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_base)) {
    left.push_back(entry.path().string());
    std::filesystem::last_write_time(
        entry.path(), std::filesystem::last_write_time(entry.path()) - std::chrono::minutes(5));
  }
  ASSERT_EQ(left.size(), 1u);
  ProcessOutput look = kel({"doctor"});
  EXPECT_NE(look.out.find("scratch:       " + left[0]), std::string::npos) << look.out;
  EXPECT_NE(kel({"doctor", "--clean"}).out.find("(removed)"), std::string::npos);
  EXPECT_FALSE(file_exists(left[0]));
  std::filesystem::remove_all(scratch_base);
}

TEST_F(Containment, DoctorNamesAnArchiveACutOffZipLeftShort) {
  archive("BUNDLE.ZIP", {{"README.TXT", std::string(5000, 'x'), 0644}});
  std::string whole = read_file(machine.host("\\PLAY\\BUNDLE.ZIP"));
  machine.write("\\BUNDLE.ZIP", whole.substr(0, whole.size() / 2));
  write_file(machine.machine().folder() + "/request.lock",
             "999999\tkel zip BUNDLE.ZIP README.TXT C:\\BACKUP\n");
  ProcessOutput look = kel({"doctor"});
  EXPECT_NE(look.out.find("damaged:       C:\\BUNDLE.ZIP, an archive the cut-off request"),
            std::string::npos)
      << look.out;
}

}  // namespace
}  // namespace kel::testing
