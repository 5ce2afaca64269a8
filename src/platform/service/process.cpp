/*
 * Starts child programs through posix_spawnp, with SpawnAttr giving them a clean signal state and
 * Argv building the pointer arrays. The two RunCommand forms read the output to its end before
 * collecting the exit status, because a child blocked on a full pipe would never exit. The form
 * with options also feeds input and watches a deadline in a single poll loop, then reaps the child
 * or kills its group. StartDetached leaves the reaping to a thread of its own.
 */
#include "platform/service/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/core.h>

extern char** environ;

namespace pos::platform {

namespace {

// The pointers lead into the strings of `argv`, which must stay alive and unchanged until the
// spawn returns. The closing null marks the end of the array; the same builder serves for
// environments.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Children must not inherit the blocked termination signals of the server process.
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() {
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so clearing the mask is not enough: SIGPIPE,
    // which BlockTerminationSignals ignores, would stay ignored in the child.
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Takes the error number as an argument because posix_spawnp returns it, whereas the pipe and
// socket calls leave theirs in errno.
Error SpawnError(const std::vector<std::string>& argv, int err) {
  return Error(fmt::format("exec: \"{}\": {}", argv.empty() ? "" : argv[0], std::strerror(err)));
}

Result<std::string> ReadExecutableLink() {
  std::array<char, PATH_MAX> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return Fail(fmt::format("readlink /proc/self/exe: {}", std::strerror(errno)));
  // A link that fills the buffer may have been cut short.
  if (static_cast<size_t>(n) >= buf.size() - 1) {
    return Fail("readlink /proc/self/exe: ruta demasiado larga");
  }
  return std::string(buf.data(), static_cast<size_t>(n));
}

}  // namespace

Result<std::string> ExecutablePath() {
  // A static local is initialised once even when threads race here; a failed first read is kept as
  // well.
  static const Result<std::string> at_start = ReadExecutableLink();
  return at_start;
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The "<=" lets a trailing empty entry be seen: in "/bin:" the second round starts at 5, the
  // size, and yields "", which means the current directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st {};
    // Directories usually carry the execute bit too, so access alone would accept a folder of that
    // name.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

Result<CommandResult> RunCommand(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("exec: no command");
  int fds[2];
  // Close-on-exec keeps both pipe ends out of other children started meanwhile; the copies dup2
  // makes as 1 and 2 do not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail(SpawnError(argv, errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  SpawnAttr attr;
  auto args = Argv(argv);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr.attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process holds a write end, the read below would never see the end of the stream.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return Fail(SpawnError(argv, rc));
  }
  CommandResult out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      // Command output only feeds error texts: a bounded amount is plenty.
      if (out.output.size() < (64u << 10)) out.output.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.exit_code = DecodeStatus(status);
  return out;
}

namespace {

// This process's environment with the given "NAME=value" entries replacing or added.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    // Inherited entries of the same name are left out, not kept beside the override, since a
    // lookup could find the old value first.
    for (const auto& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
    if (!replaced) out.emplace_back(entry);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

// Owns one descriptor. Close resets it to -1, so the destructor does not close a number the system
// may have given out again, and the poll loop reads -1 as a finished stream. A copy would close
// the same descriptor twice.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// Appends what `fd` has to `into` up to `cap` bytes (the rest is read and dropped); false at
// the end of the stream.
bool Drain(int fd, std::string& into, size_t cap) {
  char buf[8192];
  ssize_t n = read(fd, buf, sizeof buf);
  // An interrupted or not-yet-ready read counts as still open; other errors end the stream.
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  if (into.size() < cap) into.append(buf, std::min(static_cast<size_t>(n), cap - into.size()));
  return true;
}

}  // namespace

Result<CommandOutput> RunCommand(const std::vector<std::string>& argv,
                                 const CommandOptions& options) {
  if (argv.empty()) return Fail("exec: no command");
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + options.timeout;
  const bool limited = options.timeout.count() > 0;

  // Standard input is a socket so that a child that never reads cannot raise SIGPIPE here
  // (send with MSG_NOSIGNAL), whatever this process does with that signal.
  int in_pair[2], out_pipe[2], err_pipe[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) {
    return Fail(SpawnError(argv, errno));
  }
  Fd in_parent{in_pair[0]}, in_child{in_pair[1]};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return Fail(SpawnError(argv, errno));
  Fd out_parent{out_pipe[0]}, out_child{out_pipe[1]};
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return Fail(SpawnError(argv, errno));
  Fd err_parent{err_pipe[0]}, err_child{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_child.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_child.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_child.fd, 2);
  SpawnAttr attr;
  short flags = 0;
  // The flags are read first because setting them replaces the whole set, which would lose the
  // signal settings of SpawnAttr. Group 0 means a new group numbered like the child's pid, which
  // is what lets kill(-pid) reach its descendants in that group.
  posix_spawnattr_getflags(&attr.attr, &flags);
  posix_spawnattr_setflags(&attr.attr, flags | POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr.attr, 0);
  auto args = Argv(argv);
  // Needs a name of its own: `envp` points into these strings until the spawn is done.
  std::vector<std::string> env = ChildEnvironment(options.env);
  auto envp = Argv(env);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr.attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  in_child.Close();
  out_child.Close();
  err_child.Close();
  if (rc != 0) return Fail(SpawnError(argv, rc));

  // A blocking send of a large input could hang while the child itself waits for its output to be
  // read.
  fcntl(in_parent.fd, F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  // With nothing to send, closing at once gives the child its end of input.
  if (options.input.empty()) in_parent.Close();
  CommandOutput result;
  // Gives poll its wait: -1 for no limit, 0 once the deadline has passed. With 90 s left it
  // returns 60000; poll then times out, and the loop asks again for the rest.
  auto remaining_ms = [&]() -> int {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), 60000)) : 0;
  };

