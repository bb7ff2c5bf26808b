// Temporary machines, host files and host processes for the tests.
#include "tests/support/temp_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/owned_fd.h"
#include "base/text_lines.h"
#include "platform/machine_setup.h"

extern char** environ;

namespace kel::testing {

std::string bin_dir() { return KEL_BIN_DIR; }
std::string program(const std::string& name) { return bin_dir() + "/" + name; }

TempMachine::TempMachine(bool host_programs) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kel-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  folder_ = pattern;
  // The tests put host stand-ins for programs on the drives.
  Status made = create_machine(folder_, program("kelcmd"), false, host_programs);
  if (made.failed()) throw std::runtime_error(made.message());
  if (const char* previous = std::getenv("KEL_MACHINE")) {
    had_previous_ = true;
    previous_machine_ = previous;
  }
  ::setenv("KEL_MACHINE", folder_.c_str(), 1);
}

TempMachine::~TempMachine() {
  if (had_previous_) {
    ::setenv("KEL_MACHINE", previous_machine_.c_str(), 1);
  } else {
    ::unsetenv("KEL_MACHINE");
  }
  std::error_code ignored;
  // Read-only files and folders must not keep the machine from going away.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(folder_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(
        it->path(), std::filesystem::perms::owner_all,
        std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
  }
  std::filesystem::remove_all(folder_, ignored);
}

std::string TempMachine::mount(char letter) {
  std::string host = folder_ + "/drive-" + std::string(1, letter);
  make_folder(host);
  Status mounted = mount_drive(folder_, letter, host);
  if (mounted.failed()) throw std::runtime_error(mounted.message());
  return host;
}

std::unique_ptr<HostPlatform> TempMachine::open() const {
  Result<std::unique_ptr<HostPlatform>> platform = HostPlatform::open(folder_);
  if (!platform) throw std::runtime_error(platform.error().message());
  return std::move(*platform);
}

std::optional<std::vector<std::string>> zip_member_names(const std::string& archive) {
  if (run({"/usr/bin/unzip", "-tq", archive}).status != 0) return std::nullopt;
  std::string listing = run({"/usr/bin/unzip", "-Z1", archive}).out;
  std::vector<std::string> names;
  for (std::string_view name : text_lines(listing)) names.emplace_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const std::string& host_path, const std::string& bytes) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + host_path);
  out << bytes;
}

std::string read_file(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + host_path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string& host_path) {
  struct stat info;
  return ::lstat(host_path.c_str(), &info) == 0;
}

bool holds_a_line(const std::string& host_path) {
  return file_exists(host_path) && read_file(host_path).find('\n') != std::string::npos;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds longest) {
  auto deadline = std::chrono::steady_clock::now() + longest;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void make_folder(const std::string& host_path) { std::filesystem::create_directories(host_path); }

std::map<std::string, std::string> folder_contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) contents[entry.path()] = read_file(entry.path());
  }
  return contents;
}

ProcessOutput run(const std::vector<std::string>& argv, const std::string& input,
                  const std::map<std::string, std::string>& extra_environment) {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::size_t equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra_environment) environment[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe");
  }
  OwnedFd in_read(in_pipe[0]), in_write(in_pipe[1]), out_read(out_pipe[0]), out_write(out_pipe[1]),
      err_read(err_pipe[0]), err_write(err_pipe[1]);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    std::vector<char*> args, envp;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  in_read.reset();
  out_write.reset();
  err_write.reset();
  ProcessOutput output;
  std::size_t written = 0;
  if (input.empty()) in_write.reset();
  ::signal(SIGPIPE, SIG_IGN);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    struct pollfd fds[3] = {
        {out_read.get(), static_cast<short>(out_open ? POLLIN : 0), 0},
        {err_read.get(), static_cast<short>(err_open ? POLLIN : 0), 0},
        {in_write.get(), static_cast<short>(in_write.valid() ? POLLOUT : 0), 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        (i == 0 ? out_open : err_open) = false;
      } else {
        (i == 0 ? output.out : output.err).append(buffer, static_cast<std::size_t>(got));
      }
    }
    if (in_write.valid() && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(in_write.get(), input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put <= 0 || written == input.size()) in_write.reset();
    }
  }
  in_write.reset();
  out_read.reset();
  err_read.reset();
  int status = 0;
  ::waitpid(child, &status, 0);
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return output;
}

}  // namespace kel::testing
