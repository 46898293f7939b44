// The table of the daemon's lists: what the event stream asks for, and which lists an event marks.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/daemon_lists.hpp"

namespace zarured::jobs {
namespace {

TEST(DaemonLists, TheStreamAsksForEachListsEventTypeAndAnEventMarksOnlyItsOwnList) {
  EXPECT_EQ(list_event_types(), (std::vector<std::string>{"image", "container", "volume"}));
  struct Case {
    std::string type;
    ListSet changed;
  };
  const Case cases[] = {
      {"image", list_set(DaemonList::Images)},
      {"container", list_set(DaemonList::Containers)},
      {"volume", list_set(DaemonList::Volumes)},
      // A daemon that does not filter sends other types: they may touch any list.
      {"network", ListSet().set()},
      {"", ListSet().set()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lists_changed_by(c.type), c.changed) << c.type;
  }
}

TEST(DaemonLists, OnlyTheContainerListIsWantedWhileNoPageShowsIt) {
  // The engine line counts the running containers: their list is kept true on every page.
  EXPECT_EQ(always_wanted_lists(), list_set(DaemonList::Containers));
  WantedLists wanted;
  EXPECT_EQ(wanted.get(), always_wanted_lists());
  wanted.set(list_set(DaemonList::Images) | always_wanted_lists());
  EXPECT_TRUE(contains(wanted.get(), DaemonList::Images));
  EXPECT_TRUE(contains(wanted.get(), DaemonList::Containers));
}

}  // namespace
}  // namespace zarured::jobs
