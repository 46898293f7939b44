#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "wire/docker_codec.hpp"
#include "wire/limit_text.hpp"
#include "wire/line_splitter.hpp"

namespace zarured::wire {

// Why a stream of records ended before its body did.
struct LineFailure {
  enum class Kind { TooLong, Undecodable };
  Kind kind;
  // "invalid WHAT: ..." (WHAT as given to RecordLines).
  std::string words;
};

// Turns a body of JSON records, one to a line as the daemon streams them (a pull's
// progress, the events), fed in pieces as they arrive, into records in order. A line of
// white space alone is skipped (the daemon ends its lines with "\r\n"); every other line
// is decoded. The first line that does not decode, or is seen to be longer than the
// limit, ends the stream with a failure, and so does a record that `is_last` picks out
// after it has been handed out: nothing after it is read.
template <class Record>
class RecordLines {
 public:
  using Decode = Decoded<Record> (*)(std::string_view line);
  using IsLast = bool (*)(const Record& record);

  RecordLines(std::size_t line_limit, std::string what, Decode decode, IsLast is_last = nullptr)
      : lines_(line_limit), what_(std::move(what)), decode_(decode), is_last_(is_last) {}

  // The next bytes of the body; every line they complete becomes a record.
  void feed(std::string_view bytes) {
    if (ended_) {
      return;
    }
    if (!lines_.feed(bytes, [this](std::string_view line) { return take_line(line); })) {
      end(LineFailure::Kind::TooLong, "a line longer than the limit of " + size_text(lines_.line_limit()));
    }
  }

  // The body has ended: a last line without its "\n" counts too.
  void finish() {
    if (!ended_) {
      lines_.finish([this](std::string_view line) { take_line(line); });
    }
  }

  // The oldest record not yet taken.
  [[nodiscard]] std::optional<Record> take() {
    if (records_.empty()) {
      return std::nullopt;
    }
    Record record = std::move(records_.front());
    records_.pop_front();
    return record;
  }

  // Once every record before it has been taken: the failure that ended the stream, once.
  [[nodiscard]] std::optional<LineFailure> take_failure() {
    if (!records_.empty()) {
      return std::nullopt;
    }
    return std::exchange(failure_, std::nullopt);
  }

  // Nothing more is read: a line failed, or the last record came (taken or not).
  [[nodiscard]] bool ended() const noexcept { return ended_; }
  [[nodiscard]] std::size_t line_limit() const noexcept { return lines_.line_limit(); }

 private:
  // Whether to go on with the next line.
  bool take_line(std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
      return true;
    }
    auto decoded = decode_(line);
    if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
      end(LineFailure::Kind::Undecodable, failure->message);
      return false;
    }
    records_.push_back(std::get<Record>(std::move(decoded)));
    if (is_last_ != nullptr && is_last_(records_.back())) {
      ended_ = true;
    }
    return !ended_;
  }

  void end(LineFailure::Kind kind, const std::string& why) {
    failure_ = LineFailure{kind, "invalid " + what_ + ": " + why};
    ended_ = true;
  }

  LineSplitter lines_;
  std::string what_;
  Decode decode_;
  IsLast is_last_;
  std::deque<Record> records_;
  std::optional<LineFailure> failure_;
  bool ended_ = false;
};

}  // namespace zarured::wire
