/*
 * Turns JSON answer bodies of the Docker daemon into records while the bytes are still arriving.
 * AnswerDecoder passes the bytes to a JsonSplitParser, which asks a sink's take() whether to open,
 * deliver or skip a value; delivered values reach the sink's value(), where they become records,
 * sums or a problem text. SinkOf picks the sink for a result type. Once the last bytes are fed,
 * finish() asks the parser for a failure first and then takes the sink's result(). The list sinks
 * move their records out there, so it has to be the last call.
 */
#include "wire/answer_decoder.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/json/object.hpp>

#include "wire/docker_records_json.hpp"
#include "wire/json_splitter.hpp"
#include "wire/saturating.hpp"

namespace zarured::wire {

namespace json = boost::json;

namespace {

using json_read::optional;
using json_read::read;

// A list answer: each element taken whole as it completes.
template <class List>
class ListSink : public JsonSink {
 public:
  JsonTake take(JsonPath path, json::kind kind) override {
    // Anything but an array is taken whole, to be refused.
    return path.empty() && kind == json::kind::array ? JsonTake::Members : JsonTake::Whole;
  }
  Problem value(JsonPath path, const json::value& value) override {
    // An empty path means the body itself was delivered, which take() asks for just when it is not
    // an array.
    if (path.empty()) {
      return "expected a list";
    }
    if (Problem p = add(value); !p.empty()) {
      return "element " + std::to_string(path.front().index) + ": " + p;
    }
    return {};
  }
  List result() {
    list_.shrink_to_fit();
    return std::move(list_);
  }

 private:
  Problem add(const json::value& value) {
    // ImageSummaries is filled by append(), which gets the same lists_ for each element. The
    // constexpr test keeps the branch that reads one record at a time from being instantiated for
    // it.
    if constexpr (std::is_same_v<List, ImageSummaries>) {
      return append(value, list_, lists_);
    } else {
      typename List::value_type record{};
      if (Problem p = read(value, record); !p.empty()) {
        return p;
      }
      list_.push_back(std::move(record));
      return {};
    }
  }

  List list_;
  ImageLists lists_;
};

// The disk usage answer: its top-level object by members, the images and containers one by one.
class DiskUsageSink : public JsonSink {
 public:
  // The path's length is the depth: empty is the answer itself, one step a top-level member, two
  // an element of one of the four lists. A list member is opened when it is an array; of another
  // kind it comes whole to value(), which accepts null and refuses the rest. Members not named
  // here are skipped.
  JsonTake take(JsonPath path, json::kind kind) override {
    if (path.empty()) {
      return kind == json::kind::object ? JsonTake::Members : JsonTake::Whole;
    }
    if (path.size() == 1) {
      const std::string_view name = path.front().key;
      // Seen{} marks the member as present, because seen defaults to true. A null list therefore
      // passes the check in result() with a count of 0.
      if (name == "Images" || name == "Containers") {
        // A member that comes twice counts as its last, as everywhere else.
        (name == "Images" ? images_ : containers_) = Seen{};
        return kind == json::kind::array ? JsonTake::Members : JsonTake::Whole;
      }
      if (name == "Volumes" || name == "BuildCache") {
        // A list that comes twice counts as its last; a null one is no list.
        (name == "Volumes" ? volumes_ : build_cache_) = Seen{kind == json::kind::array};
        return kind == json::kind::array ? JsonTake::Members : JsonTake::Whole;
      }
      return name == "LayersSize" || name == "BuilderSize" ? JsonTake::Whole : JsonTake::Skip;
    }
    return JsonTake::Whole;
  }

  Problem value(JsonPath path, const json::value& value) override {
    if (path.empty()) {
      return "expected an object";
    }
    const std::string_view name = path.front().key;
    if (path.size() == 1) {
      if (name == "LayersSize") {
        layers_seen_ = true;
        if (Problem p = read(value, usage_.LayersSize); !p.empty()) {
          return "member LayersSize: " + p;
        }
        return {};
      }
      if (name == "BuilderSize") {
        // Cleared first, so that nothing of an earlier BuilderSize can remain.
        builder_size_.reset();
        if (Problem p = read(value, builder_size_); !p.empty()) {
          return "member BuilderSize: " + p;
        }
        return {};
      }
      // A list member that is no list: null reads as empty.
      return value.is_null() ? Problem() : "member " + std::string(name) + ": expected a list";
    }
    // Made only for a problem: most answers have none.
    const auto element = [&] {
      return "member " + std::string(name) + ": element " + std::to_string(path[1].index) + ": ";
    };
    const auto* object = value.if_object();
    if (object == nullptr) {
      return element() + "expected an object";
    }
    if (name == "Images") {
      ++images_.count;
      return {};
    }
    if (name == "Volumes") {
      return add_volume(*object, element);
    }
    if (name == "BuildCache") {
      std::optional<std::int64_t> size;
      if (Problem p = optional(*object, "Size", size); !p.empty()) {
        return element() + p;
      }
      ++build_cache_.count;
      // Absent, null and negative sizes add nothing: records of 100, -5 and null leave bytes at
      // 100.
      build_cache_.bytes = saturating_add(build_cache_.bytes, std::max<std::int64_t>(size.value_or(0), 0));
      return {};
    }
    std::optional<std::int64_t> size_rw;
    if (Problem p = optional(*object, "SizeRw", size_rw); !p.empty()) {
      return "member Containers: element " + std::to_string(path[1].index) + ": " + p;
    }
    ++containers_.count;
    containers_.bytes = saturating_add(containers_.bytes, size_rw.value_or(0));
    return {};
  }

