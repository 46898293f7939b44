/*
 * Decodes two short container answers, a resource sample and a process list, from complete bodies.
 * decode_with parses the body into a temporary JSON document and gives it to a reader, read_sample
 * or read_top, that fills a fresh record. read_sample first finds the sections of the answer and
 * then hands them to their own readers. Problems come back as texts, an empty one meaning success,
 * and callers put the member's name in front, so the final message reads as a path to the faulty
 * value.
 */
#include "wire/container_usage.hpp"

#include <array>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include "wire/json_reading.hpp"
#include "wire/saturating.hpp"

namespace zarured::wire {

namespace json = boost::json;

namespace {

using json_read::Problem;

// The object at `name` in `o`, or none when it is absent or null; a problem when it is no object.
Problem object_at(const json::object& o, std::string_view name, const json::object*& out) {
  // Cleared first, so that absent and null both leave nullptr without a problem. A pointer that is
  // set refers into the parsed document and is valid only while that lives.
  out = nullptr;
  const auto it = o.find(name);
  if (it == o.end() || it->value().is_null()) {
    return {};
  }
  out = it->value().if_object();
  if (out == nullptr) {
    return "member " + std::string(name) + ": expected an object";
  }
  return {};
}

// Reads from a section that may itself be missing: a null o gives none, not a problem.
Problem integer_at(const json::object* o, std::string_view name, std::optional<std::int64_t>& out) {
  if (o == nullptr) {
    out.reset();
    return {};
  }
  return json_read::optional(*o, name, out);
}

// Adds the member `name` of `o` to `sum` when it is there.
Problem add_at(const json::object& o, std::string_view name, std::int64_t& sum) {
  std::optional<std::int64_t> value;
  if (Problem p = json_read::optional(o, name, value); !p.empty()) {
    return p;
  }
  // An absent or null member adds 0. The sum spans several interfaces, hence saturating_add and
  // not a plain signed addition.
  sum = saturating_add(sum, value.value_or(0));
  return {};
}

// Serves both cpu_stats and precpu_stats. With a null stats the values become none. online is null
// for the earlier sample, since UsageSample keeps no core count for it.
Problem read_cpu(const json::object* stats, std::optional<std::int64_t>& total, std::optional<std::int64_t>& system,
                 std::optional<std::int64_t>* online) {
  const json::object* usage = nullptr;
  if (stats != nullptr) {
    if (Problem p = object_at(*stats, "cpu_usage", usage); !p.empty()) {
      return p;
    }
  }
  if (Problem p = integer_at(usage, "total_usage", total); !p.empty()) {
    // total_usage lies one object deeper than the other values, so the inner name is added here
    // and the outer one by read_sample: "member cpu_stats: member cpu_usage: ...".
    return "member cpu_usage: " + p;
  }
  if (Problem p = integer_at(stats, "system_cpu_usage", system); !p.empty()) {
    return p;
  }
  return online != nullptr ? integer_at(stats, "online_cpus", *online) : Problem{};
}

Problem read_memory(const json::object* memory, UsageSample& out) {
  if (memory == nullptr) {
    return {};
  }
  // Both integers are read before first_of sees the results, because the initializer list is
  // evaluated first.
  if (Problem p = json_read::first_of({integer_at(memory, "usage", out.memory_usage), integer_at(memory, "limit", out.memory_limit)});
      !p.empty()) {
    return p;
  }
  const json::object* stats = nullptr;
  // When stats is merely absent p is empty, so the same return serves success and failure.
  if (Problem p = object_at(*memory, "stats", stats); !p.empty() || stats == nullptr) {
    return p;
  }
  // cgroup v1 names the hierarchy's sum total_inactive_file; v2 has inactive_file alone.
  if (Problem p = integer_at(stats, "total_inactive_file", out.inactive_file); !p.empty() || out.inactive_file) {
    // Reached with a problem or with the v1 sum found. In the second case reading must stop: v1
    // also has an inactive_file, for the cgroup alone, which would replace the sum. With a total
    // of 500 and an inactive_file of 300 the result stays 500.
    return p.empty() ? p : "member stats: " + p;
  }
  if (Problem p = integer_at(stats, "inactive_file", out.inactive_file); !p.empty()) {
    return "member stats: " + p;
  }
  return {};
}

// Adds up the interfaces: rx_bytes of 100 on one and 50 on another give net_received 150. Without
// networks the sums stay 0, which looks the same as no traffic.
Problem read_networks(const json::object* networks, UsageSample& out) {
  if (networks == nullptr) {
    return {};
  }
  for (const auto& [name, value] : *networks) {
    const json::object* counters = value.if_object();
    if (counters == nullptr) {
      return "member " + std::string(name) + ": expected an object";
    }
    if (Problem p = json_read::first_of({add_at(*counters, "rx_bytes", out.net_received), add_at(*counters, "tx_bytes", out.net_sent)});
        !p.empty()) {
      return "member " + std::string(name) + ": " + p;
    }
  }
  return {};
}

// cgroup v1 writes the operations "Read" and "Write" (and "Sync", "Total", ...), v2 "read" and "write".
Problem read_block(const json::object* blkio, UsageSample& out) {
  if (blkio == nullptr) {
    return {};
  }
  const auto it = blkio->find("io_service_bytes_recursive");
  if (it == blkio->end() || it->value().is_null()) {
    return {};
  }
  const json::array* entries = it->value().if_array();
  if (entries == nullptr) {
    return "member io_service_bytes_recursive: expected a list";
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const json::object* entry = (*entries)[i].if_object();
    std::optional<std::string> op;
    std::optional<std::int64_t> value;
    // The null test has to come first, since the other branch dereferences entry.
    Problem p = entry == nullptr ? Problem("expected an object")
                                 : json_read::first_of({json_read::optional(*entry, "op", op), json_read::optional(*entry, "value", value)});
    if (!p.empty()) {
      return "member io_service_bytes_recursive: element " + std::to_string(i) + ": " + p;
    }
    // Entries come per device and operation, so reads of 10 and 20 on two devices give block_read
    // 30. Other operations are passed over; adding "Total" as well would count the same bytes
    // twice.
    if (op == "read" || op == "Read") {
      out.block_read = saturating_add(out.block_read, value.value_or(0));
    } else if (op == "write" || op == "Write") {
      out.block_written = saturating_add(out.block_written, value.value_or(0));
    }
  }
  return {};
}

// An absent or null section stays nullptr, and its reader then leaves the fields at none or 0.
// After a problem out may be partly filled; decode_with does not return it.
Problem read_sample(const json::value& v, UsageSample& out) {
  const json::object* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  const json::object* cpu = nullptr;
  const json::object* precpu = nullptr;
  const json::object* memory = nullptr;
  const json::object* networks = nullptr;
  const json::object* blkio = nullptr;
  if (Problem p = json_read::first_of({object_at(*o, "cpu_stats", cpu), object_at(*o, "precpu_stats", precpu),
                            object_at(*o, "memory_stats", memory), object_at(*o, "networks", networks),
                            object_at(*o, "blkio_stats", blkio)});
      !p.empty()) {
    return p;
  }
  if (Problem p = read_cpu(cpu, out.cpu_total, out.system_total, &out.online_cpus); !p.empty()) {
    return "member cpu_stats: " + p;
  }
  if (Problem p = read_cpu(precpu, out.previous_cpu_total, out.previous_system_total, nullptr); !p.empty()) {
    return "member precpu_stats: " + p;
  }
  if (Problem p = read_memory(memory, out); !p.empty()) {
    return "member memory_stats: " + p;
  }
  if (Problem p = read_networks(networks, out); !p.empty()) {
    return "member networks: " + p;
  }
  if (Problem p = read_block(blkio, out); !p.empty()) {
    return "member blkio_stats: " + p;
  }
  return {};
}

// Rows are not compared with the number of titles, so a user of ContainerTop must check a row's
// length before indexing it by column.
Problem read_top(const json::value& v, ContainerTop& out) {
  const json::object* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  std::optional<std::vector<std::string>> titles;
  if (Problem p = json_read::optional(*o, "Titles", titles); !p.empty()) {
    return p;
  }
  out.titles = titles.value_or(std::vector<std::string>{});
  const auto it = o->find("Processes");
  if (it == o->end() || it->value().is_null()) {
    return {};
  }
  const json::array* rows = it->value().if_array();
  if (rows == nullptr) {
    return "member Processes: expected a list";
  }
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // The row is appended before it is read, so a failed read leaves an unfinished row in out,
    // which decode_with then discards.
    if (Problem p = json_read::read((*rows)[i], out.processes.emplace_back()); !p.empty()) {
      return "member Processes: element " + std::to_string(i) + ": " + p;
    }
  }
  return {};
}

template <class T, class Reader>
Decoded<T> decode_with(std::string_view body, Reader reader) {
  // An answer is a few KiB (more with many networks or block devices): most fit here.
  std::array<unsigned char, 8192> scratch;
  // The resource fills scratch first and takes heap memory when that is used up, so longer answers
  // still parse. The declaration order matters: value is destroyed before resource, and resource
  // before scratch. Nothing in out may point into value, which ends with this call.
  json::monotonic_resource resource(scratch.data(), scratch.size());
  boost::system::error_code ec;
  const json::value value = json::parse(body, ec, &resource);
  if (ec) {
    return DecodeFailure{"invalid JSON: " + ec.message()};
  }
  T out{};
  if (Problem p = reader(value, out); !p.empty()) {
    return DecodeFailure{std::move(p)};
  }
  return out;
}

}  // namespace

Decoded<UsageSample> decode_usage_sample(std::string_view body) {
  return decode_with<UsageSample>(body, read_sample);
}

Decoded<ContainerTop> decode_container_top(std::string_view body) { return decode_with<ContainerTop>(body, read_top); }

}  // namespace zarured::wire
