// Requests and answers as raw bytes: where heads and bodies end, what Beast lets through
// that the guard must refuse itself, and what it refuses for the guard.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "guard/limits.hpp"
#include "guard/message_reader.hpp"

namespace zarured::guard {
namespace {

// Feeds hand-written bytes to RequestReader and ResponseReader and checks how many are used,
// whether the message is done or bad, and which Reason a refusal carries. A request goes through
// read_head until its state is done, then the bytes after the head go to read_body; verdict also
// runs check_request on the finished head. Answers go through the single read of ResponseReader,
// head and body together. A reader keeps its place between calls, so each case starts with a new
// one, and bytes not used must be offered again.
constexpr std::uint16_t port = 2375;
// A field line with its CRLF but without the empty line that ends a head: a test can add fields
// after it and must add the last CRLF itself.
const std::string host = "Host: 127.0.0.1:2375\r\n";

// What the guard does with a request's head: nothing when it passes, else why not.
std::optional<Reason> verdict(std::string_view raw) {
  RequestReader reader;
  const auto step = reader.read_head(raw);
  if (step.state == RequestReader::HeadStep::State::refused) {
    return step.reason;
  }
  // An unfinished head is a mistake in the test's own bytes. Without the recorded failure the
  // nullopt below would read as a pass for a case that expects no refusal.
  if (step.state == RequestReader::HeadStep::State::need_more) {
    ADD_FAILURE() << "the head is not complete";
    return std::nullopt;
  }
  // Reached only with a finished head. Refusals by the reader and by this check come out as the
  // same kind of value, so a case does not tell which of the two stopped it.
  if (const auto refused = check_request(step.head, port)) {
    return refused->reason;
  }
  return std::nullopt;
}

TEST(RequestReader, RefusesWhatBeastWouldReadOneWayAndDockerdAnother) {
  struct Case {
    const char* name;
    std::string raw;
    std::optional<Reason> reason;
  };
  const std::string post = "POST /v1.40/containers/create HTTP/1.1\r\n" + host;
  const std::vector<Case> cases = {
      {"a plain request", "GET /_ping HTTP/1.1\r\n" + host + "\r\n", std::nullopt},
      {"HTTP/1.0", "GET /_ping HTTP/1.0\r\n" + host + "\r\n", std::nullopt},
      {"Host between tabs", "GET /_ping HTTP/1.1\r\nHost:\t127.0.0.1:2375\t\r\n\r\n", std::nullopt},
      // Beast stops at these itself; the guard says which conflict it was.
      {"Content-Length then Transfer-Encoding", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
       Reason::length_and_chunked},
      {"Transfer-Encoding then Content-Length", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
       Reason::length_and_chunked},
      {"two different Content-Lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n",
       Reason::many_content_lengths},
      {"Content-Length not a number", post + "Content-Length: 0x5\r\n\r\n", Reason::bad_content_length},
      {"Transfer-Encoding chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       Reason::transfer_encoding},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", Reason::version},
      {"lines ending in LF alone", "GET /_ping HTTP/1.1\nHost: 127.0.0.1:2375\n\n", Reason::version},
      {"control byte in the target", "GET /_pi\x01ng HTTP/1.1\r\n" + host + "\r\n", Reason::malformed},
      {"space before the colon", "GET /_ping HTTP/1.1\r\nHost : 127.0.0.1:2375\r\n\r\n", Reason::malformed},
      {"line beginning with a space", "GET /_ping HTTP/1.1\r\n Host: 127.0.0.1:2375\r\n\r\n", Reason::malformed},
      // Beast accepts these; the guard refuses them.
      {"Transfer-Encoding gzip with Content-Length", post + "Transfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\n",
       Reason::length_and_chunked},
      {"Transfer-Encoding gzip", post + "Transfer-Encoding: gzip\r\n\r\n", Reason::transfer_encoding},
      {"Transfer-Encoding chunked, chunked", post + "Transfer-Encoding: chunked, chunked\r\n\r\n",
       Reason::transfer_encoding},
      {"Transfer-Encoding gzip, then chunked", post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n",
       Reason::transfer_encoding},
      {"Transfer-Encoding on HTTP/1.0 (dockerd ignores it)",
       "POST /v1.40/containers/create HTTP/1.0\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
       Reason::transfer_encoding},
      {"Content-Length twice, the same", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\n",
       Reason::many_content_lengths},
      {"Content-Length as a list", post + "Content-Length: 5, 5\r\n\r\n", Reason::bad_content_length},
      {"folded line", post + "X-Note: a\r\n b\r\nContent-Length: 0\r\n\r\n", Reason::folded},
      {"folded Host", "GET /_ping HTTP/1.1\r\nHost: 127.0.0.1:2375\r\n\tevil.example\r\n\r\n",
       Reason::foreign_host},
      {"absolute-form target", "GET http://127.0.0.1:2375/_ping HTTP/1.1\r\n" + host + "\r\n", Reason::target_form},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verdict(c.raw), c.reason);
  }
}

TEST(RequestReader, ReadsAHeadThatArrivesByteByByte) {
  const std::string head = "POST /v1.40/containers/create HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n";
  // Behind the head come the two bytes that Content-Length announces and the start of another
  // request, so both calls are offered more than they may use.
  const std::string raw = head + "{}GET /_ping HTTP/1.1\r\n";
  RequestReader reader;
  // Each call gets the head from its first byte again, one byte longer, not just the new byte. The
  // last round lacks only the final LF.
  for (std::size_t size = 1; size < head.size(); ++size) {
    ASSERT_EQ(reader.read_head(std::string_view(raw).substr(0, size)).state,
              RequestReader::HeadStep::State::need_more)
        << size;
  }
  const auto step = reader.read_head(raw);
  ASSERT_EQ(step.state, RequestReader::HeadStep::State::done);
  // The head's own bytes, to be passed on as they are.
  EXPECT_EQ(step.used, head.size());
  EXPECT_EQ(step.head.method, "POST");
  EXPECT_EQ(step.head.target, "/v1.40/containers/create");
  ASSERT_EQ(step.head.fields.size(), 2u);
  EXPECT_EQ(step.head.fields[1].name, "Content-Length");
  EXPECT_FALSE(reader.body_done());

  // 23 bytes are offered and 2 used; the 21 of the next request line stay for whoever reads on.
  const auto body = reader.read_body(std::string_view(raw).substr(head.size()));
  EXPECT_EQ(body.used, 2u);
  EXPECT_TRUE(body.done);
  EXPECT_FALSE(body.bad);
  EXPECT_TRUE(reader.keep_alive());
}

TEST(RequestReader, RefusesAHeadOverTheBound) {
  // Stops inside a field value, so the padding alone sets the size. unfinished comes to exactly
  // max_head_bytes with no end of head in it, and that is already refused.
  const std::string start = "GET /_ping HTTP/1.1\r\n" + host + "X-Pad: ";
  // Too large before it ends, and too large once it ends.
  const std::string unfinished = start + std::string(max_head_bytes - start.size(), 'a');
  const std::string finished = start + std::string(max_head_bytes, 'a') + "\r\n\r\n";
  for (const auto& raw : {unfinished, finished}) {
    RequestReader reader;
    const auto step = reader.read_head(raw);
    EXPECT_EQ(step.state, RequestReader::HeadStep::State::refused);
    EXPECT_EQ(step.reason, Reason::head_too_large);
  }
  // Just under the bound passes.
  const std::string fits = start + std::string(max_head_bytes - start.size() - 5, 'a') + "\r\n\r\n";
  // The padding leaves 5 bytes free and the two CRLFs take 4, so fits is max_head_bytes - 1 long.
  // The subtraction is unsigned: a start too long for the bound would wrap it round.
  ASSERT_LT(fits.size(), max_head_bytes);
  EXPECT_EQ(verdict(fits), std::nullopt);
}

// Feeds `body` in pieces of `piece` bytes as the relay does: what a step does not use is
// offered again with the next piece. Returns the bytes used and whether it ended or broke.
struct BodyRead {
  std::size_t used = 0;
  bool done = false;
  bool bad = false;
};
// received is how far the bytes have come in, read.used how far they were consumed; each step sees
// the stretch between. piece must be above 0, or received would never move.
BodyRead read_body_in_pieces(RequestReader& reader, std::string_view body, std::size_t piece) {
  BodyRead read;
  std::size_t received = 0;
  while (!read.done && !read.bad) {
    received = std::min(body.size(), received + piece);
    const auto step = reader.read_body(body.substr(read.used, received - read.used));
    read.used += step.used;
    read.done = step.done;
    read.bad = step.bad;
    // Nothing used is normal while bytes are still to come, as a chunk line may be split. Once all
    // have come in, the same bytes would be offered without end, so the loop gives up with neither
    // done nor bad.
    if (received == body.size() && step.used == 0 && !step.done) {
      break;
    }
  }
  return read;
}

TEST(RequestReader, FollowsAChunkedBodyToItsEndAndNoFurther) {
  const std::string head = "POST /v1.41/images/load HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n";
  // Size 1a is 16 + 10 = 26, the alphabet; the extension after the semicolon is not part of the
  // size. The trailer and the empty line after it still belong to the body.
  const std::string body = "5\r\nhello\r\n1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: t\r\n\r\n";
  const std::string next = "GET /_ping HTTP/1.1\r\n" + host + "\r\n";
  // Sizes 1, 3 and 7 split chunk lines and data at different places; the last offers body and next
  // request at once, where reading too far would show in used.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, body.size() + next.size()}) {
    SCOPED_TRACE(piece);
    RequestReader reader;
    ASSERT_EQ(reader.read_head(head).state, RequestReader::HeadStep::State::done);
    const auto read = read_body_in_pieces(reader, body + next, piece);
    EXPECT_TRUE(read.done);
    EXPECT_FALSE(read.bad);
    EXPECT_EQ(read.used, body.size());
    // The trailer is not taken for a field of the head.
    EXPECT_TRUE(reader.keep_alive());
  }
}

