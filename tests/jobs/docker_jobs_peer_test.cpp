// The Docker jobs against the real daemon of the docker_peer fixture (DOCKER_HOST),
// which holds zarured-sample:latest and pulls nextcloud:latest from its registry mirror.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "app/result_callback.hpp"
#include "jobs/docker_jobs.hpp"
#include "support/job_runner.hpp"
#include "support/recording_painter.hpp"
#include "support/capture.hpp"

namespace zarured::jobs {
namespace {

const std::string sample = "zarured-sample:latest";
const std::string run_prefix = "Run container: ";
// A stopped container shows as exited in the daemon's list soon after the stop's answer: engine 26
// answers once the container has ended, before its list has caught up (milliseconds; under load
// of parallel tests, more). Room for a busy machine.
constexpr auto list_catch_up_limit = std::chrono::seconds(10);

// A private runtime and client; the io_context outlives the client's pooled connections.
struct Peer {
  // Has to stay declared before the client: members are destroyed in reverse order, so the client
  // goes first.
  boost::asio::io_context io;
  wire::DockerClient docker = wire::DockerClient::from_environment();

  // Asks the daemon anew at each call, so a test sees the state after its last job and not an
  // earlier copy.
  std::vector<wire::ContainerSummary> containers() { return test::run_on(io, docker.list_containers()); }
  wire::ImageSummaries images() { return test::run_on(io, docker.list_images()); }

  // The container whose first name is "/" + name, if any.
  std::optional<wire::ContainerSummary> container_named(const std::string& name) {
    for (auto& c : containers()) {
      // Names may be absent or empty, and the order of the three conditions keeps front() from
      // being called in either case. The daemon lists names with a leading slash, while the job
      // prints them without one.
      if (c.Names && !c.Names->empty() && c.Names->front() == "/" + name) {
        return c;
      }
    }
    // Finding nothing is an ordinary answer: one test expects it after a failed create.
    return std::nullopt;
  }

  // Runs one run_container job; returns the name it wrote and what it wrote to standard error.
  std::pair<std::string, std::string> run(const std::string& image) {
    // Both captures begin before the job is started, so that nothing it writes can slip past them.
    zarured::test::Capture captured_out(zarured::test::Stream::Out);
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    start(io.get_executor(), run_container(docker, image, Keepalive{}));
    test::run_all(io);
    const auto err = captured_err.take();
    const auto out = test::lines_of(captured_out.take());
    // This function returns a value, so the ASSERT macros, which return void, cannot be used. The
    // condition below guards out[0] instead.
    EXPECT_EQ(out.size(), 1U);
    if (out.empty() || !out[0].starts_with(run_prefix)) {
      ADD_FAILURE() << "no run line";
      return {"", err};
    }
    // The prefix has 15 characters, so "Run container: abc" gives "abc".
    return {out[0].substr(run_prefix.size()), err};
  }
};

// Both containers exist at the same time, which works only with two different names. They are
// looked up by name rather than counted, so containers from other tests do not disturb the result.
TEST(DockerJobsPeer, RunCreatesAndStartsAContainerUnderAFreshNameEachTime) {
  Peer peer;
  const auto [first, first_err] = peer.run(sample);
  const auto [second, second_err] = peer.run(sample);
  EXPECT_EQ(first_err, "");
  EXPECT_EQ(second_err, "");
  EXPECT_NE(first, second);
  for (const auto& name : {first, second}) {
    const auto container = peer.container_named(name);
    // Stops before the dereferences below if the daemon does not know the name.
    ASSERT_TRUE(container.has_value()) << name;
    EXPECT_EQ(container->State, std::optional<std::string>("running")) << name;
    EXPECT_EQ(container->Image, std::optional<std::string>(sample)) << name;
  }
}

// The expected words are not written down here. The client is first made to fail directly with the
// same image, and the job must then write just those words and a newline.
TEST(DockerJobsPeer, RunOfAnUnknownImageFailsAtCreateAndLeavesNoContainer) {
  Peer peer;
  const std::string ghost = "zarured-no-such-image:latest";
  std::string expected;
  try {
    // The name is empty here while the job makes up its own, so the comparison holds only as long
    // as the error text does not depend on the container's name.
    test::run_on(peer.io, peer.docker.create_container("", ghost));
  } catch (const wire::DockerError& e) {
    expected = e.what();
  }
  // Also catches a create that did not throw, which would leave expected empty.
  ASSERT_FALSE(expected.empty());
  const auto [name, err] = peer.run(ghost);
  // The client's words and nothing of the job's own.
  EXPECT_EQ(err, expected + "\n");
  // The job printed its name before the create failed, so there is a name to look for.
  EXPECT_FALSE(peer.container_named(name).has_value());
}

TEST(DockerJobsPeer, StopStopsARunningContainerAndFailsForAnUnknownOne) {
  Peer peer;
  const auto [name, run_err] = peer.run(sample);
  ASSERT_EQ(run_err, "");
  const auto running = peer.container_named(name);
  ASSERT_TRUE(running.has_value());
  ASSERT_TRUE(running->Id.has_value());
  for (const std::string& id : {*running->Id, std::string("zarured-no-such-container")}) {
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    start(peer.io.get_executor(), stop_container(peer.docker, id, Keepalive{}));
    test::run_all(peer.io);
    const auto err = captured_err.take();
    if (id == *running->Id) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err, "Docker responded with status code 404: No such container: zarured-no-such-container\n");
    }
  }
  // The list follows within moments; the window follows the events of it.
  const auto until = std::chrono::steady_clock::now() + list_catch_up_limit;
  std::optional<std::string> state = peer.container_named(name)->State;
  while (state != "exited" && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state = peer.container_named(name)->State;
  }
  EXPECT_EQ(state, std::optional<std::string>("exited"));
}