  while (out_parent.fd >= 0 || err_parent.fd >= 0 || in_parent.fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    int out_at = -1, err_at = -1, in_at = -1;
    // Finished streams take no slot, so positions shift: once standard output is closed, standard
    // error sits at index 0.
    if (out_parent.fd >= 0) fds[out_at = static_cast<int>(n++)] = {out_parent.fd, POLLIN, 0};
    if (err_parent.fd >= 0) fds[err_at = static_cast<int>(n++)] = {err_parent.fd, POLLIN, 0};
    if (in_parent.fd >= 0) fds[in_at = static_cast<int>(n++)] = {in_parent.fd, POLLOUT, 0};
    int wait = remaining_ms();
    // Leaving here keeps the output descriptors open, which is how the code after the loop knows
    // the reading was cut short.
    if (limited && wait == 0) break;
    int ready = poll(fds, n, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    // Tests for any event, not just POLLIN, because a hang-up may be reported alone and the read
    // must then find the end.
    if (out_at >= 0 && fds[out_at].revents && !Drain(out_parent.fd, result.out, 1u << 20)) {
      out_parent.Close();
    }
    if (err_at >= 0 && fds[err_at].revents && !Drain(err_parent.fd, result.err, 64u << 10)) {
      err_parent.Close();
    }
    if (in_at >= 0 && fds[in_at].revents) {
      ssize_t w = send(in_parent.fd, options.input.data() + sent, options.input.size() - sent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) sent += static_cast<size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == options.input.size()) {
        in_parent.Close();  // end of input, or the child closed its side
      }
    }
  }
  in_parent.Close();

  // The streams are closed; the child may still be running (or may have left a grandchild
  // holding them open, which the timeout then ends too).
  for (;;) {
    int status = 0;
    // Without a limit this blocks until the child ends; with one it only looks, and the loop
    // sleeps 5 ms between looks.
    pid_t got = waitpid(pid, &status, limited ? WNOHANG : 0);
    if (got == pid) {
      result.exit_code = DecodeStatus(status);
      if (out_parent.fd < 0 && err_parent.fd < 0) return result;
      break;  // exited, but a leftover of its group still holds the output open
    }
    if (got < 0 && errno != EINTR) return result;
    if (limited && remaining_ms() == 0) {
      // The group is killed before the wait, which then only has to collect the child.
      kill(-pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.exit_code = -1;
      result.timed_out = true;
      return result;
    }
    if (limited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Only reached when the child exited while the deadline cut the reading short.
  kill(-pid, SIGKILL);
  result.timed_out = true;
  result.exit_code = -1;
  return result;
}

Result<pid_t> StartDetached(const std::vector<std::string>& argv, bool inherit_stdio) {
  if (argv.empty()) return Fail("exec: no command");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!inherit_stdio) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  SpawnAttr attr;
  auto args = Argv(argv);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr.attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Fail(SpawnError(argv, rc));
  // Nobody waits for the child's outcome, but it must not stay a zombie while we live.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace pos::platform
