// What the guard reads of the distribution's memory (from a folder laid out as / is), and its
// command line's modes beside serving: --stop with its control socket, and --memory.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "guard/memory.hpp"
#include "guard/options.hpp"

namespace zarured::guard {
namespace {

namespace fs = std::filesystem;

// Used memory works out as MemTotal less MemAvailable: 8000000 - 6000000 = 2000000 kB. MemFree
// stands between them with a much lower figure, so a reading that took it instead would give
// 7900000 kB and fail.
constexpr std::string_view meminfo =
    "MemTotal:        8000000 kB\nMemFree:          100000 kB\nMemAvailable:    6000000 kB\nBuffers:  1 kB\n";

// A folder of its own for each test block, standing in for / and removed with its contents at the
// end of the block. It cannot be copied, since two owners would each remove the same folder.
class Root {
 public:
  Root() {
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
    // string and holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "zarured-guard-memory-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  ~Root() {
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Pass `file` without a leading slash: path_ / "/proc/meminfo" would drop path_ and name the
  // machine's own file. The stream is a temporary, so the text is flushed and closed before the
  // next statement reads it.
  void write(const std::string& file, std::string_view text) const {
    fs::create_directories((path_ / file).parent_path());
    std::ofstream(path_ / file) << text;
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Memory, UsedIsTotalLessAvailableInBytes) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> used;
  };
  const Case cases[] = {
      {meminfo, std::uint64_t{2'000'000} * 1024},
      {"MemAvailable: 10 kB\nMemTotal: 30 kB\n", std::uint64_t{20} * 1024},
      // A name that only starts like the one looked for is another.
      {"MemTotalX: 5 kB\nMemTotal: 30 kB\nMemAvailable: 10 kB", std::uint64_t{20} * 1024},
      {"MemTotal: 30 kB\n", std::nullopt},
      {"MemTotal: 10 kB\nMemAvailable: 30 kB\n", std::nullopt},
      {"MemTotal: x kB\nMemAvailable: 3 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(used_memory(c.text), c.used) << c.text;
  }
}

TEST(Memory, TheContainersAreTheirControlGroupsWhereverDockerdPutThem) {
  {
    // cgroup v2 with dockerd's cgroupfs driver: one group holds them all.
    Root root;
    root.write("proc/meminfo", meminfo);
    root.write("sys/fs/cgroup/docker/memory.current", "230000000\n");
    // With dockerd's own group present the scope is not added to it: the sum would be 230000007.
    root.write("sys/fs/cgroup/system.slice/docker-a.scope/memory.current", "7\n");
    const MemoryFigures figures = read_memory(root.path());
    EXPECT_EQ(figures.used, std::uint64_t{2'000'000} * 1024);
    EXPECT_EQ(figures.containers, 230'000'000u);
    EXPECT_EQ(memory_text(figures), "used 2048000000\ncontainers 230000000\n");
  }
  {
    // With systemd: a scope per container, summed; other groups left out.
    Root root;
    root.write("sys/fs/cgroup/system.slice/docker-a.scope/memory.current", "100\n");
    root.write("sys/fs/cgroup/system.slice/docker-b.scope/memory.current", "23\n");
    // The name starts with "docker" but is not a docker-ID.scope, so its 5000 stays out: 100 + 23
    // = 123.
    root.write("sys/fs/cgroup/system.slice/docker.service/memory.current", "5000\n");
    root.write("sys/fs/cgroup/system.slice/ssh.service/memory.current", "9000\n");
    const MemoryFigures figures = read_memory(root.path());
    // Without proc/meminfo the figure is absent, not zero, and memory_text leaves its line out.
    EXPECT_FALSE(figures.used);
    EXPECT_EQ(figures.containers, 123u);
    EXPECT_EQ(memory_text(figures), "containers 123\n");
  }
  {
    // cgroup v1.
    Root root;
    root.write("sys/fs/cgroup/memory/docker/memory.usage_in_bytes", "4096\n");
    EXPECT_EQ(read_memory(root.path()).containers, 4096u);
  }
  {
    Root root;
    EXPECT_EQ(memory_text(read_memory(root.path())), "");
  }
}

TEST(Options, StopAndMemoryAreModesAndTheControlSocketLiesBesideDockerds) {
  const auto serving = parse_options({"--socket", "/tmp/g/docker.sock"});
  ASSERT_TRUE(serving.options) << serving.error;
  EXPECT_EQ(serving.options->mode, Options::Mode::serve);
  EXPECT_EQ(serving.options->control, "/tmp/g/zarured-guard.sock");

  const auto defaults = parse_options({"--stop"});
  ASSERT_TRUE(defaults.options) << defaults.error;
  EXPECT_EQ(defaults.options->mode, Options::Mode::stop);
  EXPECT_EQ(defaults.options->control, "/var/run/zarured-guard.sock");

  const auto own = parse_options({"--control=/run/own.sock", "--stop"});
  ASSERT_TRUE(own.options) << own.error;
  EXPECT_EQ(own.options->control, "/run/own.sock");
  EXPECT_EQ(parse_options({"--memory"}).options->mode, Options::Mode::memory);

  // rfind(text, 0) looks at position 0 alone, so a result of 0 means that the error starts with
  // the text.
  EXPECT_EQ(parse_options({"--control", "run/own.sock"}).error.rfind("--control: not an absolute path", 0), 0u);
  // The socket's path has 1 + 92 + 12 = 105 characters and still fits the 107 that a Unix socket
  // address can hold on Linux. The control path derived from it has 1 + 92 + 19 = 112 and does
  // not, so the error names --control although only --socket was given.
  EXPECT_EQ(parse_options({"--socket", "/" + std::string(92, 'a') + "/docker.sock"}).error.rfind("--control:", 0),
            0u);
}

}  // namespace
}  // namespace zarured::guard
