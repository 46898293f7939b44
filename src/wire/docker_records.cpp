/*
 * Gives image lists their own text storage and fills the records from parsed JSON. An image goes
 * from its JSON object through append, which collects views, to push_back, which copies what they
 * point at into the list's Texts blocks and stores the image with views onto those copies. The
 * other readers fill records that own their strings. Each reader checks that the value has the
 * expected shape, reads its members and returns a Problem, where an empty one means success. After
 * a problem the output record may be partly filled.
 */
#include "wire/docker_records.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "wire/docker_records_json.hpp"

namespace zarured::wire {

// Where an image list keeps its texts and the arrays of views into them: blocks that are never
// moved or freed while the list lives, filled one after another.
class ImageSummaries::Texts {
 public:
  // A copy of `text` that lives as long as the blocks.
  std::string_view copy(std::string_view text) {
    // An empty text takes no room and needs no block; the view returned has a null data pointer.
    if (text.empty()) {
      return {};
    }
    auto* at = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  // A copy of every text of `texts`, and of the array of views onto them.
  std::span<const std::string_view> copy(std::span<const std::string_view> texts) {
    if (texts.empty()) {
      return {};
    }
    // The array is reserved before the texts it refers to. Copying a text may start a new block,
    // but `views` stays valid because the earlier blocks do not move.
    auto* views = static_cast<std::string_view*>(allocate(texts.size_bytes(), alignof(std::string_view)));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // The block is raw bytes, so each view is constructed in place. No destructor runs for it
      // later, which is fine for a trivially destructible string_view.
      new (views + i) std::string_view(copy(texts[i]));
    }
    return {views, texts.size()};
  }

  // Works as the copy above, for label pairs: one array of pairs, then each name and value as its
  // own text. Order and repeated names are kept.
  std::span<const std::pair<std::string_view, std::string_view>> copy(
      std::span<const std::pair<std::string_view, std::string_view>> pairs) {
    using Pair = std::pair<std::string_view, std::string_view>;
    if (pairs.empty()) {
      return {};
    }
    auto* views = static_cast<Pair*>(allocate(pairs.size_bytes(), alignof(Pair)));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      new (views + i) Pair(copy(pairs[i].first), copy(pairs[i].second));
    }
    return {views, pairs.size()};
  }

 private:
  // The first block is small, as most lists are; each next one doubles, up to the largest. A
  // large block takes many images, so its heap block's overhead is nothing per image.
  static constexpr std::size_t first_block = 2 * 1024;
  // Block sizes run 2, 4, 8, 16, 32 and 64 KiB, then stay at 64 KiB.
  static constexpr std::size_t largest_block = 64 * 1024;

  // Hands out `size` bytes at an address that is a multiple of `alignment`, which must not be
  // zero. The bytes are uninitialised, so the caller has to fill them before a view onto them is
  // used.
  void* allocate(std::size_t size, std::size_t alignment) {
    // An address 5 past a multiple of 8 needs (8 - 5) % 8 = 3 bytes of padding for alignment 8;
    // the outer remainder turns 8 into 0 for an address already aligned.
    const std::size_t padding = (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment;
    if (next_ == nullptr || padding + size > left_) {
      // Adding `alignment` leaves room for the largest possible padding, so the second call below
      // fits and the recursion ends there. A text of 100000 bytes gets a block of 100001, beyond
      // the usual largest size.
      const std::size_t block = std::max(size + alignment, next_block_);
      next_block_ = std::min(next_block_ * 2, largest_block);
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block));
      // What was left of the previous block is given up; later requests are filled from the new
      // one only.
      next_ = blocks_.back().get();
      left_ = block;
      return allocate(size, alignment);
    }
    std::byte* at = next_ + padding;
    next_ = at + size;
    // Cannot wrap below zero: the test above has made sure that padding and size fit in what is
    // left.
    left_ -= padding + size;
    return at;
  }

  // Growing this vector moves the owning pointers, not the blocks, so views into the blocks stay
  // valid.
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  // The first free byte of the last block, null before the first allocation; `left_` counts the
  // free bytes from here to the block's end.
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_block_ = first_block;
};

