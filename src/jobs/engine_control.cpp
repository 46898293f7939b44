/*
 * Runs the engine's guard inside its WSL distribution through `wsl` child processes: launches it,
 * stops it and asks it for memory figures. Launch, stop and memory query take one process-wide
 * mutex, so their commands do not overlap. A memory query also carries a ticket, the count of
 * stops asked for when it was taken, and yields nothing once that count has moved. Command
 * failures inside run_wsl become words in its result, while a failed launch throws to the caller.
 */
#include "jobs/engine_control.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/bounded_run.hpp"

namespace zarured::jobs {

namespace {

const std::string wsl(wsl_program);
const std::string distribution(engine_distribution);
const std::string guard(guard_program);

// One engine command at a time, and how many stops were asked for: shared by every window of
// the process, as the distribution is.
std::mutex engine_commands;
// Atomic because it is raised and read without engine_commands: asking for a stop need not wait
// for a command that is running.
std::atomic<std::uint64_t> stops_asked{0};

// The what() of a system_error may carry a prefix of its own; the code's message is the bare
// reason, which run_wsl puts after the command.
std::string cause_of(const std::exception& error) {
  if (const auto* system_error = dynamic_cast<const std::system_error*>(&error)) {
    return system_error->code().message();
  }
  return error.what();
}

// For messages only: arguments are joined by spaces without quoting.
std::string command_text(const std::vector<std::string>& args) {
  std::string text = wsl;
  for (const std::string& arg : args) {
    text += " " + arg;
  }
  return text;
}

// Runs `wsl args...` within `limit`: its output, or the failure's words.
struct Ran {
  platform::BoundedOutcome output;
  // Empty only when the command ended with status 0; callers test this, not the status.
  std::string failure;
};

Ran run_wsl(const std::vector<std::string>& args, std::chrono::steady_clock::duration limit) {
  try {
    const platform::BoundedCommand command{
        .input_file = {},
        .output_limit = max_command_output,
        .time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(limit)};
    // After a non-zero status the output is kept beside the failure.
    Ran ran{platform::run_bounded(wsl, args, command), {}};
    if (!ran.output.status) {
      ran.failure = command_text(args) + ": " + std::make_error_code(std::errc::timed_out).message();
    } else if (*ran.output.status != 0) {
      ran.failure = command_text(args) + " ended with status " + std::to_string(*ran.output.status);
    }
    return ran;
  } catch (const std::exception& e) {
    return Ran{{}, command_text(args) + ": " + cause_of(e)};
  }
}

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::vector<std::string> engine_launch_arguments() { return {"-d", distribution, guard}; }

// The lock covers the spawn alone, not the child's life, so a later stop can get in while the
// engine runs.
platform::Child launch_engine() {
  const std::lock_guard one_at_a_time(engine_commands);
  return platform::spawn(wsl, engine_launch_arguments());
}

std::uint64_t engine_command_ticket() { return stops_asked.load(); }

void engine_stop_asked() { ++stops_asked; }

// One lock spans all the commands, so no launch or memory query slips in between the guard's stop
// and the terminate. The stop count is not raised here; engine_stop_asked does that.
StopOutcome stop_engine() {
  const std::lock_guard one_at_a_time(engine_commands);
  StopOutcome outcome;
  // The guard stops dockerd as on SIGTERM and ends; whatever it answers, the instance goes next.
  static_cast<void>(run_wsl({"-d", distribution, "-e", guard, "--stop"}, stop_command_limit));
  const Ran terminated = run_wsl({"--terminate", distribution}, wsl_command_limit);
  if (!terminated.failure.empty()) {
    outcome.failure = terminated.failure;
    return outcome;
  }
  // WSL answers with a failure when no distribution runs at all.
  const Ran listed = run_wsl({"--list", "--running", "--quiet"}, wsl_command_limit);
  outcome.others_run = listed.failure.empty() && !other_distributions(listed.output.output).empty();
  return outcome;
}

std::vector<std::string> other_distributions(std::string_view listed) {
  // Windows' wsl writes UTF-16LE: names are ASCII, so its zero bytes (and a byte order mark) go.
  std::string text;
  for (const char c : listed) {
    const auto byte = static_cast<unsigned char>(c);
    // FF FE is the UTF-16LE mark and EF BB BF the UTF-8 one, so plain UTF-8 output passes through
    // as well.
    if (byte != 0 && byte != 0xFF && byte != 0xFE && byte != 0xEF && byte != 0xBB && byte != 0xBF) {
      text += c;
    }
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string_view name(text.data() + start, end - start);
    // Splitting at the newline leaves the carriage return of a Windows line end: "Ubuntu\r"
    // becomes "Ubuntu".
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())) != 0) {
      name.remove_suffix(1);
    }
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())) != 0) {
      name.remove_prefix(1);
    }
    if (!name.empty() && !same_name(name, engine_distribution)) {
      names.emplace_back(name);
    }
    start = end + 1;
  }
  return names;
}

MemoryFigures read_memory_figures(std::string_view printed) {
  MemoryFigures figures;
  std::size_t start = 0;
  while (start < printed.size()) {
    std::size_t end = printed.find('\n', start);
    if (end == std::string_view::npos) {
      end = printed.size();
    }
    const std::string_view line = printed.substr(start, end - start);
    // Moved on before the checks below, since each `continue` would otherwise read the same line
    // forever.
    start = end + 1;
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
      continue;
    }
    const std::string_view name = line.substr(0, space);
    const std::string_view digits = line.substr(space + 1);
    std::uint64_t value = 0;
    const auto [after, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole rest of the line must be a number that fits: "used 2048" gives 2048, while "used
    // 20kB" stops at the k and is skipped.
    if (error != std::errc{} || after != digits.data() + digits.size() || digits.empty()) {
      continue;
    }
    if (name == "used") {
      figures.used = value;
    } else if (name == "containers") {
      figures.containers = value;
    }
  }
  return figures;
}

std::optional<MemoryFigures> engine_memory(std::uint64_t ticket) {
  const std::lock_guard one_at_a_time(engine_commands);
  // Checked under the lock, as the wait for it may have lasted through a whole stop. With ticket 4
  // and a stop asked meanwhile the count is 5, and no command runs; one would start the
  // distribution again.
  if (stops_asked.load() != ticket) {
    return std::nullopt;
  }
  const Ran ran = run_wsl({"-d", distribution, "-e", guard, "--memory"}, memory_command_limit);
  if (!ran.failure.empty()) {
    return std::nullopt;
  }
  return read_memory_figures(ran.output.output);
}

// The thread is detached and nobody joins it, so `work` must own or keep alive whatever it uses.
// An exception leaving the thread would terminate the process.
void run_on_own_thread(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // What the work reports it reports itself; the window may have closed meanwhile.
    }
  }).detach();
}

}  // namespace zarured::jobs
