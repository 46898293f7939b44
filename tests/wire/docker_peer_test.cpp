// Against the test daemon named by DOCKER_HOST, which holds "zarured-sample:latest" and
// "zarured-web:latest" (port 80 exposed), and its registry mirror on
// 127.0.0.1:ZARURED_TEST_REGISTRY_PORT.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include "wire/docker_client.hpp"
#include "wire/image_reference.hpp"
#include "support/docker_cli.hpp"
#include "support/docker_runtime.hpp"

namespace zarured::wire {
namespace {

using test::JobRuntime;

std::string fresh_name() { return boost::uuids::to_string(boost::uuids::random_generator()()); }

// The docker command line against the test daemon, `input` on its standard input: what it wrote
// to standard output without its last line end, or nothing when it failed (a test failure unless
// `may_fail`).
std::optional<std::string> docker(const std::string& arguments, const std::string& input = {},
                                  bool may_fail = false) {
  std::optional<std::string> out = test::docker(arguments, input);
  if (!out) {
    if (!may_fail) {
      ADD_FAILURE() << "docker " << arguments << " failed";
    }
    return std::nullopt;
  }
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) {
    out->pop_back();
  }
  return out;
}

// An image of its own, built from the sample (a label makes its ID unique), tagged `tag` unless
// that is empty: its ID.
std::string fresh_image(const std::string& tag) {
  const std::string dockerfile = "FROM zarured-sample:latest\\nLABEL zarured.test=" + fresh_name() + "\\n";
  const auto id = docker("build -q " + (tag.empty() ? std::string() : "-t " + tag + " ") + "-", dockerfile);
  EXPECT_TRUE(id && id->starts_with("sha256:")) << id.value_or("no ID");
  return id.value_or("");
}

bool listed(const ImageSummaries& images, const std::string& id) {
  return std::any_of(images.begin(), images.end(), [&](const ImageSummary& image) { return image.Id == id; });
}

// Whether an item untagged `untagged` and deleted `deleted` (either left out: any) is among `items`.
bool has(const std::vector<ImageDeleteResponseItem>& items, const std::optional<std::string>& untagged,
         const std::optional<std::string>& deleted) {
  return std::any_of(items.begin(), items.end(), [&](const ImageDeleteResponseItem& item) {
    return (!untagged || item.Untagged == untagged) && (!deleted || item.Deleted == deleted);
  });
}

// What the daemon answered a removal that went through.
std::vector<ImageDeleteResponseItem> removed(const ImageRemoval& removal) {
  if (const auto* conflict = std::get_if<ImageConflict>(&removal)) {
    ADD_FAILURE() << "refused: " << conflict->message;
    return {};
  }
  return std::get<std::vector<ImageDeleteResponseItem>>(removal);
}

ImageConflict refused(const ImageRemoval& removal) {
  if (!std::holds_alternative<ImageConflict>(removal)) {
    ADD_FAILURE() << "the removal went through";
    return {};
  }
  return std::get<ImageConflict>(removal);
}

TEST(DockerPeer, ListsImagesWithTheSampleAndItsTag) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const auto images = runtime.run(client.list_images());
  const bool found = std::any_of(images.begin(), images.end(), [](const ImageSummary& image) {
    return std::ranges::count(image.RepoTags, "zarured-sample:latest") > 0;
  });
  EXPECT_TRUE(found);
}

TEST(DockerPeer, CreatesAndStartsAContainerThatThenShowsAsRunning) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const std::string name = fresh_name();
  const auto created = runtime.run(client.create_container(name, "zarured-sample:latest"));
  EXPECT_FALSE(created.Id.empty());
  runtime.run(client.start_container(name));

  const auto containers = runtime.run(client.list_containers());
  const auto it = std::find_if(containers.begin(), containers.end(), [&](const ContainerSummary& c) {
    return c.Names && std::find(c.Names->begin(), c.Names->end(), "/" + name) != c.Names->end();
  });
  ASSERT_NE(it, containers.end());
  EXPECT_EQ(it->Image, "zarured-sample:latest");
  EXPECT_EQ(it->State, "running");
  EXPECT_EQ(it->Id, created.Id);
}

