#include "jobs/job.hpp"

#include <cstdio>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

namespace zarured::jobs {

void write_diagnostic(std::string_view line) noexcept {
  try {
    std::string text(line);
    text += '\n';
    // One write per line keeps lines of concurrent jobs apart; a closed stream is ignored.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
  }
}

void start(const Executor& executor, Job job) {
  // Each job on a strand of its own: its I/O and timers never run at the same time on two workers.
  boost::asio::co_spawn(boost::asio::make_strand(executor), std::move(job), [](const std::exception_ptr& failure) {
    if (!failure) {
      return;
    }
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      write_diagnostic(e.what());
    } catch (...) {
      write_diagnostic("job failed");
    }
  });
}

}  // namespace zarured::jobs
