/*
 * Runs the Docker jobs against a scripted HTTP server and checks where their outcome shows: in the
 * requests sent, in the messages and repaints that reach the window, and in the lines on standard
 * output and error. Replies are scripted in the order the requests will come, and the io_context
 * is drained after each job, so replies and requests pair up by position. List and pull jobs
 * report through callbacks that wrap results in an app::Message, while run and stop jobs hold only
 * a Keepalive. Where a job must repeat the client's error text, the same call is first made on the
 * client directly. The client is destroyed before the io_context it used.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/result_callback.hpp"
#include "jobs/docker_jobs.hpp"
#include "support/image_list.hpp"
#include "support/capture.hpp"
#include "support/job_runner.hpp"
#include "support/recording_painter.hpp"
#include "support/scripted_server.hpp"

namespace zarured::jobs {
namespace {

using test::chunked_reply;
using test::reply;
using test::ScriptedServer;

// The form of a random (version 4) UUID in lower case: the third group begins with 4 and the
// fourth with 8, 9, a or b. It is used with regex_match, so nothing may stand before or after it
// on the line.
const std::regex run_line("Run container: [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// A complete image entry that decodes, with null Labels and the counts that were not computed at
// -1. The failure test sends an entry with nothing but an Id, which must not decode.
const std::string one_image =
    R"([{"Id":"sha256:1","ParentId":"","RepoTags":["zarured-sample:latest"],"RepoDigests":[],"Created":1,)"
    R"("Size":2,"SharedSize":-1,"VirtualSize":2,"Labels":null,"Containers":-1}])";
// Only four fields are given, and this must still decode: the other fields of a container may be
// missing.
const std::string one_container = R"([{"Id":"c1","Names":["/a"],"Image":"zarured-sample:latest","State":"running"}])";

// A UI context that looks into the channel when asked for a repaint.
class PeekingContext final : public ui::Context {
 public:
  // Only a reference is kept, so the channel must outlive the context. Tests declare the channel
  // first for that reason.
  explicit PeekingContext(app::MessageReceiver& rx) : rx_(rx) {}
  // Delayed repaints are not counted. A job that asked for one instead of an immediate repaint
  // would leave repaints at 0.
  void request_repaint_after(std::chrono::steady_clock::duration /*delay*/) override {}
  // Empties the channel at each call, so what it finds was posted before the repaint was
  // requested. This is how a wrong order of the two becomes visible.
  void request_repaint() override {
    ++repaints;
    for (auto& message : test::received(rx_)) {
      // The index is the message's position among the variant's alternatives: 1 is ImageList and 2
      // is ContainerList. Inserting an alternative before them changes the numbers expected by the
      // test.
      seen.push_back(message.index());
    }
  }
  int repaints = 0;
  std::vector<std::size_t> seen;  // tags of the messages found at each repaint

 private:
  app::MessageReceiver& rx_;
};

// Ties the job's plain list to the message type the window expects. The receiver lives elsewhere,
// so closing it makes this callback's post fail.
ResultCallback<wire::ImageSummaries> image_callback(const app::MessageSender& tx, ui::ContextRef ui) {
  return app::result_callback<wire::ImageSummaries>(
      tx, std::move(ui), [](wire::ImageSummaries images) { return app::ImageList{std::move(images)}; });
}

ResultCallback<std::vector<wire::ContainerSummary>> container_callback(const app::MessageSender& tx,
                                                                       ui::ContextRef ui) {
  return app::result_callback<std::vector<wire::ContainerSummary>>(
      tx, std::move(ui),
      [](std::vector<wire::ContainerSummary> containers) { return app::ContainerList{std::move(containers)}; });
}

// Copies the two sums one to one, so the pairs seen in the channel are those the pull job
// computed.
ResultCallback<Progress> progress_callback(const app::MessageSender& tx, ui::ContextRef ui) {
  return app::result_callback<Progress>(tx, std::move(ui),
                                        [](Progress p) { return app::DownloadProgress{p.current, p.total}; });
}

// What Run and Stop hand their jobs when nothing looks at the window.
Keepalive no_window() {
  // The receiving end is destroyed when this function returns, and only the sender goes into the
  // Keepalive. Nothing a job posted through it could reach a test's own channel.
  auto channel = app::make_channel<app::Message>();
  return app::keep_alive(std::move(channel.tx), std::make_shared<test::CountingContext>());
}

