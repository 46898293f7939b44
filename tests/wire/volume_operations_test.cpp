// The volumes' and the build cache's operations against a scripted server: what goes on the wire,
// how the answers read, and each one's own limits.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/docker_runtime.hpp"
#include "support/scripted_server.hpp"
#include "wire/docker_client.hpp"

namespace zarured::wire {
namespace {

using namespace std::chrono_literals;
using test::chunked_reply;
using test::failure_of;
using test::JobRuntime;
using test::reply;
using test::ScriptedReply;
using test::ScriptedServer;

using Call = std::function<boost::asio::awaitable<void>(DockerClient)>;

// A Call's awaitable yields void, so each lambda awaits the client's own result and drops it; that
// lets calls with different answer types share one table. The client comes in by value, so the
// coroutine frame holds its own copy for as long as it is suspended. Nothing is sent until a
// runtime runs the awaitable.
const Call list_volumes = [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.list_volumes(); };
const Call remove_volume = [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.remove_volume("data"); };
// The flag picks the request: false posts to /v1.40/volumes/prune without a filter, true asks
// under v1.42 with one. The same holds for volume_sizes below, where false fetches the whole disk
// usage answer.
const Call prune_volumes = [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.prune_volumes(false); };
const Call volume_sizes = [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.volume_sizes(false); };
const Call prune_build_cache = [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.prune_build_cache(); };

// Minimal answers that decode without error, so a test that uses them can fail only on what it is
// about. The size test pads these same bodies past the limit.
const std::string no_volumes = R"({"Volumes":[],"Warnings":null})";
const std::string volumes_pruned = R"({"VolumesDeleted":null,"SpaceReclaimed":0})";
const std::string caches_pruned = R"({"CachesDeleted":null,"SpaceReclaimed":0})";

TEST(VolumeOperations, EachSendsExactlyItsRequest) {
  // The odd name shows the escaping: in "../prune?x=1#" the slash becomes %2F, the question mark
  // %3F, the equals sign %3D and the hash %23, while the dots stay, so the name remains one
  // segment below /volumes/. The filter of the 1.42 prune is {"all":["true"]} percent-encoded. The
  // POSTs announce Content-Length: 0; the GETs and DELETEs carry no length.
  const struct {
    std::string_view what;
    Call call;
    ScriptedReply answer;
    std::string request;  // with HOST standing for the authority
  } cases[] = {
      {"list", list_volumes, reply(200, no_volumes),
       "GET /v1.40/volumes HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"remove", remove_volume, reply(204),
       "DELETE /v1.40/volumes/data HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"remove a name that is no path segment",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.remove_volume("../prune?x=1#"); }, reply(204),
       "DELETE /v1.40/volumes/..%2Fprune%3Fx%3D1%23 HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"prune", prune_volumes, reply(200, volumes_pruned),
       "POST /v1.40/volumes/prune HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
      {"prune all, named ones too (API 1.42)",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.prune_volumes(true); },
       reply(200, volumes_pruned),
       "POST /v1.42/volumes/prune?filters=%7B%22all%22%3A%5B%22true%22%5D%7D HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
      {"sizes from the whole disk usage answer", volume_sizes, reply(200, R"({"Volumes":null})"),
       "GET /v1.40/system/df HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"sizes of volumes alone (API 1.42)",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.volume_sizes(true); },
       reply(200, R"({"Volumes":[]})"),
       "GET /v1.42/system/df?type=volume HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"prune the build cache", prune_build_cache, reply(200, caches_pruned),
       "POST /v1.40/build/prune HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
  };
  // Each case gets a server of its own with a single answer, so the one recorded request belongs
  // to that case alone.
  for (const auto& c : cases) {
    JobRuntime runtime;
    ScriptedServer server({c.answer});
    const DockerClient client = DockerClient::for_address(server.address());
    runtime.run(c.call(client));
    const auto requests = server.requests();
    // An ASSERT, because requests[0] is read below; a wrong count ends the whole test, later cases
    // included.
    ASSERT_EQ(requests.size(), 1U) << c.what;
    std::string expected = c.request;
    // The authority is known only once the server exists, so it is filled in here. The search is
    // case-sensitive and passes over the header name "Host"; a row without HOST would make replace
    // throw std::out_of_range.
    expected.replace(expected.find("HOST"), 4, server.authority());
    // Compares the whole request, so an added header, another order or a changed version prefix
    // fails too.
    EXPECT_EQ(requests[0], expected) << c.what;
  }
}

// The list, the sizes and the prunes as the daemon answers them, null lists included; a volume the
// daemon cannot read fails the whole list.
TEST(VolumeOperations, AnswersReadAsTheDaemonSendsThemWithNullListsEmpty) {
  JobRuntime runtime;
  // The eight answers are used up in order by the eight calls below: list, list, sizes, prune
  // twice, build cache prune twice, list. Adding or moving a call means moving its answer as well.
  // The chunked one is cut inside the word null, so it decodes only if the chunks are joined
  // first.
  ScriptedServer server({
      reply(200, R"({"Volumes":[{"CreatedAt":"2027-01-04T09:53:38Z","Driver":"local","Labels":null,)"
                 R"("Mountpoint":"/m/data","Name":"data","Options":null,"Scope":"local"}],"Warnings":["slow driver"]})"),
      chunked_reply(200, {R"({"Volumes":nu)", R"(ll,"Warnings":null})"}),
      reply(200, R"({"Volumes":[{"Name":"data","UsageData":{"Size":5000,"RefCount":1}},)"
                 R"({"Name":"gone","UsageData":{"Size":-1,"RefCount":-1}}],"BuildCache":null,"BuilderSize":0})"),
      reply(200, R"({"VolumesDeleted":["e3027d79","named"],"SpaceReclaimed":5000})"),
      reply(200, volumes_pruned),
      reply(200, R"({"CachesDeleted":["wcv1x7"],"SpaceReclaimed":61})"),
      reply(200, caches_pruned),
      reply(200, R"({"Volumes":[{"Driver":"local"}]})"),
  });
  const DockerClient client = DockerClient::for_address(server.address());

  const std::vector<Volume> volumes = runtime.run(client.list_volumes());
  ASSERT_EQ(volumes.size(), 1U);
  EXPECT_EQ(volumes[0].Name, "data");
  EXPECT_EQ(volumes[0].Mountpoint, "/m/data");
  EXPECT_EQ(volumes[0].CreatedAt, "2027-01-04T09:53:38Z");
  EXPECT_TRUE(volumes[0].Labels.empty());
  EXPECT_TRUE(runtime.run(client.list_volumes()).empty());

  // A size of -1 must come through unchanged, neither turned into 0 nor left out with its volume.
  const VolumeSizes sizes = runtime.run(client.volume_sizes(false));
  ASSERT_EQ(sizes.volumes.size(), 2U);
  EXPECT_EQ(sizes.volumes[0].Size, 5000);
  EXPECT_EQ(sizes.volumes[0].RefCount, 1);
  EXPECT_EQ(sizes.volumes[1].Name, "gone");
  EXPECT_EQ(sizes.volumes[1].Size, -1);

  const VolumePruneResponse pruned = runtime.run(client.prune_volumes(false));
  EXPECT_EQ(pruned.VolumesDeleted, (std::vector<std::string>{"e3027d79", "named"}));
  EXPECT_EQ(pruned.SpaceReclaimed, 5000);
  EXPECT_TRUE(runtime.run(client.prune_volumes(false)).VolumesDeleted.empty());
  const BuildCachePruneResponse cache = runtime.run(client.prune_build_cache());
  EXPECT_EQ(cache.CachesDeleted, std::vector<std::string>{"wcv1x7"});
  EXPECT_EQ(cache.SpaceReclaimed, 61);
  EXPECT_TRUE(runtime.run(client.prune_build_cache()).CachesDeleted.empty());

  const DockerError nameless = failure_of(runtime, client.list_volumes());
  EXPECT_EQ(nameless.kind(), DockerError::Kind::Decode);
  // The message gives the path without its version prefix and then the place in the JSON, counting
  // elements from 0.
  EXPECT_EQ(std::string(nameless.what()),
            "invalid answer to GET /volumes: member Volumes: element 0: missing member Name");
  // All eight requests went over one connection, so every answer before the last, the chunked one
  // included, left it fit for reuse.
  EXPECT_EQ(server.connections(), 1U);
}

// A volume in use answers 409 with the daemon's words, an answer; every other refusal fails, and
// so does a status that is a success elsewhere but says nothing of a removal.
TEST(VolumeOperations, ARemovalIsRemovedOrTheDaemonsWordsOnAConflictOrAFailure) {
  JobRuntime runtime;
  // Put unescaped into the JSON below, so it must stay free of quotes and backslashes.
  const std::string in_use =
      "remove data: volume is in use - [71d5be6e63a9b13c83cb36ed4c175bba737b932ee0614edc851c5e81ba1534bf]";
  ScriptedServer server({reply(204), reply(409, R"({"message":")" + in_use + R"("})"),
                         reply(404, R"({"message":"get gone: no such volume"})"), reply(304), reply(200, "{}")});
  const DockerClient client = DockerClient::for_address(server.address());

  EXPECT_TRUE(std::holds_alternative<VolumeRemoved>(runtime.run(client.remove_volume("data"))));
  // The 409 comes back as a value of the variant, not as an exception; the ASSERT below guards
  // std::get, which would throw on the other alternative.
  const VolumeRemoval used = runtime.run(client.remove_volume("data"));
  ASSERT_TRUE(std::holds_alternative<VolumeConflict>(used));
  EXPECT_EQ(std::get<VolumeConflict>(used).message, in_use);

  const DockerError gone = failure_of(runtime, client.remove_volume("gone"));
  EXPECT_EQ(gone.kind(), DockerError::Kind::Status);
  EXPECT_EQ(gone.status(), 404U);
  EXPECT_EQ(std::string(gone.what()), "Docker responded with status code 404: get gone: no such volume");
  EXPECT_EQ(failure_of(runtime, client.remove_volume("data")).status(), 304U);
  // A 2xx with a body removed it too; the body is read to its end.
  EXPECT_TRUE(std::holds_alternative<VolumeRemoved>(runtime.run(client.remove_volume("data"))));
  // Five removals on one connection: neither the conflict nor the 404 and 304 failures cost the
  // client its connection.
  EXPECT_EQ(server.connections(), 1U);
}

TEST(VolumeOperations, EachHasItsOwnTimeLimit) {
  // Each row shortens one limit and leaves the others at their defaults, so a call governed by a
  // different setting would not report 200 ms. The two prunes share prune_timeout.
  const struct {
    std::string_view what;
    Call call;
    DockerClient::Settings settings;
  } cases[] = {
      // The list has the client's head limit, as the other lists.
      {"list", list_volumes, DockerClient::Settings{.head_timeout = 200ms}},
      {"remove", remove_volume, DockerClient::Settings{.volume_remove_timeout = 200ms}},
      {"prune", prune_volumes, DockerClient::Settings{.prune_timeout = 200ms}},
      {"sizes", volume_sizes, DockerClient::Settings{.disk_usage_timeout = 200ms}},
      {"prune the build cache", prune_build_cache, DockerClient::Settings{.prune_timeout = 200ms}},
  };
  for (const auto& c : cases) {
    JobRuntime runtime;
    ScriptedReply silent;
    silent.silent = true;
    ScriptedServer server({silent});
    const DockerClient client = DockerClient::for_address(server.address(), c.settings);
    const auto started = std::chrono::steady_clock::now();
    const DockerError error = failure_of(runtime, c.call(client));
    // A loose bound that leaves room for a slow machine; the exact text below is what shows that
    // the 200 ms limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.what;
    EXPECT_EQ(error.kind(), DockerError::Kind::Timeout) << c.what;
    EXPECT_EQ(error.cause(), "no answer within 200 ms") << c.what;
  }
}

TEST(VolumeOperations, EachAnswerHasItsOwnSizeBound) {
  // JSON allows trailing spaces, so the padded bodies remain valid and size is the only ground for
  // refusal.
  const std::string big(2048, ' ');
  const struct {
    std::string_view what;
    Call call;
    std::string body;
    DockerClient::Settings settings;
  } cases[] = {
      {"list", list_volumes, no_volumes + big, DockerClient::Settings{.answer_limit = 1024}},
      {"remove", remove_volume, "{}" + big, DockerClient::Settings{.action_answer_limit = 1024}},
      {"prune", prune_volumes, volumes_pruned + big, DockerClient::Settings{.prune_limit = 1024}},
      {"sizes", volume_sizes, R"({"Volumes":[]})" + big, DockerClient::Settings{.disk_usage_limit = 1024}},
      {"prune the build cache", prune_build_cache, caches_pruned + big, DockerClient::Settings{.prune_limit = 1024}},
  };
  // For the list, 30 bytes of JSON and 2048 spaces make 2078. Chunked, the first 1000 stay under
  // the limit of 1024 and the remaining 1078 cross it.
  for (const auto& c : cases) {
    JobRuntime runtime;
    // Once with its length announced, once chunked: refused at once, or once past the bound.
    ScriptedServer server({reply(200, c.body), chunked_reply(200, {c.body.substr(0, 1000), c.body.substr(1000)})});
    const DockerClient client = DockerClient::for_address(server.address(), c.settings);
    // One round for each scripted answer, both with the same client, so a refusal must not keep
    // the next call from working. The connection count is not checked here.
    for (int i = 0; i < 2; ++i) {
      const DockerError error = failure_of(runtime, c.call(client));
      EXPECT_EQ(error.kind(), DockerError::Kind::TooLarge) << c.what;
      EXPECT_EQ(std::string(error.what()),
                "the answer of the Docker daemon at " + server.authority() + " is larger than the limit of 1 KiB")
          << c.what;
    }
  }
}

}  // namespace
}  // namespace zarured::wire
