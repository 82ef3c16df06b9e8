#include "encoding/stream_io.h"

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace vantlepack {
namespace {

void on_alarm(int) {}

// A read that waits on a pipe is interrupted by a signal whose handler was
// set without SA_RESTART: read_fully reads on, and loses no byte.
TEST(ReadFully, ReadsOnThroughAnInterruptedRead) {
  struct sigaction action {};
  action.sa_handler = on_alarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the waiting read fails with EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string first = "PAGE\nfirst row\n";
  const std::string rest = "second row\n`\n";
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(fds[0]);
    // The rest comes long after the alarm, while the reader waits for it.
    const bool ok = write(fds[1], first.data(), first.size()) == static_cast<ssize_t>(first.size());
    usleep(300000);  // 0.3 s
    const bool ok_rest =
        write(fds[1], rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
    _exit(ok && ok_rest ? 0 : 1);
  }
  close(fds[1]);
  std::FILE* in = fdopen(fds[0], "rb");
  ASSERT_NE(in, nullptr);

  itimerval alarm_at{};
  alarm_at.it_value.tv_usec = 100000;  // 0.1 s
  ASSERT_EQ(setitimer(ITIMER_REAL, &alarm_at, nullptr), 0);
  char got[64] = {};
  const std::size_t n = read_fully(in, got, sizeof got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  int status = 0;
  waitpid(writer, &status, 0);
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_FALSE(failed);
  EXPECT_EQ(std::string(got, n), first + rest);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vantlepack