TEST(DockerPeer, StartingAnUnknownContainerFailsWithTheDaemonsMessage) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const std::string name = fresh_name();
  try {
    runtime.run(client.start_container(name));
    ADD_FAILURE() << "the start of an unknown container succeeded";
  } catch (const DockerError& e) {
    EXPECT_EQ(e.kind(), DockerError::Kind::Status);
    EXPECT_EQ(e.status(), 404U);
    EXPECT_EQ(std::string(e.what()), "Docker responded with status code 404: No such container: " + name);
  }
}

TEST(DockerPeer, CreatingFromAnUnknownImageFailsWithAStatus) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  try {
    runtime.run(client.create_container(fresh_name(), "zarured-no-such-image:latest"));
    ADD_FAILURE() << "the create from an unknown image succeeded";
  } catch (const DockerError& e) {
    EXPECT_EQ(e.kind(), DockerError::Kind::Status);
    EXPECT_EQ(e.status(), 404U);
  }
}

// An image's exposed ports by every form of its name the daemon takes: a name with a registry,
// a path and a tag goes as one path segment.
TEST(DockerPeer, InspectsAnImagesExposedPortsByAnyFormOfItsName) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const auto web = runtime.run(client.inspect_image("zarured-web:latest"));
  EXPECT_EQ(web.ExposedPorts, std::vector<std::string>{"80/tcp"});
  const std::string long_name = "127.0.0.1:5999/team/web:v" + fresh_name().substr(0, 8);
  ASSERT_EQ(std::system(("/usr/bin/docker -H " + std::string(std::getenv("DOCKER_HOST")) + " tag zarured-web:latest " +
                         long_name)
                            .c_str()),
            0);
  EXPECT_EQ(runtime.run(client.inspect_image(long_name)).Id, web.Id);
  EXPECT_EQ(runtime.run(client.inspect_image(web.Id)).ExposedPorts, std::vector<std::string>{"80/tcp"});
  EXPECT_TRUE(runtime.run(client.inspect_image("zarured-sample:latest")).ExposedPorts.empty());
  EXPECT_EQ(std::system(("/usr/bin/docker -H " + std::string(std::getenv("DOCKER_HOST")) + " rmi " + long_name +
                         " >/dev/null")
                            .c_str()),
            0);
}

// The daemon refuses to remove a running container without force, in its own words; with
// force it kills and removes it. Stop and restart of what is stopped already succeed.
TEST(DockerPeer, RemovingARunningContainerTakesForce) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const std::string name = fresh_name();
  (void)runtime.run(client.create_container(name, "zarured-sample:latest"));
  runtime.run(client.start_container(name));
  try {
    runtime.run(client.remove_container(name, false));
    ADD_FAILURE() << "a running container was removed without force";
  } catch (const DockerError& e) {
    EXPECT_EQ(e.status(), 409U);
    EXPECT_NE(std::string(e.what()).find("Docker responded with status code 409: "), std::string::npos) << e.what();
  }
  runtime.run(client.stop_container(name));
  runtime.run(client.stop_container(name));  // 304: stopped already
  runtime.run(client.restart_container(name));
  runtime.run(client.remove_container(name, true));
  const auto containers = runtime.run(client.list_containers());
  EXPECT_TRUE(std::none_of(containers.begin(), containers.end(), [&](const ContainerSummary& c) {
    return c.Names && std::find(c.Names->begin(), c.Names->end(), "/" + name) != c.Names->end();
  }));
}

