// An image prune against the test daemon named by DOCKER_HOST, which holds
// "zarured-sample:latest". A prune removes whatever no container uses, anyone's, also an image
// another test has just built and not yet run: this test runs alone (RUN_SERIAL).

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include "wire/docker_client.hpp"
#include "support/docker_cli.hpp"
#include "support/docker_runtime.hpp"

namespace zarured::wire {
namespace {

using test::JobRuntime;

std::string fresh_name() { return boost::uuids::to_string(boost::uuids::random_generator()()); }

// The docker command line against the test daemon: what it wrote to standard output without its
// last line end, or nothing when it failed (a test failure).
std::optional<std::string> docker(const std::string& arguments, const std::string& input = {}) {
  std::optional<std::string> out = test::docker(arguments, input);
  if (!out) {
    ADD_FAILURE() << "docker " << arguments << " failed";
    return std::nullopt;
  }
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) {
    out->pop_back();
  }
  return out;
}

// An image of its own, built from the sample (a label makes its ID unique), tagged `tag`: its ID.
std::string fresh_image(const std::string& tag) {
  const std::string dockerfile = "FROM zarured-sample:latest\\nLABEL zarured.test=" + fresh_name() + "\\n";
  const auto id = docker("build -q -t " + tag + " -", dockerfile);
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

TEST(DockerPeer, APruneWithNothingToRemoveAnswersNullAndOneWithAnUnusedImageRemovesIt) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  // Every image in use by a container of this test's own, so that a prune has nothing to remove
  // (it removes only images that no container uses).
  std::vector<std::string> holders;
  for (const ImageSummary& image : runtime.run(client.list_images())) {
    holders.push_back("zarured-test-hold-" + fresh_name());
    ASSERT_TRUE(docker("create --name " + holders.back() + " " + std::string(image.Id) + " true"));
  }
  const ImagePruneResponse nothing = runtime.run(client.prune_images());
  EXPECT_TRUE(nothing.ImagesDeleted.empty());
  EXPECT_EQ(nothing.SpaceReclaimed, 0);

  const std::string unused = fresh_image("zarured-test/unused-" + fresh_name() + ":v1");
  const ImagePruneResponse pruned = runtime.run(client.prune_images());
  EXPECT_TRUE(has(pruned.ImagesDeleted, std::nullopt, unused));
  EXPECT_FALSE(listed(runtime.run(client.list_images()), unused));

  std::string names;
  for (const std::string& holder : holders) {
    names += " " + holder;
  }
  EXPECT_TRUE(holders.empty() || docker("rm" + names));
}

}  // namespace
}  // namespace zarured::wire