TEST(RequestReader, StopsAtBrokenChunks) {
  struct Case {
    const char* name;
    std::string body;
    // 0 where the first chunk line is itself broken. In the row without CRLF, the 5, CR, LF and
    // the five letters of hello make 8, and the break is the X in place of CR.
    std::size_t good;  // bytes before the break, passed on
  };
  // The first five are read by dockerd's own server, each in its own way.
  const std::vector<Case> cases = {
      {"space after the size", "5 \r\nhello\r\n0\r\n\r\n", 0},
      {"chunk line ending in LF alone", "5\nhello\r\n0\r\n\r\n", 0},
      {"size in 0x form", "0x5\r\nhello\r\n0\r\n\r\n", 0},
      {"negative size", "-5\r\nhello\r\n0\r\n\r\n", 0},
      {"no CRLF after the data", "5\r\nhelloXX0\r\n\r\n", 8},
      {"not hexadecimal", "zz\r\nhello\r\n0\r\n\r\n", 0},
      {"size over 64 bits", "1ffffffffffffffff\r\nhello\r\n0\r\n\r\n", 0},
  };
  const std::string head = "POST /v1.40/containers/create HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestReader reader;
    ASSERT_EQ(reader.read_head(head).state, RequestReader::HeadStep::State::done);
    const auto read = read_body_in_pieces(reader, c.body, c.body.size());
    EXPECT_TRUE(read.bad);
    EXPECT_FALSE(read.done);
    EXPECT_EQ(read.used, c.good);
  }
}

