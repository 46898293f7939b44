#pragma once
// What the Installed page's peer tests share: images of their own on the real daemon of the
// docker_peer fixture, the page shown, its rows found and its buttons clicked.
#include <optional>
#include <string>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "support/app_fixture.hpp"
#include "support/docker_cli.hpp"
#include "support/job_runner.hpp"
#include "support/page_rows.hpp"

namespace zarured::pages::installed_peer {

using test::AppFixture;
using test::docker;

inline std::string fresh_name() { return boost::uuids::to_string(boost::uuids::random_generator()()); }

// An image of its own, built from the sample (a label makes its ID unique), tagged `tag` unless
// that is empty: its ID.
inline std::string fresh_image(const std::string& tag) {
  const std::string dockerfile = "FROM zarured-sample:latest\\nLABEL zarured.test=" + fresh_name() + "\\n";
  std::string id =
      docker("build -q " + (tag.empty() ? std::string() : "-t " + tag + " ") + "-", dockerfile).value_or("");
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) {
    id.pop_back();
  }
  return id;
}

// The Installed page with the daemon's list as it is now.
inline void show_installed(AppFixture& f) {
  f.painter.click("Installed");
  f.frame();
  test::run_all(f.jobs);
  f.frame();
}

// Where the row reading `text` is in the list drawn last.
inline std::optional<int> row_reading(const test::RecordingPainter& painter, const std::string& text) {
  const auto rows = test::list_rows(painter);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].empty() && rows[i].front() == text) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

// Clicks `caption` (its `occurrence`), runs what it started and draws the next frame.
inline void click(AppFixture& f, const std::string& caption, int occurrence = 0) {
  f.painter.click(caption, occurrence);
  f.frame();
  test::run_all(f.jobs);
  f.frame();
}

// Whether the daemon lists the image with this ID.
inline bool daemon_holds(const std::string& id) {
  const auto ids = docker("images -q --no-trunc");
  return ids && ids->find(id) != std::string::npos;
}

}  // namespace zarured::pages::installed_peer
