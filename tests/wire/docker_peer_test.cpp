// Against the test daemon named by DOCKER_HOST, which holds "zarured-sample:latest".

#include <algorithm>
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

}  // namespace
}  // namespace zarured::wire
