/*
 * Merges the timed log lines of a project's containers into one list ordered by time and turns
 * that list into drawn text. open_project_log starts a follow for each container it takes;
 * take_project_log_lines then empties the mailboxes, reads times with log_time and passes each
 * block's lines to MergedLog::add. That method keeps the list sorted and within its bounds, and
 * drawn_line reads it back by index. An index can therefore name another line after the next take,
 * since lines may be merged in or dropped before it.
 */
#include "app/project_log.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/projects.hpp"

namespace zarured::app {

namespace {

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

// Reads `count` digits at `at` into `out`.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  // Tested before any character is read, so callers may ask for digits beyond the text's end and
  // simply get false.
  if (at + count > text.size()) {
    return false;
  }
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// Days from 1970-01-01 to the civil date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March here, which puts a leap day last in its year. For 1970-01-01 the
  // year becomes 1969, giving era 4, year_of_era 369, day_of_year 306 and day_of_era 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  year -= month <= 2 ? 1 : 0;
  // Division truncates towards zero, so the 399 rounds negative years down: January of year 0
  // becomes year -1, era -1, and year_of_era is 399 instead of negative.
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

}  // namespace

// Reads the fixed 19 characters, then the fraction, the zone and the closing blank, giving up at
// the first part that does not fit. The size test has to precede the look at text[4], because the
// first digits call vouches for four characters only.
std::optional<LogTime> log_time(std::string_view text) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  // "YYYY-MM-DDTHH:MM:SS"
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds: 23:59:60 comes out as 00:00:00 of the next day.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::int64_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::int64_t scale = nanoseconds_per_second;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits past the nanoseconds are read past.
      if (scale > 1) {
        // The scale shrinks before it is used, so the first digit counts tenths: ".25" adds 2 *
        // 100,000,000 and 5 * 10,000,000, which is 250,000,000. After nine digits it is 1 and
        // later digits add nothing.
        scale /= 10;
        fraction += (text[at] - '0') * scale;
      }
      ++at;
    }
    if (at == first) {
      return std::nullopt;
    }
  }
  std::int64_t offset = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int offset_hours = 0;
    int offset_minutes = 0;
    if (!digits(text, at + 1, 2, offset_hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, offset_minutes)) {
      return std::nullopt;
    }
    // A zone ahead of UTC has a positive offset, subtracted below: 05:00:00+02:00 gives 7200 and
    // ends as 03:00:00 UTC.
    offset = (offset_hours * 60 + offset_minutes) * 60 * (text[at] == '+' ? 1 : -1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // The time ends at a blank (or the text's end).
  if (at < text.size() && text[at] != ' ') {
    return std::nullopt;
  }
  const std::int64_t seconds =
      days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  // The length takes in the blank, so cutting that many bytes leaves the bare message: 30 bytes of
  // time with nine fraction digits and "Z" give 31.
  return LogTime{seconds * nanoseconds_per_second + fraction, at < text.size() ? at + 1 : at};
}

std::size_t memory_bytes(const MergedLine& line) noexcept {
  // The LogLine's own record is part of both figures, so it is subtracted once.
  return wire::memory_bytes(line.line) + sizeof(MergedLine) - sizeof(wire::LogLine);
}

MergedLog::MergedLog(std::size_t max_lines, std::size_t max_bytes) : max_lines_(max_lines), max_bytes_(max_bytes) {}

// Expects `lines` sorted by time already, since both the search by the first line and the merge
// rely on it. With a bound of three lines and 10, 20, 30 kept, adding 15 makes 10, 15, 20, 30;
// then 10 is dropped and the notice counts one. A new line older than the rest can be dropped in
// the same call.
void MergedLog::add(std::vector<MergedLine>&& lines) {
  if (lines.empty()) {
    return;
  }
  const std::uint64_t dropped_before = dropped_;
  // Counted before the lines are moved, while they still own their texts.
  for (const MergedLine& line : lines) {
    bytes_ += memory_bytes(line);
  }
  const std::int64_t first = lines.front().time;
  const auto at = std::upper_bound(lines_.begin(), lines_.end(), first,
                                   [](std::int64_t time, const MergedLine& kept) { return time < kept.time; });
  if (at == lines_.end()) {
    std::move(lines.begin(), lines.end(), std::back_inserter(lines_));
  } else {
    // The kept lines after the first new one are merged with the new ones: the kept one first
    // on equal times.
    std::vector<MergedLine> after(std::make_move_iterator(at), std::make_move_iterator(lines_.end()));
    // The elements erased are the moved-from ones. Their number comes from `after`, and `at` must
    // not be used from here on.
    lines_.erase(lines_.end() - static_cast<std::ptrdiff_t>(after.size()), lines_.end());
    std::merge(std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()),
               std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()), std::back_inserter(lines_),
               [](const MergedLine& a, const MergedLine& b) { return a.time < b.time; });
  }
  lines.clear();
  while (!lines_.empty() && (lines_.size() > max_lines_ || bytes_ > max_bytes_)) {
    bytes_ -= memory_bytes(lines_.front());
    lines_.pop_front();
    ++dropped_;
  }
  // The notice is rebuilt only when the count has changed; it stays outside lines_ and bytes_, so
  // it can't be dropped or push a line out.
  if (dropped_ != dropped_before) {
    wire::LogStyle style;
    style.mark = wire::LogMark::Notice;
    MergedLine notice;
    notice.line = wire::LogLine{wire::LogSource::Stdout, dropped_notice(dropped_), {wire::LogSpan{0, style}}};
    notice_ = std::move(notice);
  }
}

