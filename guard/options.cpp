/*
 * Turns the command line into an Options value, or into the reason why it cannot, and builds
 * dockerd's arguments from the result. parse_options goes through the arguments once from left to
 * right and returns at the first error; a repeated option overrides the earlier one. The default
 * of the control socket depends on --socket and is therefore worked out after the loop.
 * dockerd_command_line relies on the values having been checked here.
 */
#include "guard/options.hpp"

#include <charconv>
#include <string_view>

namespace zarured::guard {

namespace {

// The longest path a unix socket address holds, its final NUL excluded.
constexpr std::size_t max_socket_path = 107;
// The largest value of a time limit or the connection bound on the command line.
constexpr unsigned long max_number = 1'000'000;

// The whole text has to be the number, within both bounds: "80x", "+80", " 80" and a value too
// large for the type all give nothing.
std::optional<unsigned long> number(std::string_view text, unsigned long low, unsigned long high) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// The defaults in this text are written out by hand, so a changed default has to be changed here
// as well.
std::string usage_text() {
  return "usage: zarured-guard [--port PORT] [--socket PATH] [--log PATH] [--dockerd PROGRAM]\n"
         "                     [--start-wait SECONDS] [--head-time SECONDS] [--idle-time SECONDS]\n"
         "                     [--max-connections N] [--control PATH] [-- DOCKERD-ARGUMENT...]\n"
         "       zarured-guard --stop [--control PATH]\n"
         "       zarured-guard --memory\n"
         "Serves the Docker Engine API on 127.0.0.1:PORT (2375) to local tools and refuses\n"
         "web pages; starts dockerd with -H unix://PATH (/var/run/docker.sock) and the\n"
         "arguments after --, and passes it the requests it accepts. Refusals are logged\n"
         "to the --log file (/var/log/zarured-guard.log). --stop asks the guard serving on the\n"
         "--control socket (zarured-guard.sock beside --socket) to stop dockerd and waits for its end;\n"
         "--memory prints the memory the distribution and its containers use, in bytes.\n";
}

// The result has three forms: options set, an error set, or neither. The last means that help was
// asked for, and main tells it from a failure by the empty error.
ParsedOptions parse_options(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    if (name == "--") {
      // The + 1 leaves out the "--" itself. What follows is not looked at, so even a --help there
      // goes to dockerd.
      options.dockerd_arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    if (name == "--help" || name == "-h") {
      return {};
    }
    // The later of the two wins, and the remaining arguments are still checked. With a value, as
    // in --stop=1, neither matches here and the argument ends as unknown.
    if (name == "--stop" || name == "--memory") {
      options.mode = name == "--stop" ? Options::Mode::stop : Options::Mode::memory;
      continue;
    }
    std::optional<std::string> value;
    // Split at the first equals sign only: "--log=/tmp/a=b" gives the name --log and the value
    // /tmp/a=b. "--log=" gives an empty value, not a missing one.
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
      value = std::string(name.substr(equals + 1));
      name = name.substr(0, equals);
    }
    // Moving `i` on keeps the loop from reading the value as an option. The next argument is taken
    // whatever it looks like: "--log --stop" logs to a file named --stop.
    const auto take = [&]() -> std::optional<std::string> {
      if (value) {
        return value;
      }
      if (i + 1 < arguments.size()) {
        return arguments[++i];
      }
      return std::nullopt;
    };
    const auto missing = [&] { return ParsedOptions{std::nullopt, std::string(name) + " needs a value"}; };
    const auto bad = [&](const std::string& what) {
      return ParsedOptions{std::nullopt, std::string(name) + ": " + what};
    };

    if (name == "--port") {
      const auto text = take();
      if (!text) {
        return missing();
      }
      const auto port = number(*text, 1, 65535);
      if (!port) {
        return bad("not a port from 1 to 65535: " + *text);
      }
      options.port = static_cast<std::uint16_t>(*port);
    } else if (name == "--socket" || name == "--log" || name == "--dockerd" || name == "--control") {
      auto text = take();
      if (!text) {
        return missing();
      }
      // Has to precede the path check below, which reads the first character.
      if (text->empty()) {
        return bad("empty");
      }
      if (name == "--socket" || name == "--control") {
        if (text->front() != '/' || text->size() > max_socket_path) {
          return bad("not an absolute path of at most " + std::to_string(max_socket_path) + " bytes: " + *text);
        }
        (name == "--socket" ? options.socket : options.control) = std::move(*text);
      } else if (name == "--log") {
        options.log = std::move(*text);
      } else {
        options.dockerd = std::move(*text);
      }
    } else if (name == "--start-wait" || name == "--head-time" || name == "--idle-time") {
      const auto text = take();
      if (!text) {
        return missing();
      }
      const auto seconds = number(*text, 1, max_number);
      if (!seconds) {
        return bad("not a whole number of seconds from 1 to " + std::to_string(max_number) + ": " + *text);
      }
      // The upper bound also keeps the conversion to the clock's finer unit in range: 1,000,000 s
      // are 10^15 ns, which fits in 64 bits.
      const std::chrono::seconds limit{*seconds};
      (name == "--start-wait" ? options.limits.start_wait
       : name == "--head-time" ? options.limits.head_time
                               : options.limits.idle_time) = limit;
    } else if (name == "--max-connections") {
      const auto text = take();
      if (!text) {
        return missing();
      }
      const auto count = number(*text, 1, max_number);
      if (!count) {
        return bad("not a number from 1 to " + std::to_string(max_number) + ": " + *text);
      }
      options.limits.max_connections = *count;
    } else {
      // take() has not run on this path, so `i` still points at the argument itself, shown whole
      // with any value after its equals sign.
      return {std::nullopt, "unknown argument: " + std::string(arguments[i])};
    }
  }
  // Done after the loop so that --socket may stand anywhere. /var/run/docker.sock has its last
  // slash at 8; the first 9 characters, /var/run/, then get the file name. A --stop given the same
  // --socket thus arrives at the same control path as the serving guard.
  if (options.control.empty()) {
    const auto slash = options.socket.rfind('/');
    options.control = options.socket.substr(0, slash + 1) + "zarured-guard.sock";
    // The added name has 18 bytes, so a folder of more than 89, slash included, is too long even
    // where the --socket path itself was accepted.
    if (options.control.size() > max_socket_path) {
      return {std::nullopt, "--control: the default beside --socket is longer than " +
                                std::to_string(max_socket_path) + " bytes: give one"};
    }
  }
  return {std::move(options), {}};
}

// The program's own name is not in the list; main hands it to start_daemon separately. The
// arguments given after -- come last, in their order.
std::vector<std::string> dockerd_command_line(const Options& options) {
  std::vector<std::string> command{"-H", "unix://" + options.socket};
  command.insert(command.end(), options.dockerd_arguments.begin(), options.dockerd_arguments.end());
  return command;
}

}  // namespace zarured::guard
