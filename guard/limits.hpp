#pragma once

// Every bound and time limit of the guard, each with why it has its size.
// The command line may set the time limits and the connection bound (for tests
// and tuning); these are the defaults, what the distribution runs with.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zarured::guard {

// A request arriving while dockerd starts waits this long for it: dockerd answers
// within seconds here, a first start of a fresh distribution with its containerd
// within tens of seconds.
inline constexpr std::chrono::seconds engine_start_wait{60};

// Once told to stop, the guard gives dockerd this long before it kills it: dockerd
// gives running containers 15 s (its shutdown timeout) and then kills them itself.
inline constexpr std::chrono::seconds engine_stop_wait{60};

// A request head must arrive whole within this time of its first byte (of the
// connection's start for a new connection): local tools send a head in one write;
// this leaves room for a loaded machine, not for a client that trickles its head.
inline constexpr std::chrono::seconds client_head_time{30};

// A kept-alive connection may wait this long for its next request: longer than
// clients keep an idle connection in use, and they check one before reusing it
// (Go's, urllib3's and the program's own pool); closing it frees its place.
inline constexpr std::chrono::seconds idle_keep_alive_time{120};

// A request or response head larger than this is refused: heads of the docker CLI,
// docker-py and the program are a few hundred bytes, docker build's saved registry
// logins a few KiB. It is also the size of each of a connection's two buffers.
inline constexpr std::size_t max_head_bytes = 64 * 1024;

// Open client connections at most; past it a new one gets 503 at once. Tools hold a
// few each, the program one per event stream besides; each costs two descriptors and
// up to two buffers of max_head_bytes.
inline constexpr std::size_t max_open_connections = 256;

// The refusal log is started anew (the old one kept as PATH.1) past this size:
// some 5,000 refusals of about 200 bytes.
inline constexpr std::uint64_t refusal_log_bytes = 1024 * 1024;

// After a refusal the guard reads and drops what the client still sends, for this
// long at most, so that the client reads the refusal instead of a reset connection.
inline constexpr std::chrono::seconds refusal_linger{2};

// How often the guard asks a starting dockerd whether it answers yet.
inline constexpr std::chrono::milliseconds engine_poll_interval{100};

// After a request has gone to dockerd, the guard's loop looks for the answer this long
// without sleeping: dockerd answers a ping within about 40 µs here and a list of a few
// images within about 170 µs (nine in ten within 220 µs, nearly all within 500 µs), and
// a sleeping thread takes tens of µs to wake. Each request costs at most this much
// processor time in looking; idle, the guard sleeps.
inline constexpr std::chrono::microseconds answer_spin{500};

// After an answer has ended on a kept-alive connection, the loop looks for the next
// request this long without sleeping: a client with more to ask sends it within tens of µs.
inline constexpr std::chrono::microseconds next_request_spin{100};

// The limits a running guard applies.
struct Limits {
  std::chrono::steady_clock::duration start_wait = engine_start_wait;
  std::chrono::steady_clock::duration stop_wait = engine_stop_wait;
  std::chrono::steady_clock::duration head_time = client_head_time;
  std::chrono::steady_clock::duration idle_time = idle_keep_alive_time;
  std::size_t max_connections = max_open_connections;
};

}  // namespace zarured::guard