// Checks the order of posting and repainting, and the exact request targets.
TEST(DockerJobs, ListJobsPostTheirListThenRequestARepaint) {
  ScriptedServer server({reply(200, one_image), reply(200, one_container)});
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<PeekingContext>(channel.rx);
  boost::asio::io_context io;
  {
    auto docker = wire::DockerClient::for_address(server.address());
    start(io.get_executor(), get_image_list(docker, image_callback(channel.tx, ui)));
    // Draining before the second start fixes the order of the requests, so each one meets the
    // reply meant for it.
    test::run_all(io);
    start(io.get_executor(), get_container_list(docker, container_callback(channel.tx, ui)));
    test::run_all(io);
  }
  // Each repaint found its message already waiting.
  EXPECT_EQ(ui->repaints, 2);
  // If a job asked for the repaint before posting, the first call would find nothing and the
  // second only the image list, giving {1} instead of {1, 2}.
  EXPECT_EQ(ui->seen, (std::vector<std::size_t>{1, 2}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  // The blank at the end belongs to the check: it ends the request target, so no further parameter
  // can follow. %7B%7D is an encoded {}, an empty filter.
  EXPECT_TRUE(requests[0].starts_with("GET /v1.40/images/json?all=true&filters=%7B%7D&digests=false "));
  EXPECT_TRUE(requests[1].starts_with("GET /v1.40/containers/json?all=true&size=false&filters=%7B%7D "));
}

// Uses a context that leaves the channel alone, so the messages are still there to be examined
// after both jobs.
TEST(DockerJobs, ListJobsPostTheListAsReceived) {
  ScriptedServer server({reply(200, one_image), reply(200, "[]")});
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<test::CountingContext>();
  boost::asio::io_context io;
  {
    auto docker = wire::DockerClient::for_address(server.address());
    start(io.get_executor(), get_image_list(docker, image_callback(channel.tx, ui)));
    test::run_all(io);
    start(io.get_executor(), get_container_list(docker, container_callback(channel.tx, ui)));
    test::run_all(io);
  }
  auto messages = test::received(channel.rx);
  ASSERT_EQ(messages.size(), 2U);
  // std::get throws if the message is of another type, so this line also checks the order of the
  // two messages.
  const auto& images = std::get<app::ImageList>(messages[0]).images;
  ASSERT_EQ(images.size(), 1U);
  EXPECT_EQ(test::texts(images[0].RepoTags), std::vector<std::string>{"zarured-sample:latest"});
  // An empty list is a success like any other.
  EXPECT_TRUE(std::get<app::ContainerList>(messages[1]).containers.empty());
  EXPECT_EQ(ui->repaints, 2);
}

// A failed refresh of a list is silent. Both streams, the channel and the repaint count are
// checked, because the error could show in any of them.
TEST(DockerJobs, FailedListRequestsPostNothingRequestNoRepaintAndWriteNothing) {
  // A closed port, an error status and an answer that does not decode.
  ScriptedServer server({reply(500, R"({"message":"boom"})"), reply(404, R"({"message":"nope"})"),
                         reply(200, R"([{"Id":"x"}])"), reply(200, "not json")});
  const std::string addresses[] = {test::closed_docker_host(), server.address()};
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<test::CountingContext>();
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  boost::asio::io_context io;
  for (const auto& address : addresses) {
    // The closed port gets one round and the server two. Two rounds of two jobs use up the four
    // replies: 500 for the images, 404 for the containers, then an entry that does not decode and
    // a body that is not JSON.
    const int rounds = address == server.address() ? 2 : 1;
    for (int i = 0; i < rounds; ++i) {
      auto docker = wire::DockerClient::for_address(address);
      start(io.get_executor(), get_image_list(docker, image_callback(channel.tx, ui)));
      test::run_all(io);
      start(io.get_executor(), get_container_list(docker, container_callback(channel.tx, ui)));
      test::run_all(io);
    }
  }
  EXPECT_EQ(captured_err.take(), "");
  EXPECT_EQ(captured_out.take(), "");
  EXPECT_TRUE(test::received(channel.rx).empty());
  EXPECT_EQ(ui->repaints, 0);
  // Four jobs reached the server, one request each, so a failed request was not repeated.
  EXPECT_EQ(server.requests().size(), 4U);
}

// Covers the list jobs and the pull with one closed window. The daemon answers all three properly,
// so the failure comes from the post alone.
TEST(DockerJobs, AJobWhoseWindowHasClosedEndsWithFailedToSendAndNoRepaint) {
  // Three pull records: the first post fails and ends the job, so one line only.
  const std::string pull_lines = R"({"status":"Pulling from library/nextcloud","id":"latest"})"
                                 "\n"
                                 R"({"status":"Pulling fs layer","id":"l1"})"
                                 "\n"
                                 R"({"status":"Downloading","id":"l1","progressDetail":{"current":1,"total":2}})"
                                 "\n";
  ScriptedServer server({reply(200, one_image), reply(200, one_container), chunked_reply(200, {pull_lines})});
  auto channel = app::make_channel<app::Message>();
  {
    // The local takes the receiver over and destroys it at the end of the block, before any job
    // starts. The sender remains valid but has nobody to send to.
    const auto gone = std::move(channel.rx);
  }
  auto ui = std::make_shared<test::CountingContext>();
  boost::asio::io_context io;
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  {
    auto docker = wire::DockerClient::for_address(server.address());
    start(io.get_executor(), get_image_list(docker, image_callback(channel.tx, ui)));
    test::run_all(io);
    start(io.get_executor(), get_container_list(docker, container_callback(channel.tx, ui)));
    test::run_all(io);
    start(io.get_executor(), do_req(docker, progress_callback(channel.tx, ui)));
    test::run_all(io);
  }
  const auto lines = test::lines_of(captured_err.take());
  // One line for each job. A pull that went on after its first failed post would write a line for
  // each of its three records, which makes at least five.
  ASSERT_EQ(lines.size(), 3U);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with("Failed to send")) << line;
  }
  EXPECT_EQ(ui->repaints, 0);
}

