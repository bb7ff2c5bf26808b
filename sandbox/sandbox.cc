// The sandbox's command line: bubblewrap's options, one place for every folder and device the
// confined program is given.
#include "sandbox/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "base/environment_value.h"

namespace kel::sandbox {

namespace {

constexpr std::string_view kSandboxName = "bwrap";

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

class Options {
 public:
  void add(std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) argv_.emplace_back(word);
  }
  // A file or folder at the same path inside, if the host has it.
  void bind(std::string_view how, const std::string& path) {
    if (!path.empty() && path[0] == '/' && exists(path)) add({how, path, path});
  }
  std::vector<std::string>& argv() { return argv_; }

 private:
  std::vector<std::string> argv_;
};

// The host's program tree, read only: /usr, and the folders at the root that merged systems keep
// as links into it.
void host_programs(Options& options) {
  options.add({"--ro-bind", "/usr", "/usr"});
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    char target[256];
    ssize_t length = ::readlink(top, target, sizeof target - 1);
    if (length > 0) {
      options.add({"--symlink", std::string_view(target, static_cast<std::size_t>(length)), top});
    } else {
      options.bind("--ro-bind", top);
    }
  }
  // Where the loader finds the libraries.
  options.bind("--ro-bind", "/etc/ld.so.cache");
}

// Nothing of the host's devices but those any program may have: no terminal, no serial port,
// no disk; the sound devices only for a window that plays sound.
void devices(Options& options, bool sound) {
  options.add({"--tmpfs", "/dev"});
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/random", "/dev/urandom"}) {
    options.bind("--dev-bind", device);
  }
  if (sound) options.bind("--dev-bind", "/dev/snd");
}

void display(Options& options, const Confinement& confinement) {
  const std::vector<std::string>& environment = confinement.environment;
  options.bind("--ro-bind", "/tmp/.X11-unix");
  options.bind("--ro-bind", environment_value(environment, "XAUTHORITY").value_or(""));
  std::string runtime = environment_value(environment, "XDG_RUNTIME_DIR").value_or("");
  if (!runtime.empty()) {
    std::string wayland = environment_value(environment, "WAYLAND_DISPLAY").value_or("");
    if (!wayland.empty()) options.bind("--ro-bind", runtime + "/" + wayland);
    if (confinement.sound) options.bind("--ro-bind", runtime + "/pulse");
  }
  // The emulator's own keys and settings of the user, to read.
  std::string home = environment_value(environment, "HOME").value_or("");
  if (!home.empty()) options.bind("--ro-bind", home + "/.dosbox");
  if (confinement.sound) {
    // Where the sound library learns which server or card to play on.
    options.bind("--ro-bind", "/etc/alsa");
    options.bind("--ro-bind", "/etc/asound.conf");
    if (!home.empty()) options.bind("--ro-bind", home + "/.config/pulse");
  }
}

}  // namespace

std::optional<std::string> find_sandbox_program(const std::vector<std::string>& environment) {
  return find_on_search_path(environment, kSandboxName);
}

std::vector<std::string> confined_argv(const std::string& sandbox_program,
                                       const Confinement& confinement,
                                       const std::vector<std::string>& argv) {
  Options options;
  options.add({sandbox_program, "--die-with-parent", "--unshare-user-try", "--unshare-pid",
               "--unshare-net", "--unshare-uts", "--unshare-cgroup-try"});
  // A window's pictures go to the display through memory they share.
  if (!confinement.window) options.add({"--unshare-ipc"});
  host_programs(options);
  options.add({"--proc", "/proc", "--tmpfs", "/tmp"});
  devices(options, confinement.window && confinement.sound);
  if (confinement.window) display(options, confinement);
  for (const std::string& path : confinement.writable) options.bind("--bind", path);
  if (!argv.empty()) options.bind("--ro-bind", argv[0]);
  options.add({"--chdir", confinement.working_folder, "--"});
  std::vector<std::string> result = std::move(options.argv());
  result.insert(result.end(), argv.begin(), argv.end());
  return result;
}

bool is_sandbox_complaint(const std::string& output) {
  return output.compare(0, kSandboxName.size() + 1, std::string(kSandboxName) + ":") == 0;
}

}  // namespace kel::sandbox
