/*
 * Runs the built program as a child process and collects its exit status, standard output and
 * standard error. Three pipes are made before the fork; the child puts its ends on the standard
 * descriptors, applies the options in a fixed order and executes the binary. The parent then polls
 * its own ends until both outputs have ended and the input is delivered, or the deadline passes
 * and it kills the child. Last it reaps the child and decodes the status.
 */
#include "run_quorvel.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace quorvel::testing {
namespace {

// Close-on-exec keeps the original pipe ends out of the executed program. The copies that dup2
// makes on descriptors 0 to 2 do not carry the flag and stay open.
void make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// A copy of the binary in a fresh directory under the system temporary directory, open to
// every user: the build tree may sit in a private directory that an unprivileged run cannot
// enter. Made on first use and removed when the test program ends.
class ReachableBinary {
 public:
  ReachableBinary() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bin-XXXXXX").string();
    // Replaces the X characters in place, so the string holds the real directory name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    dir_ = pattern;
    binary_ = dir_ / "quorvel";
    std::filesystem::copy_file(QUORVEL_BINARY, binary_);
    using std::filesystem::perms;
    // mkdtemp creates the directory for its owner alone, so others need read and search rights
    // added before they can reach the copy.
    std::filesystem::permissions(dir_, perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
    std::filesystem::permissions(binary_, perms::owner_all | perms::group_read | perms::group_exec |
                                              perms::others_read | perms::others_exec);
  }
  ~ReachableBinary() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // A second object would delete the same directory while the first still uses it.
  ReachableBinary(const ReachableBinary&) = delete;
  ReachableBinary& operator=(const ReachableBinary&) = delete;

  const std::filesystem::path& path() const { return binary_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path binary_;
};

// The binary to run: the built one, or for a run as nobody its reachable copy.
std::string binary_for(const RunOptions& options) {
  // Without root the child cannot change user and does not try, so the built binary serves. This
  // condition must agree with the one in the child.
  if (!options.unprivileged || ::geteuid() != 0) return QUORVEL_BINARY;
  static const ReachableBinary copy;
  return copy.path().string();
}

}  // namespace

Run run_quorvel(const std::vector<std::string>& args, const RunOptions& options) {
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);

  std::vector<std::string> argv_storage = {binary_for(options)};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_storage, which must not change from here until the exec.
  for (std::string& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int open_outputs = 2;
  // Closed before the fork, so neither process holds a read end and the child's writes to standard
  // output fail with a broken pipe. One output is then left to wait for.
  if (options.stdout_closed) {
    ::close(out[0]);
    out[0] = -1;
    --open_outputs;
  }

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // Opened before the change of user, so the path needs to be writable only by whoever runs the
    // tests. Setup failures in the child exit with 126, a failed exec with 127.
    if (!options.stdout_path.empty()) {
      const int fd = ::open(options.stdout_path.c_str(), O_WRONLY);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
    }
    if (options.unprivileged && ::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(126);
      }
    }
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    // Descriptors the test program inherited would count against a limit on open files.
    ::close_range(3, ~0U, 0);
    if (options.processors > 0) {
      cpu_set_t allowed;
      if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) ::_exit(126);
      cpu_set_t kept;
      CPU_ZERO(&kept);
      // Keeps the lowest-numbered processors already allowed: with 2, 3 and 6 allowed and two
      // asked for, it keeps 2 and 3. If fewer are allowed than asked for, all of them are kept.
      for (int cpu = 0, left = options.processors; cpu < CPU_SETSIZE && left > 0; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &kept);
        --left;
      }
      if (::sched_setaffinity(0, sizeof kept, &kept) != 0) ::_exit(126);
    }
    // Set late, so that the setup steps above do not run under the limits meant for the program.
    for (const auto& [resource, limit] : options.limits) {
      const rlimit value{limit, limit};
      if (::setrlimit(resource, &value) != 0) ::_exit(126);
    }
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  // Feed standard input and drain both outputs together, so that no pipe fills up.
  Run run;
  std::size_t written = 0;
  int stdin_fd = in[1];
  if (options.input.empty()) {
    ::close(stdin_fd);
    stdin_fd = -1;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // A child that exits without reading its input would otherwise end the test program by signal;
  // now the write fails and the loop closes the pipe. It is set after the fork because an ignored
  // signal stays ignored across exec.
  const ::sighandler_t previous = ::signal(SIGPIPE, SIG_IGN);
  while (open_outputs > 0 || stdin_fd >= 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {stdin_fd, POLLOUT, 0}};
    // Rounded up, so 0.4 ms left becomes a wait of 1 ms, and zero means that the deadline has
    // really passed.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      run.timed_out = true;
      break;
    }
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips negative descriptors, so finished streams can stay in the array. A hang-up also
      // leads to a read, which takes any remaining data first and then returns 0 at the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(count));
      } else {
        ::close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    if (stdin_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t count =
          ::write(stdin_fd, options.input.data() + written, options.input.size() - written);
      if (count > 0) written += static_cast<std::size_t>(count);
      if (count <= 0 || written == options.input.size()) {
        ::close(stdin_fd);
        stdin_fd = -1;
      }
    }
  }
  ::signal(SIGPIPE, previous);
  for (const int fd : {out[0], err[0], stdin_fd}) {
    if (fd >= 0) ::close(fd);
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, as after the kill on timeout, has no exit code and gives -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace quorvel::testing