  // The required members are checked in a fixed order, so an answer lacking both LayersSize and
  // Images reports LayersSize.
  Decoded<DiskUsage> result() {
    if (!layers_seen_) {
      return DecodeFailure{"missing member LayersSize"};
    }
    if (!images_.seen) {
      return DecodeFailure{"missing member Images"};
    }
    if (!containers_.seen) {
      return DecodeFailure{"missing member Containers"};
    }
    usage_.images = images_.count;
    usage_.containers = containers_.count;
    usage_.containers_size_rw = containers_.bytes;
    usage_.volumes = volumes_.count;
    usage_.volumes_size = volumes_.bytes;
    // A BuildCache list decides the size even when it is empty; BuilderSize counts only without
    // one, and 0 without either. With record sizes 30 and 12 and a BuilderSize of 99 the result is
    // 42; with an empty list and the same BuilderSize it is 0.
    usage_.build_cache_size = build_cache_.seen ? build_cache_.bytes : builder_size_.value_or(0);
    return usage_;
  }

 private:
  // One volume: counted, and its size added when the daemon knows it.
  template <class Element>
  Problem add_volume(const json::object& volume, const Element& element) {
    // -1 stands for not known. It stays when UsageData, or the member in it, is absent or null.
    std::int64_t size = -1;
    std::int64_t ref_count = -1;
    if (const auto usage = volume.find("UsageData"); usage != volume.end() && !usage->value().is_null()) {
      const auto* data = usage->value().if_object();
      if (data == nullptr) {
        return element() + "member UsageData: expected an object";
      }
      std::optional<std::int64_t> known;
      if (Problem p = optional(*data, "Size", known); !p.empty()) {
        // The substr cuts the leading "member " so that the outer name can go before the inner
        // one: "member Size: ..." becomes "member UsageData.Size: ...". It relies on optional()
        // beginning its texts with that word.
        return element() + "member UsageData." + p.substr(std::string_view("member ").size());
      }
      size = known.value_or(-1);
      std::optional<std::int64_t> users;
      if (Problem p = optional(*data, "RefCount", users); !p.empty()) {
        return element() + "member UsageData." + p.substr(std::string_view("member ").size());
      }
      ref_count = users.value_or(-1);
    }
    std::optional<std::string> name;
    if (Problem p = optional(volume, "Name", name); !p.empty()) {
      return element() + p;
    }
    usage_.volume_usage.push_back(VolumeUsage{name.value_or(""), size, ref_count});
    ++volumes_.count;
    // The -1 of an unknown size must not lower the sum: volumes of 10, -1 and 0 bytes give three
    // entries and a total of 10.
    if (size > 0) {
      volumes_.bytes = saturating_add(volumes_.bytes, size);
    }
    return {};
  }

  // What is gathered about one list member. The members below start with seen false, and take()
  // replaces them when the list comes.
  struct Seen {
    bool seen = true;
    std::size_t count = 0;
    std::int64_t bytes = 0;
  };
  DiskUsage usage_;
  bool layers_seen_ = false;
  Seen images_{false};
  Seen containers_{false};
  // Not required: each reads as none when absent.
  Seen volumes_{false};
  Seen build_cache_{false};
  std::optional<std::int64_t> builder_size_;
};

// An answer object whose one list member, `Volumes`, holds the records: each element taken whole
// as it completes, every other member read past.
template <class Record>
class VolumesSink : public JsonSink {
 public:
  JsonTake take(JsonPath path, json::kind kind) override {
    if (path.empty()) {
      return kind == json::kind::object ? JsonTake::Members : JsonTake::Whole;
    }
    if (path.size() == 1) {
      if (path.front().key != "Volumes") {
        return JsonTake::Skip;
      }
      // A member that comes twice counts as its last.
      seen_ = true;
      // Elements of an earlier Volumes are dropped before the new ones arrive; a null member
      // likewise leaves none.
      records_.clear();
      return kind == json::kind::array ? JsonTake::Members : JsonTake::Whole;
    }
    return JsonTake::Whole;
  }

