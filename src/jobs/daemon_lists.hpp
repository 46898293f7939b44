#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "jobs/job.hpp"
#include "wire/docker_client.hpp"
#include "wire/docker_records.hpp"

namespace zarured::jobs {

// The lists the daemon shows the window: each is fetched when a page that shows it is chosen
// and, while it is wanted, fetched again on the daemon's events of its type. One row of
// daemon_lists() each; ListContents holds one alternative each, in the same order.
enum class DaemonList : std::uint8_t { Images, Containers, Volumes };
inline constexpr std::size_t daemon_list_count = 3;

// A set of lists, one bit per DaemonList.
using ListSet = std::bitset<daemon_list_count>;
[[nodiscard]] inline ListSet list_set(DaemonList list) { return ListSet().set(static_cast<std::size_t>(list)); }
[[nodiscard]] inline bool contains(const ListSet& set, DaemonList list) {
  return set.test(static_cast<std::size_t>(list));
}

// What one list's fetch hands over: the alternative at index DaemonList.
using ListContents =
    std::variant<wire::ImageSummaries, std::vector<wire::ContainerSummary>, std::vector<wire::Volume>>;
static_assert(std::variant_size_v<ListContents> == daemon_list_count);

// One list: all that the jobs know of it.
struct DaemonListRow {
  DaemonList list;
  // The daemon's event type ("image") whose events may change it; the event stream asks for these.
  std::string_view event_type;
  // Whether it is fetched on its events even while no page shows it (the container list: the
  // engine line counts the running containers).
  bool always_wanted = false;
  // Its request; a failure throws wire::DockerError.
  boost::asio::awaitable<ListContents> (*fetch)(const wire::DockerClient& docker);
};

// Every list, in the order of DaemonList.
[[nodiscard]] std::span<const DaemonListRow> daemon_lists();
[[nodiscard]] const DaemonListRow& daemon_list_row(DaemonList list);

// The lists fetched on their events whatever the window shows.
[[nodiscard]] ListSet always_wanted_lists();

// The event types of every list, for the event stream's filter, in the table's order.
[[nodiscard]] std::vector<std::string> list_event_types();

// The lists an event of `type` may change: those of its type; every list for a type no row
// names (a daemon that does not filter).
[[nodiscard]] ListSet lists_changed_by(std::string_view type);

// Fetches `list` once; on success hands it to `done`. A failed request is dropped without a word.
[[nodiscard]] Job get_list(wire::DockerClient docker, DaemonList list, ResultCallback<ListContents> done);

// The lists the window wants kept true, as it last said (set from the window's thread, read by
// the engine watch when it refreshes): the lists of the page shown and the always wanted ones.
// The window hands it a value; nothing of the window's state is read from the jobs' threads.
class WantedLists {
 public:
  void set(ListSet lists);
  [[nodiscard]] ListSet get() const;

 private:
  mutable std::mutex mutex_;
  ListSet lists_ = always_wanted_lists();  // guarded by mutex_
};

}  // namespace zarured::jobs