// The daemon samples a running container about once a second; each sample is read as it comes.
TEST(DockerPeer, StreamsARunningContainersStatsSampleBySample) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const std::string name = fresh_name();
  (void)runtime.run(client.create_container(name, "zarured-sample:latest"));
  runtime.run(client.start_container(name));
  // The stream and its reads on one strand, as in a job.
  const auto strand = boost::asio::make_strand(runtime.executor());
  {
    StatsStream stats = runtime.run_on(strand, client.container_stats(name));
    const auto first = runtime.run_on(strand, stats.next());
    const auto second = runtime.run_on(strand, stats.next());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(first->read && second->read);
    EXPECT_NE(*first->read, *second->read);
    ASSERT_TRUE(second->cpu_stats && second->cpu_stats->cpu_usage);
    EXPECT_TRUE(second->cpu_stats->cpu_usage->total_usage.has_value());
    runtime.run_on(strand, [](StatsStream& s) -> boost::asio::awaitable<void> {
      s.close();
      co_return;
    }(stats));
    EXPECT_FALSE(runtime.run_on(strand, stats.next()).has_value());
  }
  runtime.run(client.remove_container(name, true));
}

TEST(DockerPeer, RemovesATaggedImageByItsTagAndAnUntaggedOneByItsId) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const std::string tag = "zarured-test/remove-" + fresh_name() + ":v1";
  const std::string tagged = fresh_image(tag);
  const std::string untagged = fresh_image("");
  const ImageSummaries before = runtime.run(client.list_images());
  ASSERT_TRUE(listed(before, tagged));
  ASSERT_TRUE(listed(before, untagged));

  const auto by_tag = removed(runtime.run(client.remove_image(tag)));
  EXPECT_TRUE(has(by_tag, tag, std::nullopt));
  EXPECT_TRUE(has(by_tag, std::nullopt, tagged));
  const auto by_id = removed(runtime.run(client.remove_image(untagged)));
  EXPECT_TRUE(has(by_id, std::nullopt, untagged));

  const ImageSummaries after = runtime.run(client.list_images());
  EXPECT_FALSE(listed(after, tagged));
  EXPECT_FALSE(listed(after, untagged));
}

TEST(DockerPeer, AnImageAStoppedContainerUsesCanBeForcedOneARunningContainerUsesCannot) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();

  // Stopped: a container created and never started.
  const std::string stopped_tag = "zarured-test/stopped-" + fresh_name() + ":v1";
  const std::string stopped_image = fresh_image(stopped_tag);
  const std::string stopped = "zarured-test-" + fresh_name();
  ASSERT_TRUE(docker("create --name " + stopped + " " + stopped_tag));
  for (const std::string& name : {stopped_tag, stopped_image}) {
    const ImageConflict conflict = refused(runtime.run(client.remove_image(name)));
    EXPECT_TRUE(conflict.can_force) << conflict.message;
    EXPECT_TRUE(conflict.message.starts_with("conflict: unable to")) << conflict.message;
  }
  const auto forced = removed(runtime.run(client.remove_image(stopped_image, true)));
  EXPECT_TRUE(has(forced, stopped_tag, std::nullopt));
  EXPECT_TRUE(has(forced, std::nullopt, stopped_image));
  EXPECT_FALSE(listed(runtime.run(client.list_images()), stopped_image));

  // Running: by its ID never, not even with force=1.
  const std::string running_tag = "zarured-test/running-" + fresh_name() + ":v1";
  const std::string running_image = fresh_image(running_tag);
  const std::string running = "zarured-test-" + fresh_name();
  ASSERT_TRUE(docker("run -d --name " + running + " " + running_tag));
  for (const bool force : {false, true}) {
    const ImageConflict conflict = refused(runtime.run(client.remove_image(running_image, force)));
    EXPECT_FALSE(conflict.can_force) << conflict.message;
    EXPECT_NE(conflict.message.find("(cannot be forced) - image is being used by running container"),
              std::string::npos)
        << conflict.message;
  }
  // By its tag the daemon's words are those of a stopped container's: whoever offers force=1 must
  // know itself whether the container runs (forced, the tag alone would go).
  EXPECT_TRUE(refused(runtime.run(client.remove_image(running_tag))).can_force);
  EXPECT_TRUE(listed(runtime.run(client.list_images()), running_image));

  EXPECT_TRUE(docker("rm -f " + stopped + " " + running));
  EXPECT_TRUE(has(removed(runtime.run(client.remove_image(running_image, true))), std::nullopt, running_image));
}