  Problem value(JsonPath path, const json::value& value) override {
    if (path.empty()) {
      return "expected an object";
    }
    if (path.size() == 1) {
      // Null reads as empty.
      return value.is_null() ? Problem() : "member Volumes: expected a list";
    }
    Record record{};
    if (Problem p = read(value, record); !p.empty()) {
      return "member Volumes: element " + std::to_string(path[1].index) + ": " + p;
    }
    records_.push_back(std::move(record));
    return {};
  }

  // A missing Volumes is a failure, while null or an empty list gives an empty vector. The records
  // are moved out, so a second call would not find them.
  Decoded<std::vector<Record>> records() {
    if (!seen_) {
      return DecodeFailure{"missing member Volumes"};
    }
    records_.shrink_to_fit();
    return std::move(records_);
  }

 private:
  bool seen_ = false;
  std::vector<Record> records_;
};

class VolumeListSink : public VolumesSink<Volume> {
 public:
  Decoded<std::vector<Volume>> result() { return records(); }
};

class VolumeSizesSink : public VolumesSink<VolumeUsage> {
 public:
  Decoded<VolumeSizes> result() {
    auto volumes = records();
    // The failure is carried over by hand, because the two Decoded types are different variants.
    if (auto* failure = std::get_if<DecodeFailure>(&volumes)) {
      return std::move(*failure);
    }
    return VolumeSizes{std::move(std::get<std::vector<VolumeUsage>>(volumes))};
  }
};

// Maps a result type to its sink. The primary template has no definition, so an AnswerDecoder of
// an unlisted type does not compile; a new type needs a specialization here and an instantiation
// at the end.
template <class T>
struct SinkOf;
template <>
struct SinkOf<ImageSummaries> {
  using type = ListSink<ImageSummaries>;
};
template <>
struct SinkOf<std::vector<ContainerSummary>> {
  using type = ListSink<std::vector<ContainerSummary>>;
};
template <>
struct SinkOf<DiskUsage> {
  using type = DiskUsageSink;
};

template <>
struct SinkOf<std::vector<Volume>> {
  using type = VolumeListSink;
};
template <>
struct SinkOf<VolumeSizes> {
  using type = VolumeSizesSink;
};

// The result of feed() can be dropped here, because finish() reports the failure in either case.
template <class T>
Decoded<T> decode_whole(std::string_view body) {
  AnswerDecoder<T> decoder;
  decoder.feed(body);
  return decoder.finish();
}


}  // namespace

template <class T>
class AnswerDecoder<T>::Impl {
 public:
  bool feed(std::string_view bytes) { return parser_.feed(bytes); }

  // A parser failure wins, so the partly filled sink of a refused body is not handed out.
  Decoded<T> finish() {
    if (auto failure = parser_.finish()) {
      return DecodeFailure{std::move(*failure)};
    }
    return sink_.result();
  }

 private:
  // Must stay declared before parser_: members are built in this order, and the parser is given
  // the sink. Both live behind impl_, so moving an AnswerDecoder does not move the sink.
  typename SinkOf<T>::type sink_;
  JsonSplitParser parser_{sink_};
};

template <class T>
AnswerDecoder<T>::AnswerDecoder() : impl_(std::make_unique<Impl>()) {}
template <class T>
AnswerDecoder<T>::AnswerDecoder(AnswerDecoder&&) noexcept = default;
template <class T>
AnswerDecoder<T>& AnswerDecoder<T>::operator=(AnswerDecoder&&) noexcept = default;
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
template <class T>
AnswerDecoder<T>::~AnswerDecoder() = default;

template <class T>
bool AnswerDecoder<T>::feed(std::string_view bytes) {
  return impl_->feed(bytes);
}

template <class T>
Decoded<T> AnswerDecoder<T>::finish() {
  return impl_->finish();
}

// The member definitions are not in the header, which declares these types extern. Each one must
// be instantiated here, or its users fail to link.
template class AnswerDecoder<ImageSummaries>;
template class AnswerDecoder<std::vector<ContainerSummary>>;
template class AnswerDecoder<DiskUsage>;
template class AnswerDecoder<std::vector<Volume>>;
template class AnswerDecoder<VolumeSizes>;

Decoded<ImageSummaries> decode_image_list(std::string_view body) { return decode_whole<ImageSummaries>(body); }

Decoded<std::vector<ContainerSummary>> decode_container_list(std::string_view body) {
  return decode_whole<std::vector<ContainerSummary>>(body);
}

Decoded<DiskUsage> decode_disk_usage(std::string_view body) { return decode_whole<DiskUsage>(body); }

Decoded<std::vector<Volume>> decode_volume_list(std::string_view body) {
  return decode_whole<std::vector<Volume>>(body);
}

Decoded<VolumeSizes> decode_volume_sizes(std::string_view body) { return decode_whole<VolumeSizes>(body); }

}  // namespace zarured::wire
