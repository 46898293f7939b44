#pragma once

// Where HTTP/1.1 messages begin and end as their bytes pass through, read with
// Beast's parser; the bytes themselves are left as they came, to be passed on.

#include <cstddef>
#include <memory>
#include <string_view>

#include "guard/request_check.hpp"

namespace zarured::guard {

// One request from a client: its head whole, then its body piece by piece.
class RequestReader {
 public:
  RequestReader();
  RequestReader(RequestReader&&) noexcept;
  RequestReader& operator=(RequestReader&&) noexcept;
  ~RequestReader();

  struct HeadStep {
    enum class State { need_more, done, refused };
    State state = State::need_more;
    std::size_t used = 0;  // when done: the head's length, from the first byte given
    RequestHead head;      // when done
    Reason reason{};       // when refused
  };
  // Reads the head from the start of `bytes`, which hold everything received of it
  // so far (up to max_head_bytes). need_more until the head is complete.
  [[nodiscard]] HeadStep read_head(std::string_view bytes);

  struct BodyStep {
    std::size_t used = 0;  // bytes of the body (framing included) at the start of `bytes`
    bool done = false;     // the body has ended; what follows is the next request's
    bool bad = false;      // the framing is broken at `used`
  };
  // After the head: reads what `bytes` holds of the body. A chunk header is read
  // only whole: used stays 0 until `bytes` holds all of it.
  [[nodiscard]] BodyStep read_body(std::string_view bytes);

  // After the head.
  [[nodiscard]] bool body_done() const;
  [[nodiscard]] bool keep_alive() const;
  // The request asks to switch protocols (it has an Upgrade field).
  [[nodiscard]] bool asks_upgrade() const;
  [[nodiscard]] bool is_head_request() const;

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

// One response from dockerd, head and body, piece by piece.
class ResponseReader {
 public:
  // `answers_head`: the request was HEAD, so the response has no body whatever it says.
  explicit ResponseReader(bool answers_head);
  ResponseReader(ResponseReader&&) noexcept;
  ResponseReader& operator=(ResponseReader&&) noexcept;
  ~ResponseReader();

  struct Step {
    std::size_t used = 0;  // bytes of this response at the start of `bytes`
    bool bad = false;      // not a valid response, or a head over max_head_bytes
  };
  // Reads what `bytes` holds of the response; the head is read only whole (used
  // stays 0 until it is complete), the body as far as it goes.
  [[nodiscard]] Step read(std::string_view bytes);

  [[nodiscard]] bool head_done() const;
  [[nodiscard]] bool done() const;
  // After the head.
  [[nodiscard]] unsigned status() const;
  // The body runs until dockerd closes the connection (no length, not chunked).
  [[nodiscard]] bool until_eof() const;
  [[nodiscard]] bool keep_alive() const;

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace zarured::guard
