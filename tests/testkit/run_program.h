// Runs a program and waits for it, its standard output and error captured together.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace postrix::testkit {

struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out;  // standard output and error, as they came
};

inline Ran RunIn(const std::string& folder, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env = {}) {
  Ran ran;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return ran;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) ran.out.append(buf, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

}  // namespace postrix::testkit