TEST(DockerPeer, DiskUsageCountsWhatTheListsShowAndTheContainersWritableLayers) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  // A container that has written a megabyte into its writable layer.
  const std::string writer = "zarured-test-" + fresh_name();
  ASSERT_TRUE(docker("run --name " + writer + " zarured-sample:latest sh -c 'head -c 1000000 /dev/zero > /written'"));
  const DiskUsage usage = runtime.run(client.disk_usage());
  EXPECT_EQ(usage.images, runtime.run(client.list_images()).size());
  EXPECT_EQ(usage.containers, runtime.run(client.list_containers()).size());
  EXPECT_GT(usage.LayersSize, 0);
  EXPECT_GE(usage.containers_size_rw, 1'000'000);
  EXPECT_TRUE(docker("rm " + writer));
}

TEST(DockerPeer, VersionAndPingNameTheEngine) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const SystemVersion version = runtime.run(client.version());
  // As the docker CLI reads them from the same daemon, whichever engine DOCKER_HOST names.
  const std::optional<std::string> cli = test::docker("version --format '{{.Server.Version}} {{.Server.APIVersion}}'");
  ASSERT_TRUE(cli.has_value());
  EXPECT_EQ(version.Version + " " + version.ApiVersion + "\n", *cli);
  const PingAnswer ping = runtime.run(client.ping());
  ASSERT_TRUE(std::holds_alternative<EngineUp>(ping));
  EXPECT_EQ(std::get<EngineUp>(ping).api_version, version.ApiVersion);
}

TEST(DockerPeer, PullsTypedReferencesWithARegistryPortAPathATagAndADigest) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  // The sample pushed to the registry under a path of several parts.
  const std::string repository = "127.0.0.1:" ZARURED_TEST_REGISTRY_PORT "/zarured-test/team/app";
  const std::string by_tag = repository + ":v2";
  ASSERT_TRUE(docker("tag zarured-sample:latest " + by_tag));
  ASSERT_TRUE(docker("push " + by_tag));
  const auto by_digest = docker("image inspect --format '{{index .RepoDigests 0}}' " + by_tag);
  ASSERT_TRUE(by_digest && by_digest->starts_with(repository + "@sha256:")) << by_digest.value_or("no digest");
  // The daemon holds neither reference (the image stays, as the sample).
  const auto forget = [&] {
    for (const std::string& reference : {by_tag, *by_digest}) {
      if (docker("image inspect " + reference, {}, true)) {
        docker("rmi " + reference);
      }
    }
    return !docker("image inspect " + by_tag, {}, true) && !docker("image inspect " + *by_digest, {}, true);
  };

  for (const std::string& typed : {by_tag, *by_digest}) {
    SCOPED_TRACE(typed);
    ASSERT_TRUE(forget());
    const auto read = read_image_reference(typed);
    ASSERT_TRUE(std::holds_alternative<ImageReference>(read));
    const ImageReference& reference = std::get<ImageReference>(read);
    EXPECT_EQ(reference.fromImage, repository);
    const auto items = runtime.run(test::pull_all(
        client, CreateImageOptions{.fromImage = reference.fromImage, .fromSrc = "", .repo = "", .tag = reference.tag,
                                   .platform = ""}));
    for (const PullItem& item : items) {
      EXPECT_FALSE(std::holds_alternative<PullFailure>(item)) << std::get<PullFailure>(item).message;
    }
    const ImageSummaries images = runtime.run(client.list_images());
    EXPECT_TRUE(std::any_of(images.begin(), images.end(), [&](const ImageSummary& image) {
      return std::ranges::count(image.RepoTags, typed) > 0 || std::ranges::count(image.RepoDigests, typed) > 0;
    }));
  }
  EXPECT_TRUE(forget());
}

}  // namespace
}  // namespace zarured::wire
