/*
 * Routes the parse events of a JSON text arriving in pieces to a sink that picks what is built,
 * entered or passed over. feed() pushes bytes into the parser, which calls the Splitter's on_
 * methods; those for values check whole_depth_ first, then skip_depth_, and ask the sink only when
 * both are zero. A value taken whole is built on stack_ within arena_, handed over by end_whole()
 * and dropped, while frames_ keeps the position among the entered containers. A problem from the
 * sink travels back as an error code and ends up in failure_, after which feed() refuses more
 * bytes.
 */
#include "wire/json_splitter.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value_stack.hpp>

namespace zarured::wire {

namespace json = boost::json;
using json_read::Problem;

namespace {

// The handler of Boost.JSON's basic_parser that splits an answer for a JsonSink.
class Splitter {
 public:
  using error_code = boost::system::error_code;

  // basic_parser requires these four limits of its handler; they match what the json containers
  // built on stack_ can hold.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  explicit Splitter(JsonSink& sink) : sink_(sink) {}

  // Why the sink stopped the reading; empty when it did not.
  [[nodiscard]] const Problem& problem() const noexcept { return problem_; }

  bool on_document_begin(error_code& /*ec*/) { return true; }
  bool on_document_end(error_code& /*ec*/) { return true; }
  bool on_array_begin(error_code& /*ec*/) { return begin_container(json::kind::array); }
  bool on_array_end(std::size_t n, error_code& ec) { return end_container(json::kind::array, n, ec); }
  bool on_object_begin(error_code& /*ec*/) { return begin_container(json::kind::object); }
  bool on_object_end(std::size_t n, error_code& ec) { return end_container(json::kind::object, n, ec); }

  bool on_key_part(json::string_view s, std::size_t /*n*/, error_code& /*ec*/) {
    if (whole_depth_ > 0) {
      stack_.push_chars(s);
    } else if (skip_depth_ == 0) {
      // With both depths at zero a key can only belong to an object entered by its members, so a
      // frame exists. Appending joins a key cut between pieces: "Na" then "me" gives "Name".
      frames_.back().key.append(s.data(), s.size());
    }
    return true;
  }
  bool on_key(json::string_view s, std::size_t /*n*/, error_code& /*ec*/) {
    if (whole_depth_ > 0) {
      stack_.push_key(s);
    } else if (skip_depth_ == 0) {
      frames_.back().key.append(s.data(), s.size());
    }
    return true;
  }

  bool on_string_part(json::string_view s, std::size_t /*n*/, error_code& /*ec*/) {
    if (whole_depth_ > 0) {
      stack_.push_chars(s);
      return true;
    }
    if (skip_depth_ > 0) {
      return true;
    }
    // The sink is asked once per string, at its first part; string_open_ carries the answer to
    // later parts and to on_string().
    if (!string_open_) {
      string_open_ = true;
      string_take_ = decide(json::kind::string);
      if (string_take_ != JsonTake::Skip) {
        begin_whole();
      }
    }
    if (string_take_ != JsonTake::Skip) {
      stack_.push_chars(s);
    }
    return true;
  }
  bool on_string(json::string_view s, std::size_t /*n*/, error_code& ec) {
    if (whole_depth_ > 0) {
      stack_.push_string(s);
      return true;
    }
    if (skip_depth_ > 0) {
      return true;
    }
    // No part came before, so the string is all in `s` and the sink has not been asked yet.
    if (!string_open_) {
      string_take_ = decide(json::kind::string);
      if (string_take_ != JsonTake::Skip) {
        begin_whole();
      }
    }
    string_open_ = false;
    if (string_take_ == JsonTake::Skip) {
      value_done();
      return true;
    }
    stack_.push_string(s);
    return end_whole(ec);
  }

  // Nothing to collect: the finished number arrives converted in on_int64(), on_uint64() or
  // on_double().
  bool on_number_part(json::string_view /*s*/, error_code& /*ec*/) { return true; }
  bool on_int64(std::int64_t i, json::string_view /*s*/, error_code& ec) {
    return scalar(json::kind::int64, ec, [&] { stack_.push_int64(i); });
  }
  bool on_uint64(std::uint64_t u, json::string_view /*s*/, error_code& ec) {
    return scalar(json::kind::uint64, ec, [&] { stack_.push_uint64(u); });
  }
  bool on_double(double d, json::string_view /*s*/, error_code& ec) {
    return scalar(json::kind::double_, ec, [&] { stack_.push_double(d); });
  }
  bool on_bool(bool b, error_code& ec) {
    return scalar(json::kind::bool_, ec, [&] { stack_.push_bool(b); });
  }
  bool on_null(error_code& ec) {
    return scalar(json::kind::null, ec, [&] { stack_.push_null(); });
  }
  bool on_comment_part(json::string_view /*s*/, error_code& /*ec*/) { return true; }
  bool on_comment(json::string_view /*s*/, error_code& /*ec*/) { return true; }

 private:
  // An array or object taken by its members.
  struct Frame {
    bool object = false;
    std::string key;
    std::size_t index = 0;
  };

  // Where the value that begins now begins.
  JsonPath path() {
    // The returned span points into steps_ and its keys into frames_, so it holds only until the
    // next path() call or change of frames; a sink that needs it longer must copy the key texts
    // too.
    steps_.clear();
    for (const Frame& frame : frames_) {
      steps_.push_back(JsonStep{frame.object ? std::string_view(frame.key) : std::string_view(), frame.index});
    }
    return steps_;
  }

  JsonTake decide(json::kind kind) { return sink_.take(path(), kind); }

