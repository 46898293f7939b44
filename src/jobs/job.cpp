#include "jobs/job.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "platform/output.hpp"

namespace zarured::jobs {

void write_diagnostic(std::string_view line) noexcept { platform::error_line(line); }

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
