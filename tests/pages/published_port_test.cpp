// A port that "Run..." publishes answers on the machine's 127.0.0.1, and the Instances pane's link
// for it opens http://localhost:PORT/. Against the daemon that ZARURED_BRIDGE_DOCKER_HOST names:
// one whose containers' published ports reach the machine's loopback (a bridge network in a
// network namespace of its own, forwarded to loopback), able to pull zarured-web:latest through
// its registry mirror (tools/peers/docker-peer.sh seeds it).

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/capture.hpp"
#include "support/docker_env.hpp"
#include "support/docker_runtime.hpp"
#include "support/job_runner.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;

const std::string web = "zarured-web:latest";
// What zarured-web serves at /.
const std::string web_page = "zarured-web says hello";
// A container just started serves within a second; room for a busy machine.
constexpr auto serve_limit = std::chrono::seconds(30);
// One request on loopback.
constexpr int request_limit_s = 5;

// The body of http://127.0.0.1:PORT/, or nothing while nothing answers there.
std::optional<std::string> fetch(unsigned short port) {
  const std::string command = "curl -sf --max-time " + std::to_string(request_limit_s) + " http://127.0.0.1:" +
                              std::to_string(port) + "/";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    return std::nullopt;
  }
  std::string out;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
    out.append(buffer.data(), n);
  }
  if (::pclose(pipe.release()) != 0) {
    return std::nullopt;
  }
  return out;
}

void click(AppFixture& f, const std::string& caption, int occurrence = 0) {
  f.painter.click(caption, occurrence);
  f.frame();
  test::run_all(f.jobs);
  f.frame();
}

TEST(PublishedPort, ThePageAnswersOnTheMachinesLoopbackAndThePanesLinkOpensIt) {
  const char* address = std::getenv("ZARURED_BRIDGE_DOCKER_HOST");
  ASSERT_NE(address, nullptr) << "ZARURED_BRIDGE_DOCKER_HOST names no daemon";
  const test::DockerHost host{std::string(address)};
  {
    // The image, through the daemon's registry mirror.
    test::JobRuntime runtime;
    const auto items = runtime.run(test::pull_all(wire::DockerClient::from_environment(),
                                                  {.fromImage = "zarured-web", .fromSrc = "", .repo = "",
                                                   .tag = "latest", .platform = ""}));
    ASSERT_FALSE(items.empty());
    ASSERT_FALSE(std::holds_alternative<wire::PullFailure>(items.back()))
        << std::get<wire::PullFailure>(items.back()).message;
  }
  const unsigned short port = test::closed_loopback_port();
  std::random_device random;
  const std::string name = "zarured-published-" + std::to_string(random());

  AppFixture f;
  click(f, "Installed");
  const auto& images = f.app->images;
  const auto row = std::find_if(images.begin(), images.end(), [](const wire::ImageSummary& image) {
    return std::find(image.RepoTags.begin(), image.RepoTags.end(), web) != image.RepoTags.end();
  });
  ASSERT_NE(row, images.end());
  click(f, "Run...", static_cast<int>(row - images.begin()));
  ASSERT_TRUE(f.installed().run_form);
  ASSERT_EQ(f.installed().run_form->ports.size(), 1U);
  f.installed().run_form->name = name;
  f.installed().run_form->ports[0].host = std::to_string(port);
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  click(f, "Create and start");
  EXPECT_TRUE(f.painter.texts(Drawn::Kind::StatusLine).empty());

  std::optional<std::string> page;
  const auto deadline = std::chrono::steady_clock::now() + serve_limit;
  while (!(page = fetch(port)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(page) << "nothing answers on 127.0.0.1:" << port;
  EXPECT_NE(page->find(web_page), std::string::npos) << *page;

  click(f, "Instances");
  click(f, name);
  const std::string label = "localhost:" + std::to_string(port) + " -> 80/tcp";
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Hyperlink), std::vector<std::string>{label});
  click(f, label);
  EXPECT_EQ(f.painter.opened, std::vector<std::string>{"http://localhost:" + std::to_string(port) + "/"});

  click(f, "Remove");
  click(f, "Stop and remove");
  EXPECT_TRUE(f.painter.texts(Drawn::Kind::StatusLine).empty());
}

}  // namespace
}  // namespace zarured::pages
