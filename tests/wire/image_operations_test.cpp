// The images' operations besides list and pull, and the engine's version and ping, against a
// scripted server: what goes on the wire, how the answers read, and each one's own limits.

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/docker_env.hpp"
#include "support/docker_runtime.hpp"
#include "support/scripted_server.hpp"
#include "wire/docker_client.hpp"
#include "wire/image_reference.hpp"

namespace zarured::wire {
namespace {

using namespace std::chrono_literals;
using test::chunked_reply;
using test::failure_of;
using test::JobRuntime;
using test::reply;
using test::ScriptedReply;
using test::ScriptedServer;

const std::string image_id = "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

CreateImageOptions pull_of(std::string_view text) {
  const auto read = read_image_reference(text);
  if (const auto* refusal = std::get_if<ReferenceRefusal>(&read)) {
    ADD_FAILURE() << text << ": " << refusal->reason;
    return {};
  }
  const ImageReference& reference = std::get<ImageReference>(read);
  return CreateImageOptions{.fromImage = reference.fromImage, .fromSrc = "", .repo = "", .tag = reference.tag,
                            .platform = ""};
}

TEST(ImageOperations, EachSendsExactlyItsRequest) {
  const std::string auth_header = "X-Registry-Auth: " + anonymous_registry_auth() + "\r\n";
  const struct {
    std::string_view what;
    std::function<boost::asio::awaitable<void>(DockerClient)> call;
    ScriptedReply answer;
    std::string request;  // with HOST standing for the authority
  } cases[] = {
      {"remove a reference with a registry port and a path",
       [](DockerClient c) -> boost::asio::awaitable<void> {
         co_await c.remove_image("127.0.0.1:5000/team/app:v2");
       },
       reply(200, R"([{"Untagged":"127.0.0.1:5000/team/app:v2"}])"),
       "DELETE /v1.40/images/127.0.0.1%3A5000%2Fteam%2Fapp%3Av2 HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"remove by ID, forced",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.remove_image(image_id, true); },
       reply(200, "[]"),
       "DELETE /v1.40/images/sha256%3A0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef?force=1 "
       "HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"remove a name that is no path segment",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.remove_image("../containers/x?force=1#"); },
       reply(200, "[]"),
       "DELETE /v1.40/images/..%2Fcontainers%2Fx%3Fforce%3D1%23 HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"prune",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.prune_images(); },
       reply(200, R"({"ImagesDeleted":null,"SpaceReclaimed":0})"),
       "POST /v1.40/images/prune?filters=%7B%22dangling%22%3A%5B%22false%22%5D%7D HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
      {"disk usage",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.disk_usage(); },
       reply(200, R"({"LayersSize":0,"Images":[],"Containers":[],"Volumes":[],"BuildCache":[]})"),
       "GET /v1.40/system/df HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"version",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.version(); },
       reply(200, R"({"Version":"20.10.24+dfsg1","ApiVersion":"1.41"})"),
       "GET /v1.40/version HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"ping",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.ping(); },
       reply(200, "OK", {"Api-Version: 1.41"}),
       "GET /v1.40/_ping HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      // The Store page's text as it starts pulls exactly as before; typed references as the docker
      // command line sends them.
      {"pull of the reference nextcloud:latest",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await test::pull_all(c, pull_of("nextcloud:latest")); },
       chunked_reply(200, {"{\"status\":\"x\"}\n"}),
       "POST /v1.40/images/create?fromImage=nextcloud&fromSrc=&repo=&tag=latest&platform= HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n" +
           auth_header + "Content-Length: 0\r\n\r\n"},
      {"pull of a reference with a registry port, a path and a tag",
       [](DockerClient c) -> boost::asio::awaitable<void> {
         co_await test::pull_all(c, pull_of("127.0.0.1:5000/team/app:v2"));
       },
       chunked_reply(200, {"{\"status\":\"x\"}\n"}),
       "POST /v1.40/images/create?fromImage=127.0.0.1%3A5000%2Fteam%2Fapp&fromSrc=&repo=&tag=v2&platform= "
       "HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n" +
           auth_header + "Content-Length: 0\r\n\r\n"},
      {"pull of a reference by digest",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await test::pull_all(c, pull_of("app@" + image_id)); },
       chunked_reply(200, {"{\"status\":\"x\"}\n"}),
       "POST /v1.40/images/create?fromImage=app&fromSrc=&repo=&tag=sha256%3A" + image_id.substr(7) +
           "&platform= HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n" + auth_header +
           "Content-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    JobRuntime runtime;
    ScriptedServer server({c.answer});
    const DockerClient client = DockerClient::for_address(server.address());
    runtime.run(c.call(client));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U) << c.what;
    std::string expected = c.request;
    expected.replace(expected.find("HOST"), 4, server.authority());
    EXPECT_EQ(requests[0], expected) << c.what;
  }
}

TEST(ImageOperations, ARemovalTellsWhatWentAndARefusalItsWordsAndWhetherForceWouldDo) {
  JobRuntime runtime;
  const std::string must_force =
      R"(conflict: unable to remove repository reference "app:v1" (must force) - container 3f1c9a4e5b6d is using )"
      "its referenced image 0123456789ab";
  const std::string cannot =
      "conflict: unable to delete 0123456789ab (cannot be forced) - image is being used by running container "
      "3f1c9a4e5b6d";
  // The daemon's error body: its words in `message`.
  const auto refusal = [](std::string words) {
    for (std::size_t at = words.find('"'); at != std::string::npos; at = words.find('"', at + 2)) {
      words.insert(at, "\\");
    }
    return R"({"message":")" + words + R"("})";
  };
  ScriptedServer server({reply(200, R"([{"Untagged":"app:v1"},{"Deleted":")" + image_id + R"("}])"),
                         reply(409, refusal(must_force)), reply(409, refusal(cannot)),
                         reply(404, R"({"message":"No such image: gone:1"})")});
  const DockerClient client = DockerClient::for_address(server.address());

  const ImageRemoval removed = runtime.run(client.remove_image("app:v1"));
  ASSERT_TRUE(std::holds_alternative<std::vector<ImageDeleteResponseItem>>(removed));
  const auto& items = std::get<std::vector<ImageDeleteResponseItem>>(removed);
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].Untagged, "app:v1");
  EXPECT_EQ(items[1].Deleted, image_id);

  const ImageRemoval used = runtime.run(client.remove_image("app:v1"));
  ASSERT_TRUE(std::holds_alternative<ImageConflict>(used));
  EXPECT_EQ(std::get<ImageConflict>(used).message, must_force);
  EXPECT_TRUE(std::get<ImageConflict>(used).can_force);

  const ImageRemoval running = runtime.run(client.remove_image(image_id, true));
  ASSERT_TRUE(std::holds_alternative<ImageConflict>(running));
  EXPECT_EQ(std::get<ImageConflict>(running).message, cannot);
  EXPECT_FALSE(std::get<ImageConflict>(running).can_force);

  // Any other refusal is a failure, as for every request.
  const DockerError gone = failure_of(runtime, client.remove_image("gone:1"));
  EXPECT_EQ(gone.status(), 404U);
  EXPECT_EQ(std::string(gone.what()), "Docker responded with status code 404: No such image: gone:1");
  // The refusals' bodies were read to their ends: one connection served all four.
  EXPECT_EQ(server.connections(), 1U);
}