// The special members are defined here, not in the header, because unique_ptr needs the complete
// Texts to destroy it. Moving hands over the blocks themselves, so the addresses the images view
// do not change.
ImageSummaries::ImageSummaries() = default;
ImageSummaries::ImageSummaries(ImageSummaries&&) noexcept = default;
ImageSummaries& ImageSummaries::operator=(ImageSummaries&&) noexcept = default;
ImageSummaries::~ImageSummaries() = default;

// Goes through push_back to give the copy its own blocks. Copying `images_` alone would leave its
// views pointing into the other list, dangling once that list is gone.
ImageSummaries::ImageSummaries(const ImageSummaries& other) {
  images_.reserve(other.size());
  for (const ImageSummary& image : other) {
    push_back(image);
  }
}

ImageSummaries& ImageSummaries::operator=(const ImageSummaries& other) {
  if (this != &other) {
    // The copy is built in full before anything here is replaced, so an allocation that throws
    // leaves this list as it was.
    ImageSummaries copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// `image` may even be an element of this list: its texts are read while the blocks stay put, and
// the vector grows only at the end, from the local `kept`. If an allocation throws, no image is
// added.
void ImageSummaries::push_back(const ImageSummary& image) {
  if (!texts_) {
    texts_ = std::make_unique<Texts>();
  }
  // Takes over the numbers as they are; each view copied along with them is replaced below and
  // must not be left pointing at the caller's texts.
  ImageSummary kept = image;
  kept.Id = texts_->copy(image.Id);
  kept.ParentId = texts_->copy(image.ParentId);
  kept.RepoTags = texts_->copy(image.RepoTags);
  kept.RepoDigests = texts_->copy(image.RepoDigests);
  kept.Labels = texts_->copy(image.Labels);
  images_.push_back(kept);
}

// May move the ImageSummary elements and so invalidate references and iterators to them. The texts
// they view lie in the blocks, which are not touched.
void ImageSummaries::shrink_to_fit() { images_.shrink_to_fit(); }

// The records' readers: which members each record requires, which it may lack, and what null
// reads as.

using namespace json_read;

Problem read(const json::value& v, ProgressDetail& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  // The braced list evaluates each member read, left to right, before first_of is called, so a
  // problem in one member does not stop the later ones from being read.
  return first_of({optional(*o, "current", out.current), optional(*o, "total", out.total)});
}

// `lists` is the caller's working room for the tags, digests and labels. Once this returns, `out`
// holds its own copies and depends on neither `v` nor `lists`. After a problem nothing has been
// added to `out`.
Problem append(const json::value& v, ImageSummaries& out, ImageLists& lists) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  ImageSummary image;
  if (Problem p = first_of({required(*o, "Id", image.Id), required(*o, "ParentId", image.ParentId),
                            required(*o, "RepoTags", lists.RepoTags), required(*o, "RepoDigests", lists.RepoDigests),
                            required(*o, "Created", image.Created), required(*o, "Size", image.Size),
                            required(*o, "SharedSize", image.SharedSize),
                            required(*o, "VirtualSize", image.VirtualSize), required(*o, "Labels", lists.Labels),
                            required(*o, "Containers", image.Containers)});
      !p.empty()) {
    return p;
  }
  // The spans are taken only after the lists have been filled, since a list that is still growing
  // could move its elements.
  image.RepoTags = lists.RepoTags;
  image.RepoDigests = lists.RepoDigests;
  image.Labels = lists.Labels;
  out.push_back(image);
  return {};
}

Problem read(const json::value& v, Port& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "IP", out.IP), optional(*o, "PrivatePort", out.PrivatePort),
                   optional(*o, "PublicPort", out.PublicPort), optional(*o, "Type", out.Type)});
}

Problem read(const json::value& v, MountPoint& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Type", out.Type), optional(*o, "Name", out.Name)});
}

