/*
 * Checks which strings count as web URLs and how a URL reaches the desktop's opener. The table
 * test calls the predicate directly. The other two tests, built only off Windows, change this
 * process's PATH so that the opener is either a recording shell script or not to be found, and put
 * the old value back because the whole test process shares it. The script runs on its own time, so
 * its record is polled for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/open_url.hpp"
#include "support/capture.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace zarured::platform {
namespace {

TEST(IsBrowsableUrl, OnlyAbsoluteWebUrlsWithAHost) {
  struct Case {
    std::string_view url;
    bool browsable;
  };
  const Case cases[] = {
      {"https://idp.example/authorize?client_id=localhost:9001&zere&state=etvpt-iiehf", true},
      {"http://localhost:9001/authorize", true},
      {"HTTPS://IDP.example/a", true},
      {"hTTp://[::1]/a?b?c", true},  // an endpoint with a query of its own gets a second "?"
      {"https://user@idp.example/a#frag?x", true},
      {"javascript:alert(1)//?client_id=x", false},
      {"JavaScript://idp.example/%0aalert(1)", false},
      {"file:///etc/passwd?client_id=x", false},
      {"file://localhost/etc/passwd", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"ms-settings:", false},
      {"https:///no-host", false},
      {"https:no-slashes.example/a", false},
      {"//idp.example/a", false},
      {"/authorize?client_id=x", false},
      {"?client_id=x", false},
      {"", false},
      {"https://idp.example/a b", false},
      {"https://idp.example/a\nb", false},
      {"-https://idp.example/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_browsable_url(c.url), c.browsable) << c.url;
  }
}

#ifndef _WIN32

// A stand-in for xdg-open on PATH that writes its arguments, one per line, to a file.
class FakeOpener {
 public:
  FakeOpener() : dir_(std::filesystem::temp_directory_path() / ("zarured-open-url-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
    const auto script = dir_ / "xdg-open";
    // The script writes the argument count first, then each argument, to a temporary name and
    // renames it, so the args file never appears half written.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << (dir_ / "args.tmp").string()
                          << "\"\nmv \"" << (dir_ / "args.tmp").string() << "\" \"" << args_file().string() << "\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    // The fake's directory goes first to win over an installed xdg-open; the old entries stay
    // because the script still has to find mv.
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;
  ~FakeOpener() {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

  [[nodiscard]] std::filesystem::path args_file() const { return dir_ / "args"; }

  // What the opener was started with; waits for it, as nothing else does.
  [[nodiscard]] std::string wait_for_args() const {
    // Gives up after 200 waits of 50 ms, about 10 seconds; the file then fails to open and the
    // result is an empty string, which fails the comparison instead of hanging.
    for (int i = 0; i < 200 && !std::filesystem::exists(args_file()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(args_file());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};

TEST(OpenInBrowser, HandsTheUrlToXdgOpenAsOneArgument) {
  const FakeOpener opener;
  // A shell in between would split this at the space and semicolon or run the substitution; the
  // expected leading "1" is the argument count.
  const std::string url = "https://idp.example/authorize?a=1&b=$(touch pwned);c d|e'f\"";
  open_in_browser(url);
  EXPECT_EQ(opener.wait_for_args(), "1\n" + url + "\n");
}

TEST(OpenInBrowser, WritesOneDiagnosticWhenNoOpenerCanBeStarted) {
  const char* path = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string old_path = path != nullptr ? path : "";
  setenv("PATH", "/nonexistent-zarured", 1);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  open_in_browser("https://idp.example/authorize");
  const std::string diagnostics = captured_err.take();
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_TRUE(diagnostics.starts_with("failed to open the browser: ")) << diagnostics;
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
}

#endif  // _WIN32

}  // namespace
}  // namespace zarured::platform
