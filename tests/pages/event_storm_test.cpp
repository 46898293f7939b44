// An event storm against the real window code (the frame through the real Dear ImGui painter,
// headless, and the engine watch): a scripted daemon retags one image per event, RATE events a
// second for SECONDS, on a list of IMAGES images (ZARURED_STORM_RATE, ZARURED_STORM_IMAGES and
// ZARURED_STORM_SECONDS override the cases). After the storm the Installed list equals a full
// fetch, within two seconds of the last event.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "pages/navigation.hpp"
#include "support/app_fixture.hpp"
#include "support/docker_env.hpp"
#include "support/headless_imgui.hpp"
#include "support/job_runner.hpp"
#include "support/job_thread.hpp"

namespace zarured::pages {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Storm {
  int rate;
  int images;
  double seconds;
};

int from_env(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

// bench/scripted_daemon.py with a storm, on a loopback port of its own; stopped by its pid.
class StormDaemon {
 public:
  explicit StormDaemon(const Storm& storm) : port_(test::closed_loopback_port()) {
    const std::string command = "echo $$; exec /usr/bin/python3 " + std::string(ZARURED_SCRIPTED_DAEMON) + " " +
                                std::to_string(port_) + " " + std::to_string(storm.images) + " 10 " +
                                std::to_string(storm.rate) + " " + std::to_string(storm.seconds);
    out_ = ::popen(command.c_str(), "r");
    if (out_ == nullptr) {
      return;
    }
    pid_ = std::atoi(line().c_str());
    ready_ = line() == "ready";
    // The daemon says when the storm's last event has gone out.
    reader_ = std::thread([this] {
      if (line() == "storm ended") {
        ended_at_ = Clock::now().time_since_epoch().count();
      }
    });
  }
  StormDaemon(const StormDaemon&) = delete;
  StormDaemon& operator=(const StormDaemon&) = delete;
  ~StormDaemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
    }
    if (reader_.joinable()) {
      reader_.join();
    }
    if (out_ != nullptr) {
      ::pclose(out_);
    }
  }

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // When the last event went out, once it has.
  [[nodiscard]] std::optional<Clock::time_point> ended() const {
    const auto at = ended_at_.load();
    if (at == 0) {
      return std::nullopt;
    }
    return Clock::time_point(Clock::duration(at));
  }

 private:
  std::string line() {
    std::array<char, 256> buffer{};
    if (::fgets(buffer.data(), static_cast<int>(buffer.size()), out_) == nullptr) {
      return {};
    }
    std::string text(buffer.data());
    while (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text;
  }

  std::uint16_t port_;
  FILE* out_ = nullptr;
  int pid_ = 0;
  bool ready_ = false;
  std::atomic<Clock::rep> ended_at_{0};
  std::thread reader_;
};

// Each image's ID and tags, in order.
std::vector<std::string> summary(const wire::ImageSummaries& images) {
  std::vector<std::string> out;
  out.reserve(images.size());
  for (const wire::ImageSummary& image : images) {
    std::string line(image.Id);
    for (const std::string_view tag : image.RepoTags) {
      line += " " + std::string(tag);
    }
    out.push_back(std::move(line));
  }
  return out;
}

TEST(EventStorm, AfterTheStormTheListIsAFullFetchWithinTwoSecondsOfTheLastEvent) {
  std::vector<Storm> storms{{1000, 10, 3.0}, {1000, 10'000, 3.0}};
  if (std::getenv("ZARURED_STORM_RATE") != nullptr || std::getenv("ZARURED_STORM_IMAGES") != nullptr) {
    storms = {{from_env("ZARURED_STORM_RATE", 1000), from_env("ZARURED_STORM_IMAGES", 1000),
               static_cast<double>(from_env("ZARURED_STORM_SECONDS", 3))}};
  }
  for (const Storm& storm : storms) {
    SCOPED_TRACE(std::to_string(storm.rate) + " events a second, " + std::to_string(storm.images) + " images");
    const StormDaemon daemon(storm);
    ASSERT_TRUE(daemon.ready()) << "the scripted daemon did not start";
    const test::DockerHost host(daemon.address());
    test::Headless imgui;
    test::AppFixture f;
    f.app->follow_events = true;
    test::JobThread jobs(f);
    show_page(*f.app, f.ui, app::Page::Installed);

    // Frames go on through the storm, as the window's do when it wakes.
    std::vector<std::string> full;
    std::optional<Clock::time_point> ended;
    const auto limit = Clock::now() + std::chrono::duration<double>(storm.seconds) + 30s;
    while (Clock::now() < limit) {
      imgui.frame(f);
      if (!ended) {
        ended = daemon.ended();
        if (ended) {
          // Nothing changes the list from now on: this is what a full fetch gives.
          boost::asio::io_context io;
          full = summary(test::run_on(io, wire::DockerClient::from_environment().list_images()));
        }
      }
      if (ended && summary(f.app->images) == full) {
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(ended.has_value()) << "the storm did not end";
    const auto shown_after = Clock::now() - *ended;
    EXPECT_EQ(summary(f.app->images), full);
    EXPECT_LE(shown_after, 2s) << "the last change showed "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(shown_after).count()
                               << " ms after its event";
    std::printf("%d events/s, %d images: the last change showed %lld ms after its event\n", storm.rate, storm.images,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(shown_after).count()));
    f.app.reset();
    EXPECT_TRUE(jobs.finish());
  }
}

}  // namespace
}  // namespace zarured::pages