// With each member optional, an empty object reads as a summary that has none of them, so callers
// must test a member before using it.
Problem read(const json::value& v, ContainerSummary& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Id", out.Id), optional(*o, "Names", out.Names), optional(*o, "Image", out.Image),
                   optional(*o, "ImageID", out.ImageID), optional(*o, "Command", out.Command),
                   optional(*o, "Created", out.Created), optional(*o, "State", out.State),
                   optional(*o, "Status", out.Status), optional(*o, "Ports", out.Ports),
                   optional(*o, "Mounts", out.Mounts), optional(*o, "Labels", out.Labels)});
}

Problem read(const json::value& v, ImageInspect& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  if (Problem p = required(*o, "Id", out.Id); !p.empty()) {
    return p;
  }
  // Cleared before the early return below, so that a reused record does not keep the ports of an
  // earlier image when this one has no Config.
  out.ExposedPorts.clear();
  const auto config = o->find("Config");
  if (config == o->end() || config->value().is_null()) {
    return {};
  }
  const auto* c = config->value().if_object();
  if (c == nullptr) {
    return "member Config: expected an object";
  }
  // Only the keys are wanted: {"80/tcp": {}} gives the one entry "80/tcp".
  if (const auto ports = c->find("ExposedPorts"); ports != c->end()) {
    if (Problem p = read_keys(ports->value(), out.ExposedPorts); !p.empty()) {
      // The path is written out by hand because Config is walked here directly, without a record
      // and reader of its own.
      return "member Config.ExposedPorts: " + p;
    }
  }
  return {};
}

Problem read(const json::value& v, ContainerCreateResponse& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "Id", out.Id), required(*o, "Warnings", out.Warnings)});
}

Problem read(const json::value& v, InspectedConfig& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return optional(*o, "Tty", out.Tty);
}

Problem read(const json::value& v, ContainerState& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Status", out.Status), optional(*o, "Running", out.Running),
                   optional(*o, "ExitCode", out.ExitCode), optional(*o, "FinishedAt", out.FinishedAt)});
}

Problem read(const json::value& v, ContainerInspect& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Id", out.Id), optional(*o, "Config", out.Config), optional(*o, "State", out.State)});
}

// A line that reports a failed pull still reads without a problem, with `error` set; it is up to
// the caller to look at that member.
Problem read(const json::value& v, CreateImageInfo& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "id", out.id), optional(*o, "error", out.error), optional(*o, "status", out.status),
                   optional(*o, "progress", out.progress), optional(*o, "progressDetail", out.progressDetail)});
}

Problem read(const json::value& v, EventActor& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return optional(*o, "ID", out.ID);
}

Problem read(const json::value& v, EventMessage& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Type", out.Type), optional(*o, "Action", out.Action), optional(*o, "Actor", out.Actor)});
}


Problem read(const json::value& v, CpuUsage& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return optional(*o, "total_usage", out.total_usage);
}

// Serves both `cpu_stats` and `precpu_stats` of a sample, so the two have the same shape and can
// be compared member by member.
Problem read(const json::value& v, CpuStats& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "cpu_usage", out.cpu_usage), optional(*o, "system_cpu_usage", out.system_cpu_usage),
                   optional(*o, "online_cpus", out.online_cpus)});
}

Problem read(const json::value& v, MemoryStats& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "usage", out.usage), optional(*o, "limit", out.limit)});
}

// Absence is possible at two levels: `memory_stats` may be missing, or present without `usage`.
// Callers have to test both.
Problem read(const json::value& v, ContainerStats& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "read", out.read), optional(*o, "cpu_stats", out.cpu_stats),
                   optional(*o, "precpu_stats", out.precpu_stats), optional(*o, "memory_stats", out.memory_stats)});
}

Problem read(const json::value& v, ImageDeleteResponseItem& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Untagged", out.Untagged), optional(*o, "Deleted", out.Deleted)});
}

// A null list of removal items reads as empty: the daemon's answer when nothing was removed.
Problem read(const json::value& v, std::vector<ImageDeleteResponseItem>& out) {
  if (v.is_null()) {
    out.clear();
    return {};
  }
  // The qualified name with its explicit type picks the json_read template. A plain read(v, out)
  // would choose this very overload again and never end.
  return json_read::read<ImageDeleteResponseItem>(v, out);
}

