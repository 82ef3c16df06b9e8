#include "show/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "show/input.h"
#include "show/options.h"
#include "show/output.h"
#include "show/pager.h"
#include "show/report.h"
#include "show/selection.h"

namespace vantlepack {

int vantleshow_main(int argc, char** argv) {
  // Were a standard stream closed, a file opened here would take its
  // descriptor, and pages or diagnostics would be written into it. A closed
  // standard output loses every page, which the run then reports.
  bool stdout_was_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (open("/dev/null", O_RDWR) != fd) return exit_trouble;
    stdout_was_closed = stdout_was_closed || fd == STDOUT_FILENO;
  }
  // A write past a file size limit then fails, and is reported, where the
  // signal would end the program without a word. SIGPIPE keeps its way: a
  // reader that leaves ends the run as it ends cat's.
  std::signal(SIGXFSZ, SIG_IGN);

  show_options o;
  int first_file = 0;
  const int parsed = parse_options(argc, argv, o, first_file);
  if (parsed >= 0) return parsed;

  start_report(stdout_was_closed, o.pager);
  begin_output(o, argv + first_file, argc - first_file);
  int status = exit_ok;
  for (int i = first_file; i < argc && !pages_lost(); ++i) {
    status = std::max(status, show_file(o, argv[i]));
  }
  if (!pages_lost()) end_output(o);
  // A term of --page that selected no page in any file is told after the run.
  end_findings();
  if (report_unmatched(*o.selection)) status = std::max(status, exit_lost);
  status = finish_report(status);
  // A pager that the shell could not run has lost every page given to it.
  return pager_could_not_run() ? std::max(status, exit_trouble) : status;
}

}  // namespace vantlepack
