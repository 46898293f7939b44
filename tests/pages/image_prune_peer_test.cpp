// The Installed page's "Remove unused" against the real daemon of the docker_peer fixture
// (DOCKER_HOST). It takes whatever image no container uses, anyone's, also one another test has
// just built and not yet run: this test runs alone (RUN_SERIAL).
#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include "installed_peer.hpp"
#include "support/app_fixture.hpp"
#include "support/docker_cli.hpp"
#include "support/job_runner.hpp"
#include "support/page_rows.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::docker;
using namespace installed_peer;

TEST(ImageRemovalPeer, RemoveUnusedSaysWhatWentAndNothingToRemoveIsZero) {
  // Every image held by a container of this test's own, so that nothing is unused.
  std::vector<std::string> held;
  const auto ids = docker("images -q --no-trunc");
  ASSERT_TRUE(ids);
  std::string names;
  for (std::size_t at = 0; at < ids->size();) {
    const std::size_t end = std::min(ids->find('\n', at), ids->size());
    const std::string id = ids->substr(at, end - at);
    at = end + 1;
    if (id.empty() || std::find(held.begin(), held.end(), id) != held.end()) {
      continue;
    }
    held.push_back(id);
    const std::string holder = "zarured-test-hold-" + fresh_name();
    ASSERT_TRUE(docker("create --name " + holder + " " + id + " true"));
    names += " " + holder;
  }
  AppFixture f;
  show_installed(f);
  click(f, "Remove unused");
  click(f, "Remove unused");
  EXPECT_EQ(test::rows(f.painter).front(), (std::vector<std::string>{"Remove unused", "Removed 0 images, freed 0 B"}));
  EXPECT_FALSE(f.app->status);

  const std::string unused_tag = "zarured-test/unused-" + fresh_name() + ":v1";
  const std::string unused = fresh_image(unused_tag);
  show_installed(f);
  ASSERT_TRUE(row_reading(f.painter, unused_tag));
  click(f, "Remove unused");
  click(f, "Remove unused");
  const auto said = test::rows(f.painter).front();
  ASSERT_EQ(said.size(), 2U);
  EXPECT_TRUE(said[1].starts_with("Removed 1 images, freed ")) << said[1];
  EXPECT_FALSE(row_reading(f.painter, unused_tag));
  EXPECT_FALSE(daemon_holds(unused));
  EXPECT_TRUE(names.empty() || docker("rm" + names));
}

}  // namespace
}  // namespace zarured::pages
