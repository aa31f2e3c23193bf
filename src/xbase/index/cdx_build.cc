// Building a tag in bulk: the entries sorted outside the tree, then the
// tree written bottom up, leaf level first, each page filled.
#include "xbase/index/cdx_internal.h"
#include "xbase/index/cdx_sort.h"

namespace xbase {
namespace cdx_internal {
namespace {

// The sorted entries of a tag being built without repeats (for a unique
// tag, one a key: the lowest record number comes first).
class KeptEntries {
 public:
  KeptEntries(EntrySorter& sorter, const TagImpl& order, bool unique)
      : sorter_(sorter), order_(order), unique_(unique) {}

  Result<bool> next(std::string_view& k, uint32_t& r) {
    for (;;) {
      Result<bool> got = sorter_.next(k, r);
      if (!got || !*got) return got;
      if (have_prev_ && (unique_ || prev_recno_ == r) && order_.compare(prev_key_, k) == 0) continue;
      prev_key_.assign(k.data(), k.size());
      prev_recno_ = r;
      have_prev_ = true;
      return true;
    }
  }

 private:
  EntrySorter& sorter_;
  const TagImpl& order_;
  bool unique_;
  std::string prev_key_;
  uint32_t prev_recno_ = 0;
  bool have_prev_ = false;
};

// Packs one level of a tag's tree into full pages from its entries in
// order. A page is written once the next one is started (it then knows its
// right sibling); each page's largest entry goes to the level above.
class LevelBuilder {
 public:
  LevelBuilder(FileImpl& file, const TagImpl& tag, bool leaves, LevelEntries& upper)
      : file_(file), tag_(tag), leaves_(leaves), kl_(static_cast<size_t>(tag.info_.key_length)),
        upper_(upper) {}

  // Starts the level's first page.
  Status start() {
    Result<uint32_t> off = file_.alloc_page();
    if (!off) return off.status();
    cur_ = Node();
    cur_.offset = *off;
    cur_.attr = leaves_ ? kAttrLeaf : 0;
    cur_.key_length = tag_.info_.key_length;
    cur_.fill = tag_.fill_;
    return Status::ok();
  }

  // The next entry of the level; `child` is the page below it (interior
  // levels).
  Status add(std::string_view k, uint32_t r, uint32_t child) {
    bool fits;
    size_t add = 0;
    if (leaves_) {
      add = cdx::leaf_key_bytes(cur_.size() ? cur_.key(cur_.size() - 1) : std::string_view(), k,
                                tag_.fill_);
      uint32_t m = std::max(max_rec_, r);
      fits = (cur_.size() + 1) * cdx::leaf_info_bytes(tag_.info_.key_length, m) + key_bytes_ + add <=
             cdx::kLeafSpace;
    } else {
      fits = (cur_.size() + 1) * (kl_ + cdx::kBranchPointers) <= cdx::kInteriorSpace;
    }
    if (!fits) {
      if (have_done_) {
        Status s = write(done_);
        if (!s) return s;
      }
      Node prev = std::move(cur_);
      Status s = start();
      if (!s) return s;
      prev.right = cur_.offset;
      cur_.left = prev.offset;
      s = finish(prev);
      if (!s) return s;
      done_ = std::move(prev);
      have_done_ = true;
      key_bytes_ = 0;
      max_rec_ = 0;
      if (leaves_) add = cdx::leaf_key_bytes(std::string_view(), k, tag_.fill_);
    }
    cur_.insert(cur_.size(), k, r, child);
    key_bytes_ += add;
    max_rec_ = std::max(max_rec_, r);
    return Status::ok();
  }

  // Writes the level's last pages. A level of one page is the root:
  // `*is_root` says so and offset() is that page.
  Status end(bool* is_root) {
    Status s;
    if (have_done_) {
      s = write(done_);
      if (!s) return s;
    }
    *is_root = !have_done_;
    if (*is_root) {
      cur_.attr |= kAttrRoot;
      return write(cur_);
    }
    s = finish(cur_);
    if (s) s = write(cur_);
    return s;
  }

  uint32_t offset() const { return cur_.offset; }

 private:
  Status finish(Node& n) { return upper_.add(n.key(n.size() - 1), n.recnos.back(), n.offset); }
  Status write(Node& n) {
    if (!cdx::encode_node(n, page_)) {
      return Status::corruption(file_.path_ + ": built page " + std::to_string(n.offset) + " overflows");
    }
    return file_.write_at(n.offset, page_, kPageSize);
  }

  FileImpl& file_;
  const TagImpl& tag_;
  const bool leaves_;
  const size_t kl_;
  LevelEntries& upper_;
  Node cur_, done_;
  bool have_done_ = false;
  size_t key_bytes_ = 0;
  uint32_t max_rec_ = 0;
  uint8_t page_[kPageSize];
};

// One tag of a bulk build: its checked description, the order its entries
// sort in and the sorter that takes them.
class TagBuild final : public CdxFile::TagSink {
 public:
  TagBuild(FileImpl& file, TagInfo info, const std::string& dir, size_t memory)
      : info_(std::move(info)), probe_(&file),
        sorter_(init_probe(), static_cast<size_t>(info_.key_length), dir, memory) {}

  Status add(std::string_view key, uint32_t recno) override {
    if (key.size() != static_cast<size_t>(info_.key_length)) {
      return Status::invalid("tag " + info_.name + ": key of " + std::to_string(key.size()) +
                             " bytes, not " + std::to_string(info_.key_length));
    }
    return sorter_.add(key, recno);
  }

