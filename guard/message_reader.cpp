/*
 * Finds where HTTP messages end by feeding their bytes to Beast's parser, which follows the
 * framing while the body is not stored. A RequestReader is given the head through read_head until
 * that reports done or refused, then the body through read_body; a ResponseReader takes both
 * through read. The `used` count of a step tells the caller how many bytes belong to the message,
 * and what lies past them must be offered again or belongs to the next message. A parser holds the
 * state of a single message, so the next one needs a new reader.
 */
#include "guard/message_reader.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "guard/limits.hpp"

namespace zarured::guard {

namespace beast = boost::beast;
namespace http = beast::http;
using beast::string_view;

namespace {

// Whether a head holds a line that continues the one before it (CRLF then a space or
// a tab): Beast joins such lines into one value and does not report them.
bool has_folded_line(std::string_view head) {
  // In "A: b\r\n c\r\n\r\n" the line end after b is followed by a space, so the head is folded.
  // The size test covers the line end that closes the head, which has nothing after it.
  for (auto at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    if (at + 2 < head.size() && (head[at + 2] == ' ' || head[at + 2] == '\t')) {
      return true;
    }
  }
  return false;
}

// Beast reads the body's framing; the body's bytes are passed on by the caller, not kept.
template <bool IsRequest>
struct PassingParser : http::basic_parser<IsRequest> {
  PassingParser() {
    // The body limit is lifted because Beast's default one would end a large upload or download
    // with an error; the bytes pass through and take no memory here.
    this->header_limit(static_cast<std::uint32_t>(max_head_bytes));
    this->body_limit(boost::none);
  }

  void on_request_impl(http::verb, string_view, string_view, int, beast::error_code& ec) override { ec = {}; }
  void on_response_impl(int, string_view, int, beast::error_code& ec) override { ec = {}; }
  void on_field_impl(http::field, string_view, string_view, beast::error_code& ec) override { ec = {}; }
  void on_header_impl(beast::error_code& ec) override { ec = {}; }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code& ec) override { ec = {}; }
  // Returning the whole size tells the parser that all these bytes are consumed, so they count in
  // what put() returns. A smaller number would leave body bytes unaccounted for.
  std::size_t on_body_impl(string_view body, beast::error_code& ec) override {
    ec = {};
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, beast::error_code& ec) override { ec = {}; }
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, beast::error_code& ec) override {
    ec = {};
    return body.size();
  }
  void on_finish_impl(beast::error_code& ec) override { ec = {}; }
};

// need_more only asks for further bytes; callers must tell it apart from the errors that end a
// message.
bool is_blocking(const beast::error_code& ec) { return ec == http::error::need_more; }

}  // namespace

// Gathers the head while Beast parses it. Method, target and fields are copied, as the views point
// into the caller's buffer. read_head moves `head` out when it is complete; the two flags stay
// behind for the questions asked later.
struct RequestReader::Parser : PassingParser<true> {
  RequestHead head;
  bool upgrade = false;
  bool head_request = false;

  void on_request_impl(http::verb, string_view method, string_view target, int version,
                       beast::error_code& ec) override {
    head.method.assign(method.data(), method.size());
    head.target.assign(target.data(), target.size());
    head.version = static_cast<unsigned>(version);
    ec = {};
  }
  void on_field_impl(http::field, string_view name, string_view value, beast::error_code& ec) override {
    // Trailer fields come here too once the body has ended; they are not the head's.
    if (!is_header_done()) {
      head.fields.push_back({std::string(name), std::string(value)});
      upgrade = upgrade || same_letters(name, "Upgrade");
    }
    ec = {};
  }

  // Looks among the fields recorded so far, so it is of use only before read_head has moved the
  // head out.
  [[nodiscard]] bool saw(std::string_view name) const {
    for (const auto& field : head.fields) {
      if (same_letters(field.name, name)) {
        return true;
      }
    }
    return false;
  }
};

// Not eager, the parser stops after the head even when body bytes follow in the same buffer; this
// is what makes `used` the head's length.
RequestReader::RequestReader() : parser_(std::make_unique<Parser>()) { parser_->eager(false); }
// Defined here, where Parser is a complete type, as the unique_ptr needs for deleting it. A reader
// that was moved from has no parser: it may only be assigned to or destroyed.
RequestReader::RequestReader(RequestReader&&) noexcept = default;
RequestReader& RequestReader::operator=(RequestReader&&) noexcept = default;
RequestReader::~RequestReader() = default;

