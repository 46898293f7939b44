/*
 * Holds one table with a row per daemon list: its event type, whether it is always wanted and the
 * coroutine that fetches it. The functions below look rows up or loop over them, so an event's
 * type leads through lists_changed_by() to the lists that get_list() can fetch. WantedLists stands
 * apart from the table and guards a ListSet with a mutex.
 */
#include "jobs/daemon_lists.hpp"

#include <array>
#include <optional>
#include <utility>

#include "wire/docker_error.hpp"

namespace zarured::jobs {

namespace {

namespace asio = boost::asio;

// Selects the alternative of ListContents by the enum's number, so both have to keep the same
// order.
template <DaemonList list>
constexpr auto at = std::in_place_index<static_cast<std::size_t>(list)>;

asio::awaitable<ListContents> fetch_images(const wire::DockerClient& docker) {
  ListContents contents(at<DaemonList::Images>, co_await docker.list_images());
  co_return contents;
}

asio::awaitable<ListContents> fetch_containers(const wire::DockerClient& docker) {
  ListContents contents(at<DaemonList::Containers>, co_await docker.list_containers());
  co_return contents;
}

asio::awaitable<ListContents> fetch_volumes(const wire::DockerClient& docker) {
  ListContents contents(at<DaemonList::Volumes>, co_await docker.list_volumes());
  co_return contents;
}

constexpr std::array<DaemonListRow, daemon_list_count> lists{{
    {DaemonList::Images, "image", false, fetch_images},
    {DaemonList::Containers, "container", true, fetch_containers},
    // Created, destroyed, mounted by a container starting, unmounted by one stopping.
    {DaemonList::Volumes, "volume", false, fetch_volumes},
}};

// Checked while compiling, because daemon_list_row() uses the enum's number as the index: two
// swapped rows would fetch the wrong list.
constexpr bool rows_in_list_order() {
  for (std::size_t index = 0; index < lists.size(); ++index) {
    if (static_cast<std::size_t>(lists[index].list) != index || lists[index].event_type.empty() ||
        lists[index].fetch == nullptr) {
      return false;
    }
  }
  return true;
}
static_assert(rows_in_list_order(), "one row per DaemonList, in its order, each with its event type and fetch");

}  // namespace

std::span<const DaemonListRow> daemon_lists() { return lists; }

const DaemonListRow& daemon_list_row(DaemonList list) { return lists.at(static_cast<std::size_t>(list)); }

ListSet always_wanted_lists() {
  ListSet wanted;
  for (const DaemonListRow& row : lists) {
    wanted.set(static_cast<std::size_t>(row.list), row.always_wanted);
  }
  return wanted;
}

std::vector<std::string> list_event_types() {
  std::vector<std::string> types;
  for (const DaemonListRow& row : lists) {
    types.emplace_back(row.event_type);
  }
  return types;
}

ListSet lists_changed_by(std::string_view type) {
  ListSet changed;
  for (const DaemonListRow& row : lists) {
    changed.set(static_cast<std::size_t>(row.list), row.event_type == type);
  }
  // "volume" marks the volumes alone; a type that no row has marks all lists, so an unknown event
  // costs extra fetches rather than a stale list.
  return changed.any() ? changed : changed.set();
}

// The parameters are taken by value because the coroutine can outlive the call that started it.
Job get_list(wire::DockerClient docker, DaemonList list, ResultCallback<ListContents> done) {
  std::optional<ListContents> contents;
  try {
    contents = co_await daemon_list_row(list).fetch(docker);
  } catch (const wire::DockerError&) {
    // A list that cannot be fetched now shows what it showed; the next event asks again.
    co_return;
  }
  // Called outside the try block, so a DockerError thrown by the callback is not taken for a
  // failed fetch.
  done(std::move(*contents));
}

void WantedLists::set(ListSet lists_wanted) {
  const std::lock_guard lock(mutex_);
  lists_ = lists_wanted;
}

ListSet WantedLists::get() const {
  const std::lock_guard lock(mutex_);
  // Copied under the lock, so a later set() does not change what the caller holds.
  return lists_;
}

}  // namespace zarured::jobs