TEST(DockerJobs, RunContainerCreatesByAFreshNameThenStartsThatName) {
  // A create and a start for each of the two runs. The Ids in the answers look nothing like the
  // generated names, so a start by Id would show in the request. Warnings come once as null and
  // once as an empty list, and both must decode.
  ScriptedServer server({reply(201, R"({"Id":"f00d","Warnings":null})"), reply(204),
                         reply(201, R"({"Id":"beef","Warnings":[]})"), reply(204)});
  boost::asio::io_context io;
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  {
    auto docker = wire::DockerClient::for_address(server.address());
    for (int i = 0; i < 2; ++i) {
      // The image name has a registry port, slashes and a digest. It travels in the JSON body and
      // must arrive there unchanged.
      start(io.get_executor(), run_container(docker, "localhost:5000/team/app@sha256:abc", no_window()));
      test::run_all(io);
    }
  }
  const auto out = test::lines_of(captured_out.take());
  EXPECT_EQ(captured_err.take(), "");
  ASSERT_EQ(out.size(), 2U);
  for (const auto& line : out) {
    EXPECT_TRUE(std::regex_match(line, run_line)) << line;
  }
  EXPECT_NE(out[0], out[1]);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4U);
  for (int i = 0; i < 2; ++i) {
    // What the user reads on the output line must be the name the daemon was given, so the name is
    // taken from there.
    const std::string name = out[i].substr(std::string("Run container: ").size());
    // Run i owns the requests 2i and 2i + 1: the first run has 0 and 1, the second 2 and 3.
    const auto& create = requests[2 * i];
    const auto& start_request = requests[2 * i + 1];
    EXPECT_TRUE(create.starts_with("POST /v1.40/containers/create?name=" + name + " ")) << create;
    // The blank line before the body is part of the match, so the body must be this object and
    // nothing more.
    EXPECT_TRUE(create.ends_with("\r\n\r\n{\"Image\":\"localhost:5000/team/app@sha256:abc\"}")) << create;
    // Started by the name given at creation, not by the Id of the answer.
    EXPECT_TRUE(start_request.starts_with("POST /v1.40/containers/" + name + "/start ")) << start_request;
  }
}