RequestReader::HeadStep RequestReader::read_head(std::string_view bytes) {
  HeadStep step;
  if (bytes.empty()) {
    return step;
  }
  beast::error_code ec;
  const std::size_t used = parser_->put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  if (is_blocking(ec) || (!ec && !parser_->is_header_done())) {
    // The caller's buffer holds no more than max_head_bytes, so a head still incomplete at that
    // size could never be finished.
    if (bytes.size() >= max_head_bytes) {
      step.state = HeadStep::State::refused;
      step.reason = Reason::head_too_large;
    }
    return step;
  }
  if (ec) {
    step.state = HeadStep::State::refused;
    // Beast stops at the first field that makes the framing ambiguous; the fields
    // before it tell which conflict it was.
    if (ec == http::error::header_limit) {
      step.reason = Reason::head_too_large;
    } else if (ec == http::error::bad_version) {
      step.reason = Reason::version;
    } else if (ec == http::error::bad_content_length) {
      // "Transfer-Encoding: chunked" followed by "Content-Length: 5" ends here with the first
      // field already recorded, and is reported as length_and_chunked. "Content-Length: 5x" alone
      // is a bad_content_length.
      step.reason = parser_->saw("Transfer-Encoding") ? Reason::length_and_chunked : Reason::bad_content_length;
    } else if (ec == http::error::multiple_content_length) {
      step.reason = Reason::many_content_lengths;
    } else if (ec == http::error::bad_transfer_encoding) {
      step.reason = parser_->saw("Content-Length") ? Reason::length_and_chunked : Reason::transfer_encoding;
    } else {
      step.reason = Reason::malformed;
    }
    return step;
  }
  step.state = HeadStep::State::done;
  step.used = used;
  // Must come before the move below, which empties the method.
  parser_->head_request = parser_->head.method == "HEAD";
  step.head = std::move(parser_->head);
  // Only the head's own bytes are searched; a body may hold a line end and a space without meaning
  // anything.
  step.head.folded = has_folded_line(bytes.substr(0, used));
  parser_->head = {};
  // From here on one call should take as much of the body as the buffer holds, not a single piece
  // of it.
  parser_->eager(true);
  return step;
}

RequestReader::BodyStep RequestReader::read_body(std::string_view bytes) {
  BodyStep step;
  // Asked before looking at the bytes: a request without a body is done as soon as its head is,
  // and must report so even for an empty buffer.
  step.done = parser_->is_done();
  if (step.done || bytes.empty()) {
    return step;
  }
  beast::error_code ec;
  // The parser stops at the message's end. With a length of 5 and "helloGET /" in the buffer, used
  // is 5 and done is true; "GET /" is left for the next reader.
  step.used = parser_->put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  step.done = parser_->is_done();
  // A chunk header or trailer that does not fit the buffer is no real one.
  step.bad = (ec && !is_blocking(ec)) || (step.used == 0 && !step.done && bytes.size() >= max_head_bytes);
  return step;
}

bool RequestReader::body_done() const { return parser_->is_done(); }
bool RequestReader::keep_alive() const { return parser_->keep_alive(); }
bool RequestReader::asks_upgrade() const { return parser_->upgrade; }
bool RequestReader::is_head_request() const { return parser_->head_request; }

struct ResponseReader::Parser : PassingParser<false> {
  unsigned status = 0;

  void on_response_impl(int code, string_view, int, beast::error_code& ec) override {
    status = static_cast<unsigned>(code);
    ec = {};
  }
};

// Eager from the start, so one read can cover the head and the body behind it. skip() has to be
// set before any byte is parsed: an answer to HEAD may state a length, and without it done() would
// wait for a body that never comes.
ResponseReader::ResponseReader(bool answers_head) : parser_(std::make_unique<Parser>()) {
  parser_->eager(true);
  parser_->skip(answers_head);
}
ResponseReader::ResponseReader(ResponseReader&&) noexcept = default;
ResponseReader& ResponseReader::operator=(ResponseReader&&) noexcept = default;
ResponseReader::~ResponseReader() = default;

ResponseReader::Step ResponseReader::read(std::string_view bytes) {
  Step step;
  if (bytes.empty() || parser_->is_done()) {
    return step;
  }
  beast::error_code ec;
  step.used = parser_->put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  // Using nothing is normal while a piece is incomplete, and turns into an error only once the
  // buffer is full and can bring no more.
  step.bad = (ec && !is_blocking(ec)) || (step.used == 0 && !parser_->is_done() && bytes.size() >= max_head_bytes);
  return step;
}

bool ResponseReader::head_done() const { return parser_->is_header_done(); }
bool ResponseReader::done() const { return parser_->is_done(); }
unsigned ResponseReader::status() const { return parser_->status; }
// For such a response done() does not turn true by itself, since the reader is not told of the
// close: the caller has to take the end of the connection as the end of the body.
bool ResponseReader::until_eof() const { return parser_->need_eof(); }
bool ResponseReader::keep_alive() const { return parser_->keep_alive(); }

}  // namespace zarured::guard