// Both list jobs are started before the context runs, so their answers may arrive in either order.
// The loop below therefore sorts the messages by type and not by position.
TEST(DockerJobsPeer, ListJobsPostWhatTheDaemonHolds) {
  Peer peer;
  // Makes sure the container list holds at least one entry whose name is known.
  const auto [name, err] = peer.run(sample);
  ASSERT_EQ(err, "");
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<test::CountingContext>();
  start(peer.io.get_executor(), get_image_list(peer.docker, app::result_callback<wire::ImageSummaries>(
                                                                channel.tx, ui, [](auto list) {
                                                                  return app::ImageList{std::move(list)};
                                                                })));
  start(peer.io.get_executor(),
        get_container_list(peer.docker, app::result_callback<std::vector<wire::ContainerSummary>>(
                                            channel.tx, ui, [](auto list) { return app::ContainerList{std::move(list)}; })));
  test::run_all(peer.io);
  // One repaint for each of the two posted lists.
  EXPECT_EQ(ui->repaints, 2);
  bool saw_sample = false;
  bool saw_container = false;
  for (auto& message : test::received(channel.rx)) {
    if (auto* images = std::get_if<app::ImageList>(&message)) {
      for (const auto& image : images->images) {
        // Once true the flag stays true, so later images without the tag do not reset it.
        saw_sample = saw_sample || std::ranges::count(image.RepoTags, sample) > 0;
      }
    } else if (auto* containers = std::get_if<app::ContainerList>(&message)) {
      for (const auto& c : containers->containers) {
        saw_container = saw_container || (c.Names && !c.Names->empty() && c.Names->front() == "/" + name);
      }
    }
  }
  EXPECT_TRUE(saw_sample);
  EXPECT_TRUE(saw_container);
}

// Needs the image to be absent at the start and checks that it is there at the end. In between it
// compares the posted pairs with their neighbours only, never with fixed numbers.
TEST(DockerJobsPeer, PullStreamsGrowingProgressThatEndsWithEqualSums) {
  const char* host = std::getenv("DOCKER_HOST");
  // A null pointer must not reach the string concatenation below.
  ASSERT_NE(host, nullptr);
  // The image must not be there, or the pull downloads nothing.
  const std::string remove = std::string("/usr/bin/docker -H ") + host + " rmi -f nextcloud:latest >/dev/null 2>&1";
  (void)std::system(remove.c_str());
  Peer peer;
  // The result of the removal is ignored, because it also fails when there was no image to remove.
  // Whether the image is really gone is asked of the daemon here.
  for (const auto& image : peer.images()) {
    ASSERT_EQ(std::ranges::count(image.RepoTags, "nextcloud:latest"), 0) << "nextcloud:latest is still there";
  }
  auto channel = app::make_channel<app::Message>();
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  const auto pairs = test::pull_and_collect(peer.io, host, channel, std::make_shared<test::CountingContext>());
  EXPECT_EQ(captured_err.take(), "");
  // pairs.back() below needs at least one element.
  ASSERT_FALSE(pairs.empty());
  // What the daemon guarantees: counts that never go back. It passes on only the latest
  // progress of a layer to a reader that lags, so how many "Downloading" records come, and
  // whether a layer's "Download complete" comes at all, varies from pull to pull; the pair
  // posted at the end of the stream counts every layer complete, so no bar stays.
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    // Equal neighbours are allowed, since a record may leave the sums unchanged. The total may
    // grow during the pull as further layers report their sizes.
    EXPECT_LE(pairs[i - 1].current, pairs[i].current) << "pair " << i;
    EXPECT_LE(pairs[i - 1].total, pairs[i].total) << "pair " << i;
  }
  // Equal sums are the sign that the download is over.
  EXPECT_EQ(pairs.back().current, pairs.back().total);
  bool pulled = false;
  for (const auto& image : peer.images()) {
    pulled = pulled || std::ranges::count(image.RepoTags, "nextcloud:latest") > 0;
  }
  EXPECT_TRUE(pulled);
}

// The request itself succeeds here. What fails is the posting of its result, and that has to show
// as one line on standard error.
TEST(DockerJobsPeer, AListThatArrivesAfterTheWindowClosedEndsWithFailedToSend) {
  Peer peer;
  auto channel = app::make_channel<app::Message>();
  {
    // Moving the receiver into a local that dies at the end of the block closes the receiving end,
    // while the sender in channel.tx stays usable for the callback.
    const auto gone = std::move(channel.rx);
  }
  auto ui = std::make_shared<test::CountingContext>();
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  start(peer.io.get_executor(), get_image_list(peer.docker, app::result_callback<wire::ImageSummaries>(
                                                                channel.tx, ui, [](auto list) {
                                                                  return app::ImageList{std::move(list)};
                                                                })));
  test::run_all(peer.io);
  const auto lines = test::lines_of(captured_err.take());
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("Failed to send")) << lines[0];
  // The repaint belongs to a successful post, so a failed one must not ask for it.
  EXPECT_EQ(ui->repaints, 0);
}

}  // namespace
}  // namespace zarured::jobs
