#pragma once

// How a StreamedBody reads: for the files that make streams (docker_client.cpp) and the one that
// instantiates them (docker_streams.cpp). It brings in the transport, and with it Beast.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "wire/docker_error.hpp"
#include "wire/http_pool.hpp"
#include "wire/streamed_body.hpp"

namespace zarured::wire {

// More than a chunk's framing of the body has arrived and waits to be read: a read returns at
// once. The daemon writes each chunk of a streamed body whole.
inline constexpr std::size_t arrived_bytes = 64;
[[nodiscard]] inline bool arrived(Answer& answer) {
  if (!answer.stream) {
    return false;
  }
  boost::system::error_code ignored;
  return answer.stream->socket().available(ignored) > arrived_bytes;
}

// A streamed answer's body turned into items as it arrives.
template <class Framer>
class StreamedBody<Framer>::Source {
 public:
  // A stream without a body: only what the framer already holds.
  explicit Source(Framer framer) : framer_(std::move(framer)) {}
  Source(Answer answer, Framer framer) : answer_(std::move(answer)), framer_(std::move(framer)) {}

  boost::asio::awaitable<std::optional<Item>> next() {
    bool gather = false;
    for (;;) {
      if (!gather) {
        if (auto item = framer_.take()) {
          co_return item;
        }
      }
      gather = false;
      // After the items that came before it; nothing is read after it.
      if (auto failure = framer_.take_failure()) {
        closed_ = true;
        answer_.reset();
        throw *failure;
      }
      if (!answer_ || closed_) {
        answer_.reset();
        co_return std::nullopt;
      }
      std::string_view piece;
      try {
        if constexpr (Framer::idle_limited) {
          piece = co_await read_piece(*answer_, chunk_);
        } else {
          piece = co_await read_piece_untimed(*answer_, chunk_);
        }
      } catch (const DockerError& e) {
        answer_.reset();
        // A read that close() ended is the end, not a failure.
        if (closed_) {
          co_return std::nullopt;
        }
        framer_.fail(e);
        continue;
      }
      if (closed_) {
        answer_.reset();
        co_return std::nullopt;
      }
      if (piece.empty()) {
        answer_.reset();
        framer_.finish();
      } else {
        framer_.feed(piece);
      }
      // Nothing more is read: the connection goes with the rest of the body.
      if (framer_.ended()) {
        answer_.reset();
      }
      if constexpr (requires { Framer::gather_bytes; }) {
        gather = answer_ && framer_.gathered() < Framer::gather_bytes && arrived(*answer_);
      }
    }
  }

  Framer& framer() noexcept { return framer_; }

  void close() {
    closed_ = true;
    // A read that waits ends with an error that next() takes for the end; the answer goes
    // when it does, since the read still uses it.
    if (answer_ && answer_->stream) {
      boost::system::error_code ignored;
      answer_->stream->socket().close(ignored);
    }
  }

 private:
  std::optional<Answer> answer_;
  Framer framer_;
  bool closed_ = false;
  std::array<char, Framer::chunk_bytes> chunk_{};
};

template <class Framer>
StreamedBody<Framer>::StreamedBody() noexcept = default;
template <class Framer>
Framer* StreamedBody<Framer>::framer() noexcept {
  return source_ ? &source_->framer() : nullptr;
}
template <class Framer>
StreamedBody<Framer>::StreamedBody(std::unique_ptr<Source> source) : source_(std::move(source)) {}
template <class Framer>
StreamedBody<Framer>::StreamedBody(StreamedBody&&) noexcept = default;
template <class Framer>
StreamedBody<Framer>& StreamedBody<Framer>::operator=(StreamedBody&&) noexcept = default;
template <class Framer>
StreamedBody<Framer>::~StreamedBody() = default;

template <class Framer>
boost::asio::awaitable<std::optional<typename StreamedBody<Framer>::Item>> StreamedBody<Framer>::next() {
  if (!source_) {
    co_return std::nullopt;
  }
  co_return co_await source_->next();
}

template <class Framer>
void StreamedBody<Framer>::close() {
  if (source_) {
    source_->close();
  }
}

}  // namespace zarured::wire