TEST(RequestReader, RefusesAChunkLineThatDoesNotFitTheBuffer) {
  RequestReader reader;
  ASSERT_EQ(reader.read_head("POST /v1.41/images/load HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n")
                .state,
            RequestReader::HeadStep::State::done);
  // A legal size and the start of an extension, then no CRLF: max_head_bytes + 2 bytes in all.
  // Taken as merely unfinished, such a line would have to be kept and offered again, ever longer.
  const std::string line = "5;" + std::string(max_head_bytes, 'x');
  const auto step = reader.read_body(line);
  EXPECT_TRUE(step.bad);
}

TEST(RequestReader, PassesALengthBodyAsItComes) {
  RequestReader reader;
  ASSERT_EQ(reader.read_head("POST /v1.41/images/load HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n").state,
            RequestReader::HeadStep::State::done);
  auto step = reader.read_body("0123");
  EXPECT_EQ(step.used, 4u);
  EXPECT_FALSE(step.done);
  // Only the new bytes are offered, since the first 4 were used. 10 - 4 = 6 are still due, which
  // leaves GET unread.
  step = reader.read_body("456789GET");
  EXPECT_EQ(step.used, 6u);
  EXPECT_TRUE(step.done);
}

TEST(RequestReader, TellsUpgradesHeadRequestsAndClosingRequests) {
  RequestReader exec;
  ASSERT_EQ(exec.read_head("POST /v1.41/exec/x/start HTTP/1.1\r\n" + host +
                           "Connection: Upgrade\r\nUpgrade: tcp\r\nContent-Length: 2\r\n\r\n")
                .state,
            RequestReader::HeadStep::State::done);
  EXPECT_TRUE(exec.asks_upgrade());
  EXPECT_FALSE(exec.is_head_request());

  RequestReader head;
  ASSERT_EQ(head.read_head("HEAD /_ping HTTP/1.1\r\n" + host + "\r\n").state, RequestReader::HeadStep::State::done);
  EXPECT_TRUE(head.is_head_request());
  // With neither Content-Length nor Transfer-Encoding a request has no body, so it is done without
  // a call to read_body.
  EXPECT_TRUE(head.body_done());

  RequestReader closing;
  ASSERT_EQ(closing.read_head("GET /_ping HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n").state,
            RequestReader::HeadStep::State::done);
  EXPECT_FALSE(closing.keep_alive());

  RequestReader old;
  ASSERT_EQ(old.read_head("GET /_ping HTTP/1.0\r\n" + host + "\r\n").state, RequestReader::HeadStep::State::done);
  // HTTP/1.0 closes unless the request asks to stay open; HTTP/1.1 stays open unless told to
  // close, as in the case above.
  EXPECT_FALSE(old.keep_alive());
}

