// Test support of the host build: a program of the build started with its
// standard output a pipe to the test (servers of the rig name their port on
// their first line), ended with the test's process if the test dies first.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace host_process {

struct Spawned {
  pid_t pid = -1;
  int out_fd = -1;
};

// `args[0]` is the program's path; pid -1 when it could not be started.
inline Spawned Spawn(std::vector<std::string> args) {
  // Built before the fork: the child of a process with threads only execs.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return {};
  }
  return {pid, pipe_fds[0]};
}

// The first line `fd` gives within `ms` (without its end of line).
inline std::string FirstLine(int fd, int ms = 10000) {
  std::string line;
  char c;
  pollfd readable{fd, POLLIN, 0};
  while (::poll(&readable, 1, ms) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace host_process
