// A second process for tests that need another holder of the same files
// and locks: `body` runs in a forked child and its result is the child's
// exit code. The two sides step each other with single bytes (or send
// text) over a connection of their own; either side reads end of file once
// the other is gone, so a child that dies never leaves the parent waiting.
//
//   SecondProcess child([&](Link& parent) {
//     ... take the lock ...
//     return parent.signal() ? 0 : 2;   // ready
//   });
//   ASSERT_TRUE(child.started());
//   ASSERT_TRUE(child.await());         // the child is ready
//   ...
//   EXPECT_EQ(child.wait(), 0);
//
// A child still running when the object goes (a failed assertion returned
// early) is killed and reaped.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

namespace testing_support {

// One side's end of the connection (a socket pair: a byte sent to a side
// that is gone fails instead of raising SIGPIPE).
class Link {
 public:
  Link() = default;
  explicit Link(int fd) : fd_(fd) {}

  // One byte to the other side (an answer, where it says one).
  bool signal(char c = 's') { return send(std::string_view(&c, 1)); }
  // Waits for one byte from the other side, kept in `got`; false once the
  // other side is gone.
  bool await(char* got = nullptr) {
    char c;
    if (fd_ < 0 || ::recv(fd_, &c, 1, 0) != 1) return false;
    if (got != nullptr) *got = c;
    return true;
  }
  // Whether a byte from the other side is waiting (within `ms`).
  bool pending(int ms = 0) {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, ms) == 1;
  }
  bool send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = fd_ >= 0 ? ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) : -1;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // All the other side sends until it is gone.
  std::string read_all() {
    std::string all;
    char buf[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = ::recv(fd_, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<size_t>(n));
    return all;
  }
  // Closes this side's end: the other side reads end of file (once no
  // process forked since holds a copy of it; to let one of several children
  // go, signal it).
  void close_ends() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 protected:
  int fd_ = -1;
};

class SecondProcess : public Link {
 public:
  explicit SecondProcess(const std::function<int(Link&)>& body) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      Link parent(ends[1]);
      ::_exit(body(parent));
    }
    ::close(ends[1]);
    fd_ = ends[0];
    if (pid_ < 0) close_ends();
  }
  SecondProcess(const SecondProcess&) = delete;
  SecondProcess& operator=(const SecondProcess&) = delete;
  ~SecondProcess() {
    if (running()) (void)kill();
    close_ends();
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Whether the child has ended (reaped if so), without waiting.
  bool ended() {
    if (!running()) return true;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
    reaped_ = true;
    return true;
  }
  // Waits for the child's end: its exit code, or minus the signal that
  // ended it (-1000 when there was no child).
  int wait() {
    if (!started()) return -1000;
    if (!reaped_) {
      if (::waitpid(pid_, &status_, 0) != pid_) return -1000;
      reaped_ = true;
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return WIFSIGNALED(status_) ? -WTERMSIG(status_) : -1000;
  }
  // Ends the child at once (a writer killed part way) and reaps it; what
  // wait() tells, -SIGKILL unless it had ended by itself.
  int kill() {
    if (running()) ::kill(pid_, SIGKILL);
    return wait();
  }

 private:
  bool running() const { return started() && !reaped_; }

  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace testing_support