TEST(ImageOperations, PingTellsARunningEngineFromOneStartingAndOneUnreachable) {
  JobRuntime runtime;
  ScriptedServer server({reply(200, "OK", {"Api-Version: 1.41"}),
                         reply(503, R"({"message":"the engine is starting"})"), reply(200, "OK"),
                         reply(500, R"({"message":"broken"})")});
  const DockerClient client = DockerClient::for_address(server.address());

  const PingAnswer up = runtime.run(client.ping());
  ASSERT_TRUE(std::holds_alternative<EngineUp>(up));
  EXPECT_EQ(std::get<EngineUp>(up).api_version, "1.41");
  const PingAnswer starting = runtime.run(client.ping());
  ASSERT_TRUE(std::holds_alternative<EngineStarting>(starting));
  EXPECT_EQ(std::get<EngineStarting>(starting).message, "the engine is starting");
  const PingAnswer without_header = runtime.run(client.ping());
  ASSERT_TRUE(std::holds_alternative<EngineUp>(without_header));
  EXPECT_EQ(std::get<EngineUp>(without_header).api_version, "");
  EXPECT_EQ(failure_of(runtime, client.ping()).status(), 500U);
  EXPECT_EQ(server.connections(), 1U);

  // Nobody listens: the address as given, and the cause in the system's words.
  const std::string closed = test::closed_docker_host();
  const DockerClient nobody = DockerClient::for_address(closed);
  EXPECT_EQ(nobody.address(), closed);
  const DockerError refused = failure_of(runtime, nobody.ping());
  EXPECT_EQ(refused.kind(), DockerError::Kind::Transport);
  EXPECT_NE(refused.cause().find("refused"), std::string::npos) << refused.cause();
  EXPECT_EQ(refused.cause().find(nobody.authority()), std::string::npos) << refused.cause();
  EXPECT_EQ(DockerClient::for_address("tcp://localhost:2375").address(), "tcp://localhost:2375");
}

