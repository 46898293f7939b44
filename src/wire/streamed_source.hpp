#pragma once

// How a StreamedBody reads: for the files that make streams (docker_client.cpp) and the one that
// instantiates them (docker_streams.cpp). It brings in the transport, and with it Beast.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/system/error_code.hpp>

#include "wire/docker_error.hpp"
#include "wire/http_pool.hpp"
#include "wire/streamed_body.hpp"

namespace zarured::wire {

// Parser steps one look at what has arrived takes at most: a chunk's end, its successor's size
// line, its bytes.
inline constexpr int arrived_steps = 4;

// Bytes of the answer that have arrived and wait to be read: in its buffer and in the socket.
[[nodiscard]] inline std::size_t arrived_bytes(Answer& answer) {
  if (!answer.stream) {
    return 0;
  }
  boost::system::error_code ignored;
  return answer.buffer.size() + answer.stream->socket().available(ignored);
}

// The next piece of the body when its bytes have arrived already, read without waiting; nothing
// when a read would wait, or did not bring body bytes (the next read that waits tells the body's
// end or a failure as it always does).
[[nodiscard]] inline std::optional<std::string_view> arrived_piece(Answer& answer, std::span<char> chunk) {
  if (!answer.stream || answer.parser->is_done()) {
    return std::nullopt;
  }
  auto& socket = answer.stream->socket();
  boost::system::error_code ec;
  // A read of the socket's own that would wait says so instead (reads of the stream's coroutines
  // are unaffected).
  socket.non_blocking(true, ec);
  if (ec) {
    return std::nullopt;
  }
  auto& body = answer.parser->get().body();
  body.data = chunk.data();
  body.size = chunk.size();
  // A step may take only a chunk's framing: a few more, until body bytes come or a read would wait.
  for (int step = 0; step < arrived_steps && !ec && body.size == chunk.size() && !answer.parser->is_done(); ++step) {
    boost::beast::http::read_some(*answer.stream, answer.buffer, *answer.parser, ec);
  }
  boost::system::error_code ignored;
  socket.non_blocking(false, ignored);
  if (const std::size_t got = chunk.size() - body.size; got > 0) {
    return std::string_view(chunk.data(), got);
  }
  return std::nullopt;
}

// A streamed answer's body turned into items as it arrives.
template <class Framer>
class StreamedBody<Framer>::Source {
 public:
  // A stream without a body: only what the framer already holds.
  explicit Source(Framer framer) : framer_(std::move(framer)) {}
  Source(Answer answer, Framer framer) : answer_(std::move(answer)), framer_(std::move(framer)) {}

  boost::asio::awaitable<std::optional<Item>> next() {
    for (;;) {
      if (auto item = framer_.take()) {
        co_return item;
      }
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
      // What had arrived by the end of this read comes with it, up to the framer's bound; what
      // arrives meanwhile waits for the next item, so that a steady flow is handed over steadily.
      if constexpr (requires { Framer::gather_bytes; }) {
        std::size_t budget = answer_ ? std::min(arrived_bytes(*answer_), Framer::gather_bytes) : 0;
        while (answer_ && !framer_.ended() && budget > 0) {
          const std::optional<std::string_view> more =
              arrived_piece(*answer_, std::span<char>(chunk_).first(std::min(budget, chunk_.size())));
          if (!more) {
            break;
          }
          budget -= std::min(budget, more->size());
          framer_.feed(*more);
        }
        if (framer_.ended()) {
          answer_.reset();
        }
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
