/*
 * Looks for an executable rustfmt on PATH and pipes generated source through it. The child's input
 * and output are served from one poll loop, because writing everything before reading could leave
 * both processes blocked on full pipes. A setup failure, a nonzero exit or input left unread gives
 * an empty result, never partial text. On Windows both functions simply return nothing.
 */
#include "tools/rustfmt.h"

#ifdef _WIN32

// Windows has no posix_spawn or poll: the expander prints its built-in
// layout there, as it does wherever rustfmt is missing.
namespace zarnel::tool {

std::optional<std::string> find_rustfmt() { return std::nullopt; }

std::optional<std::string> run_rustfmt(const std::string&, std::string_view) {
  return std::nullopt;
}

}  // namespace zarnel::tool

#else

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zarnel::tool {
namespace {

// Closes a descriptor once, on every path out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// While it lives, a write to a pipe whose reader is gone fails with EPIPE
// instead of killing the expander: rustfmt may exit before reading all of
// its input.
class IgnoreSigpipe {
 public:
  // The signal action belongs to the whole process, so the previous one is saved here and put back
  // by the destructor, but only if this call succeeded.
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    active_ = sigaction(SIGPIPE, &ignore, &saved_) == 0;
  }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;
  ~IgnoreSigpipe() {
    if (active_) sigaction(SIGPIPE, &saved_, nullptr);
  }

 private:
  struct sigaction saved_ {};
  bool active_ = false;
};

}  // namespace

std::optional<std::string> find_rustfmt() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty PATH entry conventionally means the current directory; it is skipped here.
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/rustfmt";
      struct stat st {};
      // The type is checked as well because directories commonly carry execute permission and
      // would pass access() alone.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> run_rustfmt(const std::string& program, std::string_view source) {
  int in_fds[2];
  int out_fds[2];
  // Close-on-exec keeps the pipe ends the parent uses out of the child. If the child inherited the
  // write end of its own input, it would never see end of file there.
  if (pipe2(in_fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd child_in(in_fds[0]);
  Fd to_child(in_fds[1]);
  if (pipe2(out_fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd from_child(out_fds[0]);
  Fd child_out(out_fds[1]);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  posix_spawn_file_actions_adddup2(&actions, child_in.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, child_out.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  // The child starts with the default SIGPIPE action, whatever ours is.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, and `guard` below ignores SIGPIPE before the child
  // is spawned.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::string arg0 = "rustfmt";
  std::string arg1 = "--edition";
  std::string arg2 = "2021";
  std::string arg3 = "--emit";
  std::string arg4 = "stdout";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), arg4.data(), nullptr};

  IgnoreSigpipe guard;
  pid_t pid = -1;
  // Returns an error number directly instead of setting errno. `program` is used as a path, with
  // no PATH search.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return std::nullopt;
  // The parent must drop its copies of the child's ends: while it held `child_out` open, reading
  // would never reach end of file, and while it held `child_in`, a write would not fail once
  // rustfmt had gone.
  child_in.reset();
  child_out.reset();

  ::fcntl(to_child.get(), F_SETFL, O_NONBLOCK);
  std::string result;
  size_t written = 0;
  // With nothing to send, closing the pipe at once is what gives rustfmt its end of input.
  if (source.empty()) to_child.reset();
  bool reading = true;
  char buffer[65536];
  while (reading) {
    pollfd fds[2];
    nfds_t count = 0;
    // The read end is always entry 0; the write end joins as entry 1 only while it is open, so
    // `count == 2` below means there is still input to send.
    fds[count++] = pollfd{from_child.get(), POLLIN, 0};
    if (to_child.get() >= 0) fds[count++] = pollfd{to_child.get(), POLLOUT, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(to_child.get(), source.data() + written, source.size() - written);
      // A non-blocking write may take only part of the text; the next round continues from
      // `written`.
      if (n > 0) written += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == source.size()) {
        to_child.reset();  // done, or rustfmt stopped reading
      }
    }
    // A hang-up can arrive with output still in the pipe, so reading goes on until read() returns
    // 0.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      ssize_t n = ::read(from_child.get(), buffer, sizeof buffer);
      if (n > 0) {
        result.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        reading = false;
      }
    }
  }
  // Both ends are closed before waiting, so that after an early exit from the loop a child still
  // reading or writing is not left blocked while waitpid waits for it.
  to_child.reset();
  from_child.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A zero exit status is not enough: if rustfmt stopped before taking all the input, its output
  // may not cover the whole source.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || written != source.size()) {
    return std::nullopt;
  }
  return result;
}

}  // namespace zarnel::tool

#endif  // _WIN32