// Run and Stop report no result: whether they succeed or fail, nothing reaches the window,
// and they let go of its sending end and context when they end.
TEST(DockerJobs, RunAndStopPostNothingAndLetGoOfTheWindowWhenTheyEnd) {
  // Five replies for four jobs: the first run takes two, create and start, each stop takes one,
  // and the second run only one, because its create fails and no start follows.
  ScriptedServer server({reply(201, R"({"Id":"f00d","Warnings":[]})"), reply(204), reply(204),
                         reply(404, R"({"message":"No such image: ghost:latest"})"),
                         reply(404, R"({"message":"No such container: c2"})")});
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<test::CountingContext>();
  boost::asio::io_context io;
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  {
    auto docker = wire::DockerClient::for_address(server.address());
    // Uses the reference count of ui to see who holds the context: 2 is the test and the job, 1
    // the test alone. A job that kept its Keepalive after its end would leave the count at 2.
    const auto one_job = [&](Job job) {
      start(io.get_executor(), std::move(job));
      // Held by the job from its start.
      EXPECT_EQ(ui.use_count(), 2);
      test::run_all(io);
      EXPECT_EQ(ui.use_count(), 1);
    };
    one_job(run_container(docker, "zarured-sample:latest", app::keep_alive(channel.tx, ui)));
    one_job(stop_container(docker, "c1", app::keep_alive(channel.tx, ui)));
    one_job(run_container(docker, "ghost:latest", app::keep_alive(channel.tx, ui)));
    one_job(stop_container(docker, "c2", app::keep_alive(channel.tx, ui)));
  }
  EXPECT_EQ(server.requests().size(), 5U);
  // The two failures write one line each, the two successes none.
  EXPECT_EQ(test::lines_of(captured_err.take()).size(), 2U);
  EXPECT_TRUE(test::received(channel.rx).empty());
  EXPECT_EQ(ui->repaints, 0);
}

// A job started with a failure callback writes its one line where it always did, then hands
// the same line to the callback; a job that ends well calls nothing.
TEST(DockerJobs, AFailureGoesToStandardErrorAndThenToTheFailureCallback) {
  boost::asio::io_context io;
  std::vector<std::string> handed;
  // Keeps the lines in the order they were handed over, so that they can be compared with standard
  // error.
  const FailureCallback note = [&handed](const std::string& line) { handed.push_back(line); };
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  // The lambda captures nothing, which matters here: the temporary closure is gone once this
  // statement ends, and a coroutine that runs on would find its captures gone with it.
  start(io.get_executor(), []() -> Job { co_return; }(), note);
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
  // it the exception would leave the call itself, before start() had a job to watch over.
  start(io.get_executor(), []() -> Job { throw JobFailure("the daemon's words"); co_return; }(), note);
  // An exception that is not an error type of the job has no words to show, so the fixed text "job
  // failed" takes their place.
  start(io.get_executor(), []() -> Job { throw 42; co_return; }(), note);
  // Without a callback the line still goes to standard error. It is therefore the third line there
  // but missing from handed.
  start(io.get_executor(), []() -> Job { throw JobFailure("nobody listens"); co_return; }());
  test::run_all(io);
  EXPECT_EQ(captured_err.take(), "the daemon's words\njob failed\nnobody listens\n");
  EXPECT_EQ(handed, (std::vector<std::string>{"the daemon's words", "job failed"}));
}