struct AnswerRead {
  std::size_t used = 0;
  bool bad = false;
};
AnswerRead read_answer(ResponseReader& reader, std::string_view bytes) {
  const auto step = reader.read(bytes);
  return {step.used, step.bad};
}

TEST(ResponseReader, FindsWhereEachKindOfAnswerEnds) {
  {
    SCOPED_TRACE("101 to exec: the stream follows the head");
    const std::string head =
        "HTTP/1.1 101 UPGRADED\r\nContent-Type: application/vnd.docker.raw-stream\r\nConnection: Upgrade\r\n"
        "Upgrade: tcp\r\n\r\n";
    ResponseReader reader(false);
    // The length 10 is given because the bytes hold zeros, and a plain C string would end at the
    // first of them. None of the 10 may count as used.
    const auto read = read_answer(reader, head + std::string("\x01\0\0\0\0\0\0\x02hi", 10));
    EXPECT_EQ(read.used, head.size());
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(reader.status(), 101u);
  }
  {
    SCOPED_TRACE("hijacked attach without a length: until dockerd closes");
    ResponseReader reader(false);
    const std::string raw = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.docker.raw-stream\r\n\r\nbytes";
    const auto read = read_answer(reader, raw);
    EXPECT_TRUE(reader.head_done());
    EXPECT_TRUE(reader.until_eof());
    EXPECT_FALSE(reader.done());
    // The body bytes are all used although the end is unknown; only the peer closing ends such an
    // answer, hence done is false.
    EXPECT_EQ(read.used, raw.size());
  }
  {
    SCOPED_TRACE("100 Continue is a whole answer of its own");
    ResponseReader reader(false);
    const auto read = read_answer(reader, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n");
    // 21 characters of status line and two CRLFs make 25. The 201 that follows is left for another
    // reader.
    EXPECT_EQ(read.used, 25u);
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(reader.status(), 100u);
  }
  {
    SCOPED_TRACE("the answer to HEAD has no body, whatever its length says");
    ResponseReader reader(true);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    const auto read = read_answer(reader, head + "HTTP/1.1 200 OK\r\n");
    // Waiting for the announced 2 bytes would swallow the HT of the next answer.
    EXPECT_EQ(read.used, head.size());
    EXPECT_TRUE(reader.done());
    EXPECT_TRUE(reader.keep_alive());
  }
  {
    SCOPED_TRACE("a chunked stream in pieces, chunk lines split");
    ResponseReader reader(false);
    // Each 9 counts the 7 characters of the JSON object and a CRLF that is data; the second CRLF
    // closes the chunk. A reader that looked for line ends instead of counting would stop too
    // soon.
    const std::string raw =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n{\"a\":1}\r\n\r\n9\r\n{\"b\":2}\r\n\r\n0\r\n\r\n";
    std::size_t used = 0;
    for (std::size_t received = 1; received <= raw.size() && !reader.done(); ++received) {
      used += read_answer(reader, std::string_view(raw).substr(used, received - used)).used;
    }
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(used, raw.size());
  }
  {
    SCOPED_TRACE("Connection: close");
    ResponseReader reader(false);
    read_answer(reader, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(reader.done());
    EXPECT_FALSE(reader.keep_alive());
  }
  {
    SCOPED_TRACE("not HTTP");
    ResponseReader reader(false);
    EXPECT_TRUE(read_answer(reader, "SSH-2.0-OpenSSH\r\n\r\n").bad);
  }
}

}  // namespace
}  // namespace zarured::guard
