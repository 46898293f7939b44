// zarured-guard: the engine's door. Listens on 127.0.0.1:PORT, starts dockerd on a
// unix socket, and passes it the requests of local tools while refusing web pages.

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "guard/control.hpp"
#include "guard/daemon.hpp"
#include "guard/engine.hpp"
#include "guard/event_loop.hpp"
#include "guard/memory.hpp"
#include "guard/options.hpp"
#include "guard/refusal_log.hpp"
#include "guard/relay.hpp"
#include "guard/say.hpp"
#include "guard/use_tuple.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using zarured::guard::use_tuple;

// Exit status of a command line the guard does not understand.
constexpr int usage_status = 2;

void report_failure(std::exception_ptr failure) {
  if (!failure) {
    return;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    zarured::guard::say(std::string("internal failure: ") + error.what());
  } catch (...) {
    zarured::guard::say("internal failure");
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zarured::guard;

  const auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    if (parsed.error.empty()) {
      [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, usage_text().data(), usage_text().size());
      return 0;
    }
    say(parsed.error);
    const std::string usage = usage_text();
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, usage.data(), usage.size());
    return usage_status;
  }
  const Options& options = *parsed.options;
  if (options.mode == Options::Mode::stop) {
    return ask_guard_to_stop(options.control, stop_ask_wait);
  }
  if (options.mode == Options::Mode::memory) {
    const std::string figures = memory_text(read_memory("/"));
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, figures.data(), figures.size());
    return 0;
  }
  // A client that goes away is an error code, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  asio::io_context io(1);
  const tcp::endpoint address(asio::ip::address_v4::loopback(), options.port);
  const std::string address_text = "127.0.0.1:" + std::to_string(options.port);

  // The port first: when it is taken, the engine already there serves, and no dockerd starts.
  tcp::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(address.protocol(), error);
  if (!error) {
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  }
  if (!error) {
    acceptor.bind(address, error);
  }
  if (error == asio::error::address_in_use) {
    say(address_text + " is already in use (an engine may already serve there); dockerd is not started");
    return 1;
  }
  if (!error) {
    acceptor.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    say("cannot listen on " + address_text + ": " + error.message());
    return 1;
  }

  std::optional<asio::local::stream_protocol::acceptor> control;
  try {
    control.emplace(open_control(io.get_executor(), options.control));
  } catch (const boost::system::system_error& failure) {
    // The engine serves all the same; only the window's Stop cannot reach it.
    say(failure.what());
  }

  RefusalLog log(options.log, refusal_log_bytes);
  if (!log.open_error().empty()) {
    say("refusals are not logged: " + log.open_error());
  }

  // Before dockerd starts, so that its end is never missed.
  asio::signal_set signals(io, SIGCHLD, SIGTERM, SIGINT);
  pid_t dockerd = 0;
  try {
    dockerd = start_daemon(options.dockerd, dockerd_command_line(options));
  } catch (const std::system_error& failure) {
    say(failure.what());
    return 1;
  }
  say("listening on " + address_text + "; dockerd started (process " + std::to_string(dockerd) +
      ") on unix://" + options.socket);

  Engine engine(io.get_executor(), options.socket);
  SpinWindow spin;
  GuardContext context{options.port, options.limits, engine, log, spin};
  asio::co_spawn(io, engine.watch_start(options.limits.start_wait), report_failure);
  asio::co_spawn(io, accept_connections(acceptor, context), report_failure);

  std::optional<int> status;
  asio::steady_timer kill_timer(io);
  bool stopping = false;
  // Told to stop (a signal, the control socket): dockerd goes first; the guard ends with it.
  const auto begin_stop = [&] {
    if (stopping) {
      return;
    }
    stopping = true;
    say("stopping dockerd");
    acceptor.close();
    kill_timer.expires_after(options.limits.stop_wait);
    kill_timer.async_wait([dockerd, &options](boost::system::error_code timer_error) {
      if (!timer_error) {
        say("dockerd did not stop within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.limits.stop_wait).count()) +
            " s; killing it");
        ::kill(dockerd, SIGKILL);
      }
    });
  };
  const auto watch_signals = [&]() -> asio::awaitable<void> {
    for (;;) {
      auto [wait_error, signal_number] = co_await signals.async_wait(use_tuple);
      if (wait_error) {
        co_return;
      }
      if (signal_number == SIGCHLD) {
        // Every ended child is reaped: should the guard be a namespace's first process,
        // orphans come to it too.
        int wait_status = 0;
        for (pid_t ended = 0; (ended = ::waitpid(-1, &wait_status, WNOHANG)) > 0;) {
          if (ended == dockerd) {
            // The engine has ended, and so does its door: the next start launches a new engine.
            status = exit_status_of(wait_status);
          }
        }
        if (status) {
          say("dockerd ended with status " + std::to_string(*status));
          engine.ended();
          io.stop();
          co_return;
        }
        continue;
      }
      begin_stop();
      ::kill(dockerd, signal_number);
    }
  };
  asio::co_spawn(io, watch_signals(), report_failure);
  if (control) {
    asio::co_spawn(io, serve_control(*control, [&] {
      begin_stop();
      ::kill(dockerd, SIGTERM);
    }), report_failure);
  }

  run_event_loop(io, spin);
  if (control) {
    ::unlink(options.control.c_str());
  }
  return status.value_or(1);
}