// The jobs of the Run... form and the Instances pane: each sends its request; a failure reaches
// the window as JobFailed with its action, once the window is gone it reaches nothing.
TEST(DockerJobs, ContainerJobsSendTheirRequestsAndTheirFailuresReachTheWindow) {
  // One reply for each of the six jobs: inspect, start, restart, forced remove, a remove refused
  // with 409, and a stop refused with 404.
  ScriptedServer server({reply(200, R"({"Id":"sha256:1","Config":{"ExposedPorts":{"80/tcp":{}}}})"), reply(204),
                         reply(204), reply(204), reply(409, R"({"message":"You cannot remove a running container"})"),
                         reply(404, R"({"message":"No such container: c9"})")});
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<test::CountingContext>();
  boost::asio::io_context io;
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  {
    auto docker = wire::DockerClient::for_address(server.address());
    // Makes a callback per job, because the action is fixed when the callback is built and is what
    // tells the window which operation failed.
    const auto failed = [&](app::Action action) { return app::failure_callback(channel.tx, ui, action); };
    start(io.get_executor(),
          get_exposed_ports(docker, "web:latest",
                            app::result_callback<std::vector<std::string>>(channel.tx, ui, [](auto ports) {
                              // The 7 is an arbitrary form number. It has to come back in the
                              // message unchanged.
                              return app::ExposedPorts{7, std::move(ports)};
                            })),
          failed(app::Action::Inspect));
    test::run_all(io);
    // The Keepalive belongs to a different, closed channel. Whatever arrives in this test's
    // channel can thus have come only through the failure callback.
    start(io.get_executor(), start_container(docker, "c1", no_window()), failed(app::Action::Start));
    test::run_all(io);
    start(io.get_executor(), restart_container(docker, "c1", no_window()), failed(app::Action::Restart));
    test::run_all(io);
    // The flag decides the query: true gives ?force=1, and false, as in the next removal, leaves
    // the query out.
    start(io.get_executor(), remove_container(docker, "c1", true, no_window()), failed(app::Action::Remove));
    test::run_all(io);
    start(io.get_executor(), remove_container(docker, "c2", false, no_window()), failed(app::Action::Remove));
    test::run_all(io);
    // Has to be read before the receiver is moved away below.
    auto messages = test::received(channel.rx);
    // The ports and the refused removal. The start, the restart and the forced removal ended well
    // and post nothing.
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(std::get<app::ExposedPorts>(messages[0]).form, 7U);
    EXPECT_EQ(std::get<app::ExposedPorts>(messages[0]).ports, std::vector<std::string>{"80/tcp"});
    EXPECT_EQ(std::get<app::JobFailed>(messages[1]).action, app::Action::Remove);
    EXPECT_EQ(std::get<app::JobFailed>(messages[1]).words,
              "Docker responded with status code 409: You cannot remove a running container");
    // The window has closed: the failure goes to standard error alone.
    {
      const auto gone = std::move(channel.rx);
    }
    // The failure callback still holds a sender, but its receiver is gone. The callback must
    // accept that quietly: no extra "Failed to send" line is expected below.
    start(io.get_executor(), stop_container(docker, "c9", no_window()), failed(app::Action::Stop));
    test::run_all(io);
  }
  std::vector<std::string> lines;
  for (const auto& request : server.requests()) {
    // Keeps the request line only, up to the first line end, so headers do not enter the
    // comparison.
    lines.push_back(request.substr(0, request.find("\r\n")));
  }
  // The colon of web:latest is encoded as %3A, since the name is a single segment of the path.
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /v1.40/images/web%3Alatest/json HTTP/1.1",
                                             "POST /v1.40/containers/c1/start HTTP/1.1",
                                             "POST /v1.40/containers/c1/restart?t=10 HTTP/1.1",
                                             "DELETE /v1.40/containers/c1?force=1 HTTP/1.1",
                                             "DELETE /v1.40/containers/c2 HTTP/1.1",
                                             "POST /v1.40/containers/c9/stop?t=10 HTTP/1.1"}));
  EXPECT_EQ(captured_err.take(), "Docker responded with status code 409: You cannot remove a running container\n"
                                 "Docker responded with status code 404: No such container: c9\n");
  // The ports and the one failure, each with its repaint; nothing for the closed window.
  EXPECT_EQ(ui->repaints, 2);
}

// What the client itself says when creating a container fails against `address`.
std::string create_error(const std::string& address, const std::string& image) {
  // The container name used here is not one a job would make up, so the text can be compared with
  // the job's only because it does not include the name.
  boost::asio::io_context io;
  auto docker = wire::DockerClient::for_address(address);
  try {
    test::run_on(io, docker.create_container("probe", image));
  } catch (const wire::DockerError& e) {
    return e.what();
  }
  // Reached only if the create succeeded. The empty string returned then also stops the calling
  // test at its ASSERT.
  ADD_FAILURE() << "create did not fail";
  return {};
}