// Needs i < size(). Once there is a notice it takes index 0 and the kept lines shift up by one.
const MergedLine& MergedLog::operator[](std::size_t i) const {
  if (notice_) {
    return i == 0 ? *notice_ : lines_[i - 1];
  }
  return lines_[i];
}

void open_project_log(std::optional<ProjectLog>& log, const Commands& commands, std::string project,
                      std::vector<LogSource> sources, std::uint64_t tail) {
  // The streams before go first: their lines must not mix with the new ones.
  log.reset();
  ProjectLog& opened = log.emplace();
  opened.project = std::move(project);
  // Taken before the sources are cut down, so following_text can tell how many containers are left
  // out.
  opened.containers = sources.size();
  opened.tail = tail;
  if (sources.size() > max_project_log_streams) {
    sources.resize(max_project_log_streams);
  }
  for (LogSource& source : sources) {
    auto known = std::find(opened.services.begin(), opened.services.end(), source.service);
    if (known == opened.services.end()) {
      // The colour is worked out before the name is moved away. Both arrays grow together, because
      // drawn_line uses one index for the two.
      opened.colours.push_back(service_colour(source.service));
      opened.services.push_back(std::move(source.service));
      known = opened.services.end() - 1;
    }
    ProjectLogStream& stream = opened.streams.emplace_back();
    stream.id = std::move(source.id);
    stream.service = static_cast<std::uint32_t>(known - opened.services.begin());
    // The streams share one in_flight counter, so what waits to be taken is counted for the
    // project as a whole.
    stream.follow.emplace(commands.follow_log(
        stream.id, jobs::LogRequest{.tail = tail, .timestamps = true, .in_flight = opened.in_flight}));
  }
}

void take_project_log_lines(ProjectLog& log) {
  for (ProjectLogStream& stream : log.streams) {
    if (!stream.follow) {
      continue;
    }
    // The share of the bytes in flight goes once the lines are merged, with `taken`.
    LogMailbox::Taken taken = stream.follow->take();
    for (LogBlock& block : taken.blocks) {
      std::vector<MergedLine> lines;
      lines.reserve(block.size());
      for (std::size_t i = 0; i < block.size(); ++i) {
        const LogLineView line = block[i];
        MergedLine& merged = lines.emplace_back();
        if (const auto time = log_time(line.text)) {
          // A stream's lines keep their order, whatever its clock did.
          stream.last_time = std::max(stream.last_time, time->time);
          merged.time_length = static_cast<std::uint32_t>(time->length);
        }
        merged.time = stream.last_time;
        merged.service = stream.service;
        // Text and styles are copied because the view points into the block, which is handed back
        // below.
        merged.line = wire::LogLine{line.source, std::string(line.text), {line.spans.begin(), line.spans.end()}};
      }
      log.lines.add(std::move(lines));
      // The block goes back to the log job's worker, which made it, to be freed there.
      stream.follow->returns()->put(std::move(block));
    }
    if (taken.end) {
      stream.ended = std::move(taken.end);
    }
    // The follow is closed after its last blocks are merged; later calls skip this stream.
    if (stream.ended) {
      stream.follow.reset();
    }
  }
}

std::string following_text(const ProjectLog& log) {
  if (log.streams.size() >= log.containers) {
    return {};
  }
  return "Following " + std::to_string(log.streams.size()) + " of " + std::to_string(log.containers) +
         " containers.";
}

DrawnLine drawn_line(const ProjectLog& log, std::size_t index) {
  const MergedLine& line = log.lines[index];
  DrawnLine drawn;
  // The notice carries no_service, so it is drawn without a name in front.
  if (line.service == MergedLine::no_service || line.service >= log.services.size()) {
    drawn.text = line.line.text;
    drawn.spans = styled_spans(line.line);
    return drawn;
  }
  const std::string& service = log.services[line.service];
  drawn.text.reserve(service.size() + 3 + line.line.text.size());
  drawn.text = service;
  drawn.text += " | ";
  const auto prefix = static_cast<std::uint32_t>(drawn.text.size());
  drawn.spans.push_back({0, ui::StyledSpan::Ink::Colour, log.colours[line.service]});
  drawn.spans.push_back({prefix, ui::StyledSpan::Ink::Text, 0});
  // Limited to the text's size because append throws when its start lies past the end.
  const std::uint32_t skip = log.times ? 0 : static_cast<std::uint32_t>(std::min<std::size_t>(line.time_length, line.line.text.size()));
  drawn.text.append(line.line.text, skip);
  for (ui::StyledSpan span : styled_spans(line.line)) {
    // Moves a style from the raw line to the drawn one. With service "web" the prefix is 6; with
    // 31 bytes of time hidden, a style at 40 lands at 15, and one at 0 or 31 lands at 6.
    span.begin = std::max(span.begin, skip) - skip + prefix;
    if (drawn.spans.back().begin == span.begin) {
      // Styles that begin at the same place collapse into the last one, so the plain text span
      // gives way to a style at the message's start, and begins stay strictly rising.
      drawn.spans.back() = span;
    } else {
      drawn.spans.push_back(span);
    }
  }
  return drawn;
}

// Goes through drawn_line, so the copy holds service names, the notice, and times just when they
// are shown.
std::string project_log_text(const ProjectLog& log) {
  std::string text;
  for (std::size_t i = 0; i < log.lines.size(); ++i) {
    text += drawn_line(log, i).text;
    text += '\n';
  }
  return text;
}

}  // namespace zarured::app