  const TagInfo& info() const { return info_; }
  const TagImpl& order() const { return probe_; }
  EntrySorter& sorter() { return sorter_; }

 private:
  const TagImpl& init_probe() {
    probe_.info_ = info_;
    probe_.apply_type(info_.type);
    return probe_;
  }
  TagInfo info_;
  TagImpl probe_;
  EntrySorter sorter_;
};

Status check_info(TagInfo& info, const std::string& given_name) {
  info.name = core::ascii_upper(info.name);
  if (info.name.empty() || info.name.size() > kTagNameLength ||
      info.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos) {
    return Status::invalid("bad tag name '" + given_name + "'");
  }
  if (info.key_length < 1 || info.key_length > cdx::kMaxKeyLength) {
    return Status::invalid("tag " + info.name + ": key length out of range");
  }
  if (info.key_expr.size() + info.for_expr.size() + 2 > cdx::kExprPoolSize) {
    return Status::invalid("tag " + info.name + ": expressions too long");
  }
  return Status::ok();
}

}  // namespace

Status FileImpl::build_tag(const TagInfo& info, const std::function<bool(KeyEntry&)>& source) {
  return build_tags({info}, [&](const std::vector<TagSink*>& sinks) {
    KeyEntry e;
    while (source(e)) {
      Status s = sinks[0]->add(e.key, e.recno);
      if (!s) return s;
    }
    return Status::ok();
  });
}

Status FileImpl::build_tags(const std::vector<TagInfo>& infos,
                            const std::function<Status(const std::vector<TagSink*>&)>& fill) {
  if (infos.empty()) return Status::ok();
  size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash);
  std::vector<std::unique_ptr<TagBuild>> builds;
  std::vector<TagSink*> sinks;
  for (const TagInfo& given : infos) {
    TagInfo info = given;
    if (Status s = check_info(info, given.name); !s) return s;
    builds.push_back(std::make_unique<TagBuild>(*this, std::move(info), dir,
                                                kBuildMemoryBytes / infos.size()));
    sinks.push_back(builds.back().get());
  }
  if (Status s = fill(sinks); !s) return s;
  for (auto& b : builds) {
    if (Status s = b->sorter().finish(); !s) return s;
    if (Status s = write_built(b->info(), b->order(), b->sorter(), dir); !s) return s;
    b.reset();  // its memory goes back before the next tag is written
  }
  return Status::ok();
}

Status FileImpl::rebuild_tag(TagImpl& tag, const std::function<Status(TagSink*)>& fill) {
  size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash);
  TagBuild b(*this, tag.info_, dir, kBuildMemoryBytes);
  if (Status s = fill(&b); !s) return s;
  if (Status s = b.sorter().finish(); !s) return s;
  return write_built(b.info(), b.order(), b.sorter(), dir, &tag);
}

Status FileImpl::write_built(const TagInfo& info, const TagImpl& order, EntrySorter& sorter,
                             const std::string& dir, TagImpl* keep) {
  const size_t kl = static_cast<size_t>(info.key_length);
  KeptEntries kept(sorter, order, info.unique);

  return locked(LockMode::kExclusive, [&]() -> Status {
    TagImpl* target = keep;
    if (target == nullptr) {
      auto& slot = tags_[info.name];
      if (slot && !slot->gone_) {
        Status s = do_drop(*slot);
        if (!s) return s;
      }
      if (!slot) slot = std::make_unique<TagImpl>(this);
      target = slot.get();
    }
    TagImpl& t = *target;
    if (keep == nullptr) {
      t.info_ = info;
      t.type_fixed_ = true;
      t.apply_type(info.type);
      // The tag header takes two whole pages at the end of the file.
      if (file_end_ + kHeaderSize > kMaxFileEnd) return Status::invalid(path_ + ": index file is full");
      t.header_offset_ = static_cast<uint32_t>(file_end_);
      file_end_ += kHeaderSize;
    }

    // Pages are packed level by level and written at once; each level's
    // largest entries become the next level's keys. The leaves come
    // straight from the sorter, each level above from the entries the one
    // below left (in memory while few, else in a temporary file).
    std::unique_ptr<LevelEntries> level;
    for (bool leaves = true;; leaves = false) {
      auto upper = std::make_unique<LevelEntries>(kl, dir);
      LevelBuilder builder(*this, t, leaves, *upper);
      Status s = builder.start();
      if (!s) return s;
      for (;;) {
        std::string_view k;
        uint32_t r = 0, child = 0;
        Result<bool> more = leaves ? kept.next(k, r) : level->next(k, r, child);
        if (!more) return more.status();
        if (!*more) break;
        s = builder.add(k, r, child);
        if (!s) return s;
      }
      bool is_root = false;
      s = builder.end(&is_root);
      if (!s) return s;
      if (is_root) {
        t.root_ = builder.offset();
        break;
      }
      s = upper->rewind();
      if (!s) return s;
      level = std::move(upper);
    }
    if (keep != nullptr) {
      // Its header stays where every reader of the file found it: only
      // the root moves (the old tree's pages are left out of use).
      t.header_dirty_ = true;
      ++layout_epoch_;
      mark_changed();
      return Status::ok();
    }
    uint8_t options = kOptTag | (info.unique ? kOptUnique : 0) | (info.for_expr.empty() ? 0 : kOptFor);
    Status s = write_tag_header(t, options);
    if (!s) return s;
    s = dir_.do_insert(directory_key(info.name), t.header_offset_);
    if (!s) return s;
    t.gone_ = false;
    t.header_dirty_ = false;
    mark_changed();
    return Status::ok();
  });
}

}  // namespace cdx_internal
}  // namespace xbase