// Compares the job's error line with the client's own, for a refused image and for a port nobody
// listens on.
TEST(DockerJobs, RunContainerEndsWithTheClientsWordsAndNoStartWhenCreateFails) {
  const std::string refused = R"({"message":"No such image: ghost:latest"})";
  // The direct call gets a server of its own, so the request count of the other one covers the job
  // alone.
  ScriptedServer expected({reply(404, refused)});
  ScriptedServer server({reply(404, refused)});
  const std::string closed = test::closed_docker_host();
  const std::string addresses[] = {server.address(), closed};
  for (const auto& address : addresses) {
    // For the refused image the words come from the other server, which has the same reply but
    // another address. For the closed port the very same address is used, so the text may mention
    // it.
    const std::string words = create_error(address == closed ? closed : expected.address(), "ghost:latest");
    ASSERT_FALSE(words.empty());
    boost::asio::io_context io;
    zarured::test::Capture captured_out(zarured::test::Stream::Out);
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    {
      auto docker = wire::DockerClient::for_address(address);
      start(io.get_executor(), run_container(docker, "ghost:latest", no_window()));
      test::run_all(io);
    }
    const auto err = captured_err.take();
    const auto out = captured_out.take();
    // The line comes before any request, so a failed run writes it too.
    ASSERT_EQ(test::lines_of(out).size(), 1U) << address;
    EXPECT_TRUE(std::regex_match(test::lines_of(out)[0], run_line)) << out;
    EXPECT_EQ(err, words + "\n") << address;
  }
  // Only the create: a start after the failure would be a second request, and the run against the
  // closed port reaches no server.
  EXPECT_EQ(server.requests().size(), 1U);
  EXPECT_TRUE(server.requests()[0].starts_with("POST /v1.40/containers/create?name="));
}