TEST(ImageOperations, EachHasItsOwnTimeLimit) {
  const struct {
    std::string_view what;
    std::function<boost::asio::awaitable<void>(DockerClient)> call;
    DockerClient::Settings settings;
  } cases[] = {
      {"remove", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.remove_image("a"); },
       DockerClient::Settings{.remove_timeout = 200ms}},
      {"prune", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.prune_images(); },
       DockerClient::Settings{.prune_timeout = 200ms}},
      {"disk usage", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.disk_usage(); },
       DockerClient::Settings{.disk_usage_timeout = 200ms}},
      {"version", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.version(); },
       DockerClient::Settings{.version_timeout = 200ms}},
      {"ping", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.ping(); },
       DockerClient::Settings{.ping_timeout = 200ms}},
  };
  for (const auto& c : cases) {
    JobRuntime runtime;
    ScriptedReply silent;
    silent.silent = true;
    ScriptedServer server({silent});
    const DockerClient client = DockerClient::for_address(server.address(), c.settings);
    const auto started = std::chrono::steady_clock::now();
    const DockerError error = failure_of(runtime, c.call(client));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.what;
    EXPECT_EQ(error.kind(), DockerError::Kind::Timeout) << c.what;
    EXPECT_EQ(std::string(error.what()),
              "no answer from the Docker daemon at " + server.authority() + " within 200 ms")
        << c.what;
    EXPECT_EQ(error.cause(), "no answer within 200 ms") << c.what;
  }
  // The ping's and the version's bodies have the same limit: a daemon that stalls them is gone too.
  for (const bool ping : {true, false}) {
    JobRuntime runtime;
    ScriptedReply stalled = chunked_reply(200, {ping ? "O" : "{", ping ? "K" : "}"}, 400ms);
    ScriptedServer server({stalled});
    const DockerClient client = DockerClient::for_address(
        server.address(), DockerClient::Settings{.version_timeout = 200ms, .ping_timeout = 200ms});
    const DockerError error =
        ping ? failure_of(runtime, client.ping()) : failure_of(runtime, client.version());
    EXPECT_EQ(error.kind(), DockerError::Kind::Timeout);
    EXPECT_EQ(error.cause(), "the answer did not end within 200 ms");
  }
}

TEST(ImageOperations, EachAnswerHasItsOwnSizeBound) {
  const std::string big(2048, ' ');
  const struct {
    std::string_view what;
    std::function<boost::asio::awaitable<void>(DockerClient)> call;
    std::string body;
    DockerClient::Settings settings;
  } cases[] = {
      {"remove", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.remove_image("a"); }, "[]" + big,
       DockerClient::Settings{.removal_limit = 1024}},
      {"prune", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.prune_images(); },
       R"({"ImagesDeleted":null,"SpaceReclaimed":0})" + big, DockerClient::Settings{.prune_limit = 1024}},
      {"disk usage", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.disk_usage(); },
       R"({"LayersSize":0,"Images":[],"Containers":[]})" + big, DockerClient::Settings{.disk_usage_limit = 1024}},
      {"version", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.version(); },
       R"({"Version":"1","ApiVersion":"1.41"})" + big, DockerClient::Settings{.version_limit = 1024}},
      {"ping", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.ping(); }, "OK" + big,
       DockerClient::Settings{.ping_limit = 1024}},
  };
  for (const auto& c : cases) {
    JobRuntime runtime;
    // Once with its length announced, once chunked: refused at once, or once past the bound.
    ScriptedServer server({reply(200, c.body), chunked_reply(200, {c.body.substr(0, 1000), c.body.substr(1000)})});
    const DockerClient client = DockerClient::for_address(server.address(), c.settings);
    for (int i = 0; i < 2; ++i) {
      const DockerError error = failure_of(runtime, c.call(client));
      EXPECT_EQ(error.kind(), DockerError::Kind::TooLarge) << c.what;
      EXPECT_EQ(std::string(error.what()),
                "the answer of the Docker daemon at " + server.authority() + " is larger than the limit of 1 KiB")
          << c.what;
    }
  }
}

TEST(ImageOperations, AListIsDecodedAsItArrivesAndABadOneFailsWithoutWaitingForItsEnd) {
  JobRuntime runtime;
  const std::string image =
      R"({"Id":"sha256:1","ParentId":"","RepoTags":["a:1"],"RepoDigests":[],"Created":1,"Size":2,"SharedSize":-1,)"
      R"("VirtualSize":2,"Labels":null,"Containers":-1})";
  // The rest of the bad list would come only when the test lets it: it never does.
  ScriptedReply bad = chunked_reply(200, {"[" + image + R"(,{"Id":1},)", std::string(100'000, ' ') + "{}]"});
  bad.gate_before = 2;
  ScriptedServer server({bad, chunked_reply(200, {"[" + image.substr(0, 50), image.substr(50) + "]"}, 20ms)});
  const DockerClient client = DockerClient::for_address(server.address());
  auto failed = runtime.start(client.list_images());
  ASSERT_EQ(failed.wait_for(10s), std::future_status::ready);
  try {
    failed.get();
    ADD_FAILURE() << "a list with a bad element was decoded";
  } catch (const DockerError& e) {
    EXPECT_EQ(e.kind(), DockerError::Kind::Decode);
    EXPECT_EQ(std::string(e.what()), "invalid answer to GET /images/json: element 1: member Id: expected a string");
  }
  // A body left unread leaves its connection behind: the next list goes on a new one.
  const ImageSummaries images = runtime.run(client.list_images());
  ASSERT_EQ(images.size(), 1U);
  EXPECT_EQ(images.front().Id, "sha256:1");
  EXPECT_EQ(server.connections(), 2U);
  server.open_gate();
}

}  // namespace
}  // namespace zarured::wire