Problem read(const json::value& v, ImagePruneResponse& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  // Both members are required, so an answer without `SpaceReclaimed` is a problem and is not
  // mistaken for zero bytes freed.
  return first_of({required(*o, "ImagesDeleted", out.ImagesDeleted),
                   required(*o, "SpaceReclaimed", out.SpaceReclaimed)});
}

namespace {

// A text member that may be absent or null: empty then.
Problem text_or_empty(const json::object& object, std::string_view name, std::string& out) {
  // Read into a local first, so that `out` keeps its value when there is a problem and is
  // overwritten in every other case, even when the member is absent.
  std::optional<std::string> text;
  if (Problem p = optional(object, name, text); !p.empty()) {
    return p;
  }
  out = std::move(text).value_or(std::string());
  return {};
}

// A number member that may be absent or null: -1 (not known) then.
Problem number_or_unknown(const json::object& object, std::string_view name, std::int64_t& out) {
  std::optional<std::int64_t> number;
  if (Problem p = optional(object, name, number); !p.empty()) {
    return p;
  }
  // A size of 0 stays 0, which keeps an empty volume apart from one whose size is not known.
  out = number.value_or(-1);
  return {};
}

}  // namespace

Problem read(const json::value& v, Volume& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  // `Labels` may be absent, and nothing below would then touch the list, so labels from an earlier
  // use of `out` are dropped first.
  out.Labels.clear();
  Problem labels;
  if (const auto it = o->find("Labels"); it != o->end()) {
    // The problem is kept, not returned at once, so that it can be listed after those of the text
    // members.
    if (labels = read(it->value(), out.Labels); !labels.empty()) {
      labels = "member Labels: " + labels;
    }
  }
  return first_of({required(*o, "Name", out.Name), text_or_empty(*o, "Driver", out.Driver),
                   text_or_empty(*o, "Mountpoint", out.Mountpoint), text_or_empty(*o, "CreatedAt", out.CreatedAt),
                   text_or_empty(*o, "Scope", out.Scope), std::move(labels)});
}

Problem read(const json::value& v, NetworkSummary& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "Id", out.Id), required(*o, "Name", out.Name)});
}

Problem read(const json::value& v, VolumeUsage& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  if (Problem p = required(*o, "Name", out.Name); !p.empty()) {
    return p;
  }
  // Set before the returns below, so a volume with absent or null UsageData reads as not known
  // even when `out` is reused.
  out.Size = -1;
  out.RefCount = -1;
  const auto usage = o->find("UsageData");
  if (usage == o->end() || usage->value().is_null()) {
    return {};
  }
  const auto* u = usage->value().if_object();
  if (u == nullptr) {
    return "member UsageData: expected an object";
  }
  if (Problem p = first_of({number_or_unknown(*u, "Size", out.Size), number_or_unknown(*u, "RefCount", out.RefCount)});
      !p.empty()) {
    // Joins the two levels into one path: "member Size: ..." loses its first 7 characters and
    // becomes "member UsageData.Size: ...". This relies on the problems from number_or_unknown
    // starting with "member ".
    return "member UsageData." + p.substr(std::string_view("member ").size());
  }
  return {};
}

Problem read(const json::value& v, VolumePruneResponse& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "VolumesDeleted", out.VolumesDeleted),
                   required(*o, "SpaceReclaimed", out.SpaceReclaimed)});
}

Problem read(const json::value& v, BuildCachePruneResponse& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "CachesDeleted", out.CachesDeleted),
                   required(*o, "SpaceReclaimed", out.SpaceReclaimed)});
}

// Only the two versions are required; an answer that lacks the platform details or the minimum API
// version still reads.
Problem read(const json::value& v, SystemVersion& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "Version", out.Version), required(*o, "ApiVersion", out.ApiVersion),
                   optional(*o, "MinAPIVersion", out.MinAPIVersion), optional(*o, "Os", out.Os),
                   optional(*o, "Arch", out.Arch), optional(*o, "KernelVersion", out.KernelVersion)});
}

}  // namespace zarured::wire
