// Against the test daemon named by DOCKER_HOST, which holds "zarured-sample:latest" and
// "zarured-web:latest" (port 80 exposed).

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include "wire/docker_client.hpp"
#include "support/docker_runtime.hpp"

namespace zarured::wire {
namespace {

using test::JobRuntime;

std::string fresh_name() { return boost::uuids::to_string(boost::uuids::random_generator()()); }

TEST(DockerPeer, ListsImagesWithTheSampleAndItsTag) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const auto images = runtime.run(client.list_images());
  const bool found = std::any_of(images.begin(), images.end(), [](const ImageSummary& image) {
    return std::find(image.RepoTags.begin(), image.RepoTags.end(), "zarured-sample:latest") != image.RepoTags.end();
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

}  // namespace
}  // namespace zarured::wire
