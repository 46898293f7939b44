/*
 * Feeds hand-built pull records to a DownloadTable and checks the pairs of current and total sums
 * it gives back. Each record goes through apply, which changes at most the one layer named by its
 * id and then yields the sums over the layers known so far, or nothing when id or status is
 * missing. The table keeps its counts between calls, so the order of records decides the expected
 * pairs. The second test ends with complete, which settles the layers together, and then applies
 * one more record to show that the settled counts stay in the table.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/docker_jobs.hpp"

namespace zarured::jobs {
namespace {

using Pair = Progress;

// A pull record; `detail` false leaves progressDetail out altogether.
wire::CreateImageInfo record(std::optional<std::string> id, std::optional<std::string> status,
                             std::optional<std::int64_t> current = std::nullopt,
                             std::optional<std::int64_t> total = std::nullopt, bool detail = true) {
  wire::CreateImageInfo info;
  info.id = std::move(id);
  info.status = std::move(status);
  // With `detail` left true and no counts given, progressDetail is present but both its counts are
  // empty, which is a different input from having no progressDetail.
  if (detail) {
    info.progressDetail = wire::ProgressDetail{current, total};
  }
  return info;
}

// `posted` holds one pair for each record that apply answers, so it can be shorter than `records`,
// down to empty.
struct ProgressCase {
  const char* name;
  std::vector<wire::CreateImageInfo> records;
  std::vector<Pair> posted;
};

TEST(DownloadTable, PostsTheSumsOfEveryRecordWithIdAndStatus) {
  // The limits make the clamping visible: big + 1 stays big, and small - 1 stays small. When b
  // then changes from -1 to big, the expected sum is small + big = -1; adjusting the clamped sum
  // by the difference would give 0, so the sums must come from the stored counts.
  constexpr auto big = std::numeric_limits<std::int64_t>::max();
  constexpr auto small = std::numeric_limits<std::int64_t>::min();
  const ProgressCase cases[] = {
      {"repeated Downloading replaces the layer's counts",
       {record("a", "Downloading", 100, 1000), record("a", "Downloading", 300, 1000)},
       {{100, 1000}, {300, 1000}}},
      {"Download complete raises a known layer to its total",
       {record("a", "Downloading", 900, 1000), record("a", "Download complete")},
       {{900, 1000}, {1000, 1000}}},
      {"Download complete of an unknown layer changes nothing, its own counts unused",
       {record("a", "Downloading", 100, 1000), record("b", "Download complete", 5, 5)},
       {{100, 1000}, {100, 1000}}},
      {"Download complete before any Downloading leaves the table empty",
       {record("a", "Download complete", 7, 7)},
       {{0, 0}}},
      {"a missing total counts as 0",
       {record("a", "Downloading", 50, std::nullopt)},
       {{50, 0}}},
      {"a missing current counts as 0",
       {record("a", "Downloading", std::nullopt, 80)},
       {{0, 80}}},
      {"no progressDetail stores (0, 0)",
       {record("a", "Downloading", 10, 20), record("a", "Downloading", std::nullopt, std::nullopt, false)},
       {{10, 20}, {0, 0}}},
      {"other statuses, letter case included, post the unchanged pair",
       {record("a", "Downloading", 100, 1000), record("a", "downloading", 999, 1000),
        record("a", "DOWNLOAD COMPLETE"), record("a", "Extracting", 500, 1000), record("a", "Downloading ", 1, 2),
        record("a", "Pull complete")},
       {{100, 1000}, {100, 1000}, {100, 1000}, {100, 1000}, {100, 1000}, {100, 1000}}},
      {"records without id or without status post nothing",
       {record(std::nullopt, "Pulling from library/nextcloud"), record("a", std::nullopt, 1, 2),
        record(std::nullopt, "Downloading", 1, 2), record(std::nullopt, std::nullopt)},
       {}},
      {"a status before any Downloading posts (0, 0)",
       {record("a", "Pulling fs layer"), record("b", "Waiting")},
       {{0, 0}, {0, 0}}},
      {"layers are summed; ids are compared exactly",
       {record("a", "Downloading", 100, 1000), record("b", "Downloading", 50, 500),
        record("A", "Download complete"), record("a", "Download complete")},
       {{100, 1000}, {150, 1500}, {150, 1500}, {1050, 1500}}},
      {"the sums may meet before the pull ends",
       {record("a", "Downloading", 10, 10), record("a", "Pull complete")},
       {{10, 10}, {10, 10}}},
      {"sums saturate instead of overflowing",
       {record("a", "Downloading", big, big), record("b", "Downloading", 1, big)},
       {{big, big}, {big, big}}},
      {"negative counts saturate at the bottom; a sum back in range is exact",
       {record("a", "Downloading", small, small), record("b", "Downloading", -1, -1),
        record("b", "Downloading", big, big)},
       {{small, small}, {small, small}, {-1, -1}}},
  };
  for (const auto& c : cases) {
    // A new table for each case, since the cases reuse the same layer ids.
    DownloadTable table;
    std::vector<Pair> posted;
    for (const auto& r : c.records) {
      if (auto sums = table.apply(r)) {
        posted.push_back(*sums);
      }
    }
    // Must stop the test on a mismatch, because the loop below uses one index for both vectors.
    ASSERT_EQ(posted.size(), c.posted.size()) << c.name;
    for (std::size_t i = 0; i < posted.size(); ++i) {
      EXPECT_EQ(posted[i].current, c.posted[i].current) << c.name << ", pair " << i;
      EXPECT_EQ(posted[i].total, c.posted[i].total) << c.name << ", pair " << i;
    }
  }
}

TEST(DownloadTable, CompleteCountsEveryLayerAsDownloaded) {
  DownloadTable empty;
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(empty.complete(), (Pair{0, 0}));

  // complete sets a to 1000, b from 7 down to its total of 0, and leaves c at 500, giving 1500 of
  // 1500. Had the old counts survived, the record for d would give 608 instead of 1501.
  DownloadTable table;
  for (const auto& r : {record("a", "Downloading", 100, 1000), record("b", "Downloading", 7, std::nullopt),
                        record("c", "Downloading", 500, 500), record("a", "Extracting", 1, 1000)}) {
    // Only the state left in the table matters here, so the pairs are dropped.
    static_cast<void>(table.apply(r));
  }
  // A layer whose size the daemon never gave counts as complete at 0.
  EXPECT_EQ(table.complete(), (Pair{1500, 1500}));
  // Later records go on from there.
  EXPECT_EQ(table.apply(record("d", "Downloading", 1, 2)), (Pair{1501, 1502}));
}

}  // namespace
}  // namespace zarured::jobs
