#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace zarured::wire {

// The body of an answer that the daemon streams (a pull's progress, the event stream, a
// container's log), read as it arrives and turned into items by a Framer. The stream owns its
// connection, reads one bounded chunk at a time, and drops the connection once the body has
// ended, the framer has taken its last bytes, or the stream is closed.
//
// A Framer has:
//   using Item;                              what next() gives
//   static constexpr std::size_t chunk_bytes; the most one read takes
//   static constexpr bool idle_limited;       reads wait at most the client's idle limit; without
//                                             it, reads wait as long as the daemon is silent
//   void feed(std::string_view bytes);        the next bytes of the body
//   void finish();                            the body has ended
//   void fail(const DockerError& error);      the connection failed (the framer's last event)
//   std::optional<Item> take();               the oldest item ready
//   std::optional<DockerError> take_failure(); once every item before it has been taken: the
//                                             failure to throw, once
//   bool ended() const;                       nothing more is to be read
// and may have, to hand over with one read what had arrived by its end as one item:
//   static constexpr std::size_t gather_bytes; the most one item gathers so
template <class Framer>
class StreamedBody {
 public:
  using Item = typename Framer::Item;
  class Source;

  // A stream that has ended, without items.
  StreamedBody() noexcept;
  explicit StreamedBody(std::unique_ptr<Source> source);
  StreamedBody(StreamedBody&&) noexcept;
  StreamedBody& operator=(StreamedBody&&) noexcept;
  ~StreamedBody();

  // The next item, as soon as the framer has made it; nothing once the stream has ended or has
  // been closed. Throws the framer's failure (DockerError) after the items that came before it;
  // the stream has ended then.
  [[nodiscard]] boost::asio::awaitable<std::optional<Item>> next();
  // Ends the stream and its connection: a next() that waits returns nothing. Call it on the
  // executor that runs next() (the job's strand).
  void close();
  // The framer, to tell it what the request could not (a log's TTY flag, asked for alongside)
  // before the first next(); none for a stream that has ended.
  [[nodiscard]] Framer* framer() noexcept;

 private:
  std::unique_ptr<Source> source_;
};

}  // namespace zarured::wire
