/*
 * Checks how the log lines of several containers become one log ordered by time. A stamp at the
 * start of a line is read as a time and a length: the time places the line in the merged log,
 * which drops its oldest lines once a bound is passed, and the length lets drawing leave the stamp
 * out. The last test runs the whole path: batches put in each stream's mailbox are merged by one
 * call, which also hands the blocks back, releases their byte count and closes a stream that has
 * ended.
 */
#include "app/project_log.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zarured::app {
namespace {

// Times are counted in nanoseconds since 1970, so a fraction of .5 adds 500,000,000.
constexpr std::int64_t second = 1'000'000'000;

// Sets only what ordering needs. The time is given apart from the text, which need not hold a
// stamp, and time_length keeps its default, so a test of drawing has to set it.
MergedLine at(std::int64_t time, std::uint32_t service, std::string text) {
  MergedLine line;
  line.time = time;
  line.service = service;
  line.line.text = std::move(text);
  return line;
}

// The notice of dropped lines is an entry of the log like the others, so it would show here as the
// first text.
std::vector<std::string> texts(const MergedLog& log) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < log.size(); ++i) {
    out.push_back(log[i].line.text);
  }
  return out;
}

TEST(ProjectLog, TimesAreReadAsTheDaemonWritesThemAndOthersAreNone) {
  const std::int64_t base = 1704164645LL * second;  // 2024-01-02T03:04:05Z
  struct Case {
    const char* text;
    std::optional<LogTime> time;
  };
  // The length covers the stamp and the one space after it: 19 characters up to the seconds, 10
  // for .123456789, then Z and the space make 31, while a stamp that ends the text gives 20. An
  // offset is taken off, so 05:04:05+02:00 is 03:04:05Z. A tenth digit adds to the length, 32, but
  // not to the time. Without the T, digits after the point, a month in range, a zone, or a space
  // or the end after it, there is no time.
  const Case cases[] = {
      {"2024-01-02T03:04:05.123456789Z hello", LogTime{base + 123456789, 31}},
      {"2024-01-02T03:04:05Z", LogTime{base, 20}},
      {"2024-01-02T03:04:05.5Z x", LogTime{base + 500'000'000, 23}},
      {"2024-01-02T05:04:05.000000001+02:00 x", LogTime{base + 1, 36}},
      {"2024-01-02T03:04:05.1234567891Z x", LogTime{base + 123456789, 32}},
      {"1970-01-01T00:00:00Z x", LogTime{0, 21}},
      {"2024-01-02 03:04:05Z x", std::nullopt},
      {"2024-01-02T03:04:05.Z x", std::nullopt},
      {"2024-01-02T03:04:05.1Zx", std::nullopt},
      {"2024-13-02T03:04:05Z x", std::nullopt},
      {"2024-01-02T03:04:05", std::nullopt},
      {"hello", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto time = log_time(c.text);
    ASSERT_EQ(time.has_value(), c.time.has_value()) << c.text;
    if (time) {
      EXPECT_EQ(time->time, c.time->time) << c.text;
      EXPECT_EQ(time->length, c.time->length) << c.text;
    }
  }
}

TEST(ProjectLog, StreamsAreMergedByTheirTimesWhateverOrderTheyCameIn) {
  MergedLog log;
  // One service's tail first, then the other's, which falls between its lines; equal times
  // keep the line that was there first before the new one.
  log.add({at(1 * second, 0, "a1"), at(3 * second, 0, "a3"), at(5 * second, 0, "a5")});
  log.add({at(2 * second, 1, "b2"), at(3 * second, 1, "b3"), at(6 * second, 1, "b6")});
  EXPECT_EQ(texts(log), (std::vector<std::string>{"a1", "b2", "a3", "b3", "a5", "b6"}));
  // A later line goes at the end at once.
  log.add({at(7 * second, 0, "a7")});
  EXPECT_EQ(log[log.size() - 1].line.text, "a7");
  EXPECT_EQ(log.dropped(), 0U);
}

TEST(ProjectLog, TheBoundsHoldForTheWholeLogWhenOneServiceFloods) {
  // The byte bound of 1 GiB is out of reach, so the line bound alone decides what goes.
  MergedLog by_lines(100, 1U << 30U);
  by_lines.add({at(1, 1, "quiet")});
  std::vector<MergedLine> flood;
  for (int i = 0; i < 1000; ++i) {
    flood.push_back(at(2 + i, 0, "flood " + std::to_string(i)));
  }
  by_lines.add(std::move(flood));
  // The oldest went, the quiet service's line among them, and the notice says how many.
  EXPECT_EQ(by_lines.size(), 101U);
  // 1,001 lines came in and 100 stay: the quiet line and flood 0 to 899 make the 901. The notice
  // comes on top of the bound, hence the size of 101.
  EXPECT_EQ(by_lines.dropped(), 901U);
  EXPECT_EQ(by_lines[0].line.text, "901 earlier lines dropped");
  EXPECT_EQ(by_lines[1].line.text, "flood 900");
  EXPECT_EQ(by_lines[0].service, MergedLine::no_service);

  // In batches as a stream hands them over, past the default bounds: the notice stays first.
  MergedLog batched;
  batched.add({at(1, 1, "hello")});
  for (int batch = 0; batch < 60; ++batch) {
    std::vector<MergedLine> lines;
    for (int i = 0; i < 2500; ++i) {
      // Times run on from batch to batch, so new lines belong at the end, behind any notice an
      // earlier batch has left.
      lines.push_back(at(2 + batch * 2500 + i, 0, "flood"));
    }
    batched.add(std::move(lines));
  }
  EXPECT_EQ(batched.size(), LogStore::default_max_lines + 1);
  EXPECT_EQ(batched.dropped(), 150'001U - LogStore::default_max_lines);
  EXPECT_EQ(batched[0].service, MergedLine::no_service);

  // The reverse case: 10,000 lines cannot reach the line bound, but their text alone is 2,000,000
  // bytes against 65,536. The size is checked after each batch, since the bound has to hold
  // throughout and not just at the end.
  MergedLog by_bytes(1'000'000, 64 * 1024);
  for (int batch = 0; batch < 100; ++batch) {
    std::vector<MergedLine> lines;
    for (int i = 0; i < 100; ++i) {
      lines.push_back(at(batch * 100 + i, batch % 2, std::string(200, 'x')));
    }
    by_bytes.add(std::move(lines));
    EXPECT_LE(by_bytes.bytes(), 64U * 1024U);
  }
  EXPECT_GT(by_bytes.dropped(), 0U);
}

TEST(ProjectLog, ALineIsDrawnLedByItsServiceInItsColourWithItsTimeOnlyWhenAsked) {
  ProjectLog log;
  log.services = {"web", "db"};
  log.colours = {0x111111, 0x222222};
  MergedLine line = at(0, 1, "2024-01-02T03:04:05.000000000Z \x1b[31mred\x1b[0m plain");
  // As the reader leaves a line: the escapes turned into spans.
  line.line.text = "2024-01-02T03:04:05.000000000Z red plain";
  wire::LogStyle red;
  red.colour.kind = wire::LogColour::Kind::Palette;
  red.colour.index = 1;
  // Spans count from the start of the text, stamp included: red fills 31 to 34, and the second
  // span goes back to the plain style for the rest.
  line.line.spans = {wire::LogSpan{31, red}, wire::LogSpan{34, wire::LogStyle{}}};
  // With times off this many bytes are left out and the spans move with them: less 31, plus 5 for
  // the "db | " in front, so red starts at 5 and the plain text at 8.
  line.time_length = 31;
  std::vector<MergedLine> lines;
  lines.push_back(std::move(line));
  log.lines.add(std::move(lines));

  DrawnLine drawn = drawn_line(log, 0);
  EXPECT_EQ(drawn.text, "db | red plain");
  // The service's colour, then the line's own from where its text starts.
  ASSERT_EQ(drawn.spans.size(), 3U);
  EXPECT_EQ(drawn.spans[0].begin, 0U);
  EXPECT_EQ(drawn.spans[0].rgb, 0x222222U);
  EXPECT_EQ(drawn.spans[1].begin, 5U);
  EXPECT_EQ(drawn.spans[1].ink, ui::StyledSpan::Ink::Colour);
  EXPECT_EQ(drawn.spans[1].rgb, wire::palette_rgb(1));
  EXPECT_EQ(drawn.spans[2].begin, 8U);
  EXPECT_EQ(drawn.spans[2].ink, ui::StyledSpan::Ink::Text);

  // The switch acts on drawing alone, as the stored line has kept its stamp. Nothing is cut now,
  // so red moves to 31 + 5 = 36, and the stamp gets a span of its own in the text colour, the
  // fourth.
  log.times = true;
  drawn = drawn_line(log, 0);
  EXPECT_EQ(drawn.text, "db | 2024-01-02T03:04:05.000000000Z red plain");
  ASSERT_EQ(drawn.spans.size(), 4U);
  EXPECT_EQ(drawn.spans[1].begin, 5U);
  EXPECT_EQ(drawn.spans[1].ink, ui::StyledSpan::Ink::Text);
  EXPECT_EQ(drawn.spans[2].begin, 36U);
  // The log as text shows the time under the same switch and ends the line with a line feed.
  EXPECT_EQ(project_log_text(log), "db | 2024-01-02T03:04:05.000000000Z red plain\n");
}

TEST(ProjectLog, SaysWhenItFollowsFewerContainersThanTheProjectHas) {
  ProjectLog log;
  log.containers = 40;
  // Streams that follow nothing will do, as the words depend on their number; the expected text
  // fixes the limit at 32.
  log.streams.resize(max_project_log_streams);
  EXPECT_EQ(following_text(log), "Following 32 of 40 containers.");
  log.containers = 32;
  EXPECT_EQ(following_text(log), "");
}

// The streams' lines come as blocks made on their jobs' workers, as a container's pane takes them.
// Merged in time order with their spans, each block goes back to its worker, and the shared
// count of bytes in flight is let go of once the lines are in.
TEST(ProjectLog, TakesItsStreamsBlocksInTimeOrderAndHandsThemBack) {
  ProjectLog log;
  log.services = {"web", "db"};
  log.colours = {1, 2};
  // The test keeps its own handles to both, so it can count the returned blocks and try another
  // put after the stream has let go of its mailbox.
  struct Fed {
    std::shared_ptr<LogMailbox> mailbox = std::make_shared<LogMailbox>();
    std::shared_ptr<LogReturns> returns = std::make_shared<LogReturns>();
  };
  std::vector<Fed> fed(2);
  for (std::uint32_t service = 0; service < 2; ++service) {
    ProjectLogStream& stream = log.streams.emplace_back();
    stream.service = service;
    stream.follow.emplace(jobs::StopSource{}, fed[service].mailbox, fed[service].returns);
  }
  wire::LogStyle bold;
  bold.bold = true;
  // The count goes up before the share is made, because the share takes the same amount off again
  // when it is released. The amounts are free figures, not the sizes of the lines.
  const auto batch = [&log](std::vector<wire::LogLine> lines, std::size_t bytes) {
    log.in_flight->fetch_add(bytes);
    return jobs::LogBatch{std::move(lines), jobs::LogShare(log.in_flight, bytes)};
  };
  ASSERT_TRUE(fed[0].mailbox->put(batch({{wire::LogSource::Stdout, "2024-01-02T03:04:06Z a2", {{21, bold}}},
                                         {wire::LogSource::Stderr, "2024-01-02T03:04:08Z a4", {}}},
                                        100)));
  // The middle line has no stamp and so no time of its own, yet it has to stay right behind b1 and
  // ahead of a2, which is a second later.
  ASSERT_TRUE(fed[1].mailbox->put(batch({{wire::LogSource::Stdout, "2024-01-02T03:04:05Z b1", {}},
                                         {wire::LogSource::Stdout, "b1 went on", {}},
                                         {wire::LogSource::Stdout, "2024-01-02T03:04:07Z b3", {}}},
                                        200)));
  ASSERT_TRUE(fed[1].mailbox->put(jobs::LogEnd{}));

  take_project_log_lines(log);

  EXPECT_EQ(texts(log.lines), (std::vector<std::string>{"2024-01-02T03:04:05Z b1", "b1 went on", "2024-01-02T03:04:06Z a2",
                                                        "2024-01-02T03:04:07Z b3", "2024-01-02T03:04:08Z a4"}));
  const MergedLine& a2 = log.lines[2];
  EXPECT_EQ(a2.service, 0U);
  // The stamp's 20 characters and the space; the span still begins at 21 because merging leaves
  // the text whole.
  EXPECT_EQ(a2.time_length, 21U);
  EXPECT_EQ(a2.line.spans, (std::vector<wire::LogSpan>{{21, bold}}));
  EXPECT_EQ(log.lines[4].line.source, wire::LogSource::Stderr);
  EXPECT_EQ(log.lines[1].service, 1U);
  EXPECT_EQ(log.in_flight->load(), 0U);
  // One batch was put for each stream, so one block comes back to each; the end mark is no block.
  EXPECT_EQ(fed[0].returns->take().size(), 1U);
  EXPECT_EQ(fed[1].returns->take().size(), 1U);
  // The ended stream is closed; the other goes on.
  EXPECT_TRUE(log.streams[0].follow.has_value());
  EXPECT_FALSE(log.streams[1].follow.has_value());
  EXPECT_TRUE(log.streams[1].ended.has_value());
  // Closing the stream closed its mailbox too, so a late put is refused instead of waiting where
  // nobody takes it.
  EXPECT_FALSE(fed[1].mailbox->put(jobs::LogEnd{}));
}

}  // namespace
}  // namespace zarured::app