#ifndef _WIN32
TEST(DockerJobs, RunContainerWritesItsLineEvenWhenStandardOutputIsABrokenPipe) {
  ScriptedServer server({reply(201, R"({"Id":"f00d","Warnings":[]})"), reply(204)});
  // As the program does at start-up: a broken pipe is an error, not a signal.
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  // Empties the buffer while descriptor 1 still leads to the old output. Otherwise earlier text
  // would be written into the broken pipe and lost.
  std::fflush(stdout);
  // A second descriptor for the real standard output, needed to put it back after the job.
  const int saved = ::dup(1);
  int pipe_ends[2];
  // The read end is closed next and the write end takes the place of standard output. With SIGPIPE
  // ignored, a write there fails with an error instead of ending the process.
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  ::dup2(pipe_ends[1], 1);
  ::close(pipe_ends[1]);
  boost::asio::io_context io;
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  {
    auto docker = wire::DockerClient::for_address(server.address());
    start(io.get_executor(), run_container(docker, "zarured-sample:latest", no_window()));
    test::run_all(io);
  }
  const auto err = captured_err.take();
  // The failed write leaves an error mark on the stream, and it would stay there after the
  // descriptor is restored.
  std::clearerr(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::signal(SIGPIPE, old_handler);
  EXPECT_EQ(err, "");
  // Both requests were sent, so the failed output line did not keep the job from creating and
  // starting the container.
  EXPECT_EQ(server.requests().size(), 2U);
}
#endif

// Sends the same stop three times with different answers. The 304 for a container that is stopped
// already counts as success.
TEST(DockerJobs, StopContainerStopsByTheIdAndEndsWithTheClientsWordsWhenItFails) {
  const std::string id = "8d2c9f0e1b7a";
  const std::string missing = R"({"message":"No such container: 8d2c9f0e1b7a"})";
  // Stopped; stopped already (304); unknown to the daemon.
  ScriptedServer server({reply(204), reply(304), reply(404, missing)});
  ScriptedServer expected({reply(404, missing)});
  // Asks the client for its words on a separate server, so the three replies and requests of the
  // main one stay for the job. An unexpected success gives an empty string, which the ASSERT below
  // refuses.
  const std::string words = [&] {
    boost::asio::io_context io;
    auto docker = wire::DockerClient::for_address(expected.address());
    try {
      test::run_on(io, docker.stop_container(id));
    } catch (const wire::DockerError& e) {
      return std::string(e.what());
    }
    return std::string();
  }();
  ASSERT_FALSE(words.empty());
  std::vector<std::string> errors;
  // One round for each reply, with a fresh context and client, so no state is carried from one
  // answer to the next.
  for (int i = 0; i < 3; ++i) {
    boost::asio::io_context io;
    zarured::test::Capture captured_out(zarured::test::Stream::Out);
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    {
      auto docker = wire::DockerClient::for_address(server.address());
      start(io.get_executor(), stop_container(docker, id, no_window()));
      test::run_all(io);
    }
    EXPECT_EQ(captured_out.take(), "");
    errors.push_back(captured_err.take());
  }
  // The entries follow the replies: 204 and 304 leave standard error empty, and only the 404 gives
  // a line.
  EXPECT_EQ(errors, (std::vector<std::string>{"", "", words + "\n"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3U);
  for (const auto& request : requests) {
    // The match runs to the end of the request line, so t=10 must be the only parameter.
    EXPECT_TRUE(request.starts_with("POST /v1.40/containers/" + id + "/stop?t=10 HTTP/1.1\r\n")) << request;
  }
}

TEST(DockerJobs, PullPostsTheSumsOfEachRecordAndStopsAtAFailure) {
  // Each string is one chunk of the answer, and a chunk may hold several records. The digest line
  // has no id and gives no pair. The record for l2 stands behind the error and must never be
  // counted.
  const std::vector<std::string> pieces = {
      R"({"status":"Pulling from library/nextcloud","id":"latest"})"
      "\n"
      R"({"status":"Pulling fs layer","id":"l1"})"
      "\n",
      R"({"status":"Downloading","id":"l1","progressDetail":{"current":100,"total":1000},"progress":"[> ]"})"
      "\n"
      R"({"status":"Digest: sha256:00"})"
      "\n",
      R"({"status":"Downloading","id":"l1","progressDetail":{"current":300,"total":1000}})"
      "\n"
      R"({"status":"Download complete","id":"l1","progressDetail":{}})"
      "\n",
      R"({"error":"unexpected EOF","errorDetail":{"message":"unexpected EOF"}})"
      "\n"
      R"({"status":"Downloading","id":"l2","progressDetail":{"current":1,"total":9}})"
      "\n"};
  // The second answer is cut after the first two pieces, so its stream ends normally while l1 is
  // still at 100 of 1000.
  ScriptedServer server({chunked_reply(200, pieces), chunked_reply(200, {pieces[0], pieces[1]})});
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<test::CountingContext>();
  boost::asio::io_context io;
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  auto pairs = test::pull_and_collect(io, server.address(), channel, ui);
  EXPECT_EQ(captured_err.take(), "unexpected EOF\n");
  // The first two records bring no sizes and give {0, 0} each. The two downloads give 100 and then
  // 300 of 1000, and the completion raises the layer to its total. Had the pull gone on after the
  // error, {1001, 1009} would follow.
  const std::vector<app::DownloadProgress> expected{{0, 0}, {0, 0}, {100, 1000}, {300, 1000}, {1000, 1000}};
  EXPECT_EQ(pairs, expected);
  // One repaint for each posted pair.
  EXPECT_EQ(ui->repaints, 5);
  ASSERT_EQ(server.requests().size(), 1U);
  EXPECT_TRUE(server.requests()[0].starts_with(
      "POST /v1.40/images/create?fromImage=nextcloud&fromSrc=&repo=&tag=latest&platform= "));

  // A stream that ends normally writes nothing and ends with one pair in which every
  // layer is complete: the bar goes away.
  zarured::test::Capture captured_normal_end(zarured::test::Stream::Err);
  // The same server and channel serve again. The four pairs are those of this pull alone, as the
  // first call has already taken its own out of the channel.
  pairs = test::pull_and_collect(io, server.address(), channel, ui);
  EXPECT_EQ(captured_normal_end.take(), "");
  EXPECT_EQ(pairs, (std::vector<app::DownloadProgress>{{0, 0}, {0, 0}, {100, 1000}, {1000, 1000}}));
}

// The daemon passes on only the latest progress of a layer to a slow reader: a pull may
// end normally without a "Download complete" for some layer, and must not leave a bar.
TEST(DockerJobs, AFinishedPullLeavesNoBarWhateverRecordsTheDaemonLeftOut) {
  // Layer l1 never gets its "Download complete" record, while l2 does. The last record has no id
  // and belongs to no layer.
  const std::string records = R"({"status":"Downloading","id":"l1","progressDetail":{"current":100,"total":1000}})"
                              "\n"
                              R"({"status":"Downloading","id":"l2","progressDetail":{"current":50,"total":500}})"
                              "\n"
                              R"({"status":"Download complete","id":"l2","progressDetail":{}})"
                              "\n"
                              R"({"status":"Extracting","id":"l1","progressDetail":{"current":10,"total":1000}})"
                              "\n"
                              R"({"status":"Pull complete","id":"l1","progressDetail":{}})"
                              "\n"
                              R"({"status":"Status: Downloaded newer image for nextcloud:latest"})"
                              "\n";
  ScriptedServer server({chunked_reply(200, {records})});
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<test::CountingContext>();
  boost::asio::io_context io;
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  const auto pairs = test::pull_and_collect(io, server.address(), channel, ui);
  EXPECT_EQ(captured_err.take(), "");
  // 100 of 1000 for l1, then l2 adds 50 of 500 and makes {150, 1500}. The completion of l2 raises
  // its 50 to 500, which gives 600. Extracting and "Pull complete" change no sum but are still
  // posted, hence three equal pairs. The end of the stream fills l1 up to 1000 and gives {1500,
  // 1500}.
  const std::vector<app::DownloadProgress> expected{
      {100, 1000}, {150, 1500}, {600, 1500}, {600, 1500}, {600, 1500}, {1500, 1500}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(ui->repaints, 6);
}

// An answer past the client's size limit follows the job's rule for a failed request: the
// list jobs drop it without a word, the run job ends with one line that names the limit.
TEST(DockerJobs, AnAnswerPastItsSizeLimitIsAFailedRequest) {
  // 67108865 bytes, one more than 64 MiB. The ULL keeps the arithmetic in a 64-bit type.
  const std::string too_long = "Content-Length: " + std::to_string(64ULL * 1024 * 1024 + 1);
  test::ScriptedReply announced;
  // The body is a single bracket and never comes near the announced size, so the refusal must rest
  // on the Content-Length header and not on counted bytes.
  announced.pieces = {test::response_head(200, {"Content-Type: application/json", too_long}), "["};
  announced.gate_before = 1;
  test::ScriptedReply created = announced;
  // The run job's create is answered with 201, a success, so that the size alone makes it fail.
  created.pieces[0] = test::response_head(201, {"Content-Type: application/json", too_long});
  ScriptedServer server({announced, announced, created});
  auto channel = app::make_channel<app::Message>();
  auto ui = std::make_shared<test::CountingContext>();
  boost::asio::io_context io;
  std::string list_errors;
  std::string run_errors;
  {
    auto docker = wire::DockerClient::for_address(server.address());
    zarured::test::Capture captured_list_err(zarured::test::Stream::Err);
    start(io.get_executor(), get_image_list(docker, image_callback(channel.tx, ui)));
    test::run_all(io);
    start(io.get_executor(), get_container_list(docker, container_callback(channel.tx, ui)));
    test::run_all(io);
    // Taken before the second capture of the same stream begins, so the silence of the list jobs
    // and the line of the run job stay apart.
    list_errors = captured_list_err.take();
    zarured::test::Capture captured_out(zarured::test::Stream::Out);
    zarured::test::Capture captured_run_err(zarured::test::Stream::Err);
    start(io.get_executor(), run_container(docker, "nextcloud:latest", no_window()));
    test::run_all(io);
    run_errors = captured_run_err.take();
  }
  EXPECT_EQ(list_errors, "");
  EXPECT_TRUE(test::received(channel.rx).empty());
  EXPECT_EQ(ui->repaints, 0);
  // The text names the server by its authority, which changes from run to run and is therefore
  // asked of the server.
  EXPECT_EQ(run_errors, "the answer of the Docker daemon at " + server.authority() + " is larger than the limit of 64 MiB\n");
  // No start request after the failed create.
  EXPECT_EQ(server.requests().size(), 3U);
  // Comes after all the checks, so none of them can depend on what the gate held back.
  server.open_gate();
}

// Two ways for a pull to fail before its first record: an error status, and no connection at all.
TEST(DockerJobs, PullThatCannotStartEndsWithOneLineAndPostsNothing) {
  ScriptedServer server({reply(500, R"({"message":"registry unreachable"})")});
  const std::string addresses[] = {server.address(), test::closed_docker_host()};
  for (const auto& address : addresses) {
    // Channel, context and capture are made anew for each address, so the second round cannot pass
    // on leftovers of the first.
    auto channel = app::make_channel<app::Message>();
    auto ui = std::make_shared<test::CountingContext>();
    boost::asio::io_context io;
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    EXPECT_TRUE(test::pull_and_collect(io, address, channel, ui).empty());
    const auto lines = test::lines_of(captured_err.take());
    ASSERT_EQ(lines.size(), 1U) << address;
    EXPECT_FALSE(lines[0].empty());
    // Only the scripted answer has known words. The text for a closed port is not fixed here; it
    // only must not be empty.
    if (address == server.address()) {
      EXPECT_NE(lines[0].find("registry unreachable"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(ui->repaints, 0);
  }
}

}  // namespace
}  // namespace zarured::jobs
