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

#include "support/app_fixture.hpp"
#include "support/docker_cli.hpp"
#include "support/job_runner.hpp"
#include "support/page_rows.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::docker;

std::string fresh_name() { return boost::uuids::to_string(boost::uuids::random_generator()()); }

// An image of its own, built from the sample (a label makes its ID unique), tagged `tag` unless
// that is empty: its ID.
std::string fresh_image(const std::string& tag) {
  const std::string dockerfile = "FROM zarured-sample:latest\\nLABEL zarured.test=" + fresh_name() + "\\n";
  std::string id =
      docker("build -q " + (tag.empty() ? std::string() : "-t " + tag + " ") + "-", dockerfile).value_or("");
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) {
    id.pop_back();
  }
  return id;
}

// The Installed page with the daemon's list as it is now.
void show_installed(AppFixture& f) {
  f.painter.click("Installed");
  f.frame();
  test::run_all(f.jobs);
  f.frame();
}

// Where the row reading `text` is in the list drawn last.
std::optional<int> row_reading(const test::RecordingPainter& painter, const std::string& text) {
  const auto rows = test::list_rows(painter);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].empty() && rows[i].front() == text) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

// Clicks `caption` (its `occurrence`), runs what it started and draws the next frame.
void click(AppFixture& f, const std::string& caption, int occurrence = 0) {
  f.painter.click(caption, occurrence);
  f.frame();
  test::run_all(f.jobs);
  f.frame();
}

// Whether the daemon lists the image with this ID.
bool daemon_holds(const std::string& id) {
  const auto ids = docker("images -q --no-trunc");
  return ids && ids->find(id) != std::string::npos;
}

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