  bool begin_container(json::kind kind) {
    // Containers nested in a value taken whole only deepen the count; the sink is not asked about
    // them.
    if (whole_depth_ > 0) {
      ++whole_depth_;
      return true;
    }
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    switch (decide(kind)) {
      case JsonTake::Whole:
        begin_whole();
        whole_depth_ = 1;
        break;
      case JsonTake::Members:
        // Pushed after decide(), so the path given for a container names its enclosing containers
        // and not itself; the document's outermost value has an empty path.
        frames_.push_back(Frame{kind == json::kind::object, {}, 0});
        break;
      case JsonTake::Skip:
        skip_depth_ = 1;
        break;
    }
    return true;
  }

  bool end_container(json::kind kind, std::size_t n, error_code& ec) {
    if (whole_depth_ > 0) {
      if (kind == json::kind::array) {
        stack_.push_array(n);
      } else {
        stack_.push_object(n);
      }
      // Only the outermost end hands the value over: for [[1]] the depth goes 1, 2, 1, 0, and
      // end_whole() runs at 0.
      return --whole_depth_ > 0 || end_whole(ec);
    }
    if (skip_depth_ > 0) {
      if (--skip_depth_ == 0) {
        value_done();
      }
      return true;
    }
    // The container's own frame must go first, so that value_done() counts it in its parent.
    frames_.pop_back();
    value_done();
    return true;
  }

  template <class Push>
  bool scalar(json::kind kind, error_code& ec, Push push) {
    if (whole_depth_ > 0) {
      push();
      return true;
    }
    if (skip_depth_ > 0) {
      return true;
    }
    // A scalar has no members, so Members is handled like Whole here.
    if (decide(kind) == JsonTake::Skip) {
      value_done();
      return true;
    }
    begin_whole();
    push();
    return end_whole(ec);
  }

  void begin_whole() {
    // Each whole value starts again at the beginning of scratch_. The stack only points to the
    // arena and does not own it, so the arena must outlive what is built.
    arena_.emplace(scratch_.data(), scratch_.size());
    stack_.reset(json::storage_ptr(&*arena_));
  }

  // The value taken whole is complete: to the sink, then its arena goes.
  bool end_whole(error_code& ec) {
    {
      // The inner block destroys the value before arena_.reset() frees its memory; the sink's
      // reference is good only during the call. value_done() comes later, so path() still names
      // this value's place.
      const json::value value = stack_.release();
      problem_ = sink_.value(path(), value);
    }
    arena_.reset();
    value_done();
    if (!problem_.empty()) {
      // This code only makes the parser stop; the reason stays in problem_, where
      // JsonSplitParser::fail() finds it.
      ec = boost::system::errc::make_error_code(boost::system::errc::operation_canceled);
      return false;
    }
    return true;
  }

  void value_done() {
    if (!frames_.empty()) {
      // Skipped values count too: in [1,2,3] the last has index 2 even if the first two were
      // passed over. The key is emptied because the next one is appended to it.
      ++frames_.back().index;
      frames_.back().key.clear();
    }
  }

  // Held by reference: the sink must outlive the parser.
  JsonSink& sink_;
  std::vector<Frame> frames_;
  std::vector<JsonStep> steps_;
  // Inside a value taken whole (its nesting), or one read past.
  std::size_t whole_depth_ = 0;
  // Never above zero together with whole_depth_. Skipping [[1],2] takes it through 1, 2, 1, 0.
  std::size_t skip_depth_ = 0;
  // A string taken or read past at the members' level whose parts are still coming.
  bool string_open_ = false;
  JsonTake string_take_ = JsonTake::Whole;
  json::value_stack stack_;
  // A list's element is a few hundred bytes: its document fits here; a larger one takes the heap.
  std::array<unsigned char, 4096> scratch_{};
  std::optional<json::monotonic_resource> arena_;
  Problem problem_;
};

}  // namespace

class JsonSplitParser::Parser {
 public:
  explicit Parser(JsonSink& sink) : parser_(json::parse_options{}, sink) {}
  json::basic_parser<Splitter>& get() noexcept { return parser_; }

 private:
  json::basic_parser<Splitter> parser_;
};

JsonSplitParser::JsonSplitParser(JsonSink& sink) : parser_(std::make_unique<Parser>(sink)) {}
// Defined here because unique_ptr needs the complete Parser to delete it.
JsonSplitParser::~JsonSplitParser() = default;

bool JsonSplitParser::feed(std::string_view bytes) {
  if (failure_) {
    return false;
  }
  if (bytes.empty()) {
    return true;
  }
  auto& parser = parser_->get();
  boost::system::error_code ec;
  // `true` tells the parser that more may follow, so a value cut at the end of `bytes` is
  // suspended, not an error. For "{} x" it stops at x, having used 3 of 4 bytes.
  const std::size_t used = parser.write_some(true, bytes.data(), bytes.size(), ec);
  // Bytes after the complete answer, white space aside.
  if (!ec && used < bytes.size()) {
    ec = json::error::extra_data;
    parser.fail(ec);
  }
  if (ec) {
    fail(ec);
    return false;
  }
  return true;
}

std::optional<std::string> JsonSplitParser::finish() {
  if (!failure_) {
    boost::system::error_code ec;
    // `false` marks the end of input, which makes a cut document such as "[1," an error. A bare
    // number such as 12 is complete only now, so the sink can still be called from here.
    parser_->get().write_some(false, nullptr, 0, ec);
    if (ec) {
      fail(ec);
    }
  }
  return failure_;
}

void JsonSplitParser::fail(const boost::system::error_code& ec) {
  const Problem& problem = parser_->get().handler().problem();
  // The sink's problem goes first, since `ec` would then say only that the operation was canceled.
  failure_ = problem.empty() ? "invalid JSON: " + ec.message() : problem;
}

}  // namespace zarured::wire
