#include "generator/tables_dbf.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "generator/file_io.h"
#include "generator/key_scan.h"
#include "generator/stop_signal.h"
#include "generator/tools.h"
#include "xbase/work_area.h"

namespace generator {

namespace {

using xbase::Value;
using xbase::ValueType;
using xbase::WorkArea;

// Opens a table exclusively for reading, without its structural index:
// the generator needs none of its tags and stores none, so an index that
// is missing, damaged or of another program cannot stop a run, and a run
// that is killed leaves the index file as it found it.
std::unique_ptr<WorkArea> open_plain(const std::string& path) {
  auto found = xbase::find_table_file(path);
  if (!found) return nullptr;
  xbase::OpenOptions options;
  options.exclusive = true;
  options.read_only = true;
  options.open_structural_index = false;
  auto area = WorkArea::open(found.value(), options);
  if (!area) return nullptr;
  return std::move(area.value());
}

bool key_less(const Value& a, const Value& b) {
  if (a.type() == ValueType::kChar && b.type() == ValueType::kChar) return a.as_char() < b.as_char();
  if (a.type() == ValueType::kDate && b.type() == ValueType::kDate) return a.as_date() < b.as_date();
  if (a.type() == ValueType::kNumeric && b.type() == ValueType::kNumeric)
    return a.as_numeric() < b.as_numeric();
  return false;
}

// Stands on the record with the lowest value of `key` (of equal values the
// first stored), as an order on that field would stand on its first record.
// A missing key field leaves the table on its first record.
bool go_lowest(WorkArea& area, const char* key) {
  if (!area.go_top()) return false;
  const int index = area.field_index(key);
  if (index < 0 || area.eof()) return true;
  uint32_t best = area.recno();
  Value lowest = area.get(index);
  while (true) {
    if (!area.skip(1)) return false;
    if (area.eof()) break;
    Value v = area.get(index);
    if (key_less(v, lowest)) {
      lowest = std::move(v);
      best = area.recno();
    }
  }
  return bool(area.go_to(best));
}

std::unique_ptr<WorkArea> open_lowest(const std::string& path, const char* key) {
  std::unique_ptr<WorkArea> a = open_plain(path);
  if (!a || !go_lowest(*a, key)) return nullptr;
  return a;
}

// Field positions resolved once per table, with the type each read takes.
int field_of(const WorkArea& area, const std::string& table, const char* name, const char* types) {
  const int index = area.field_index(name);
  if (index < 0) throw TableError("Brak pola " + std::string(name) + " w bazie " + table);
  const char type = area.fields()[size_t(index)].type;
  if (std::string_view(types).find(type) == std::string_view::npos) {
    throw TableError("Pole " + std::string(name) + " w bazie " + table + " ma typ " +
                     std::string(1, type) + " zamiast " + std::string(1, types[0]));
  }
  return index;
}

std::string text_of(const WorkArea& area, int index) {
  const Value v = area.get(index);
  return v.type() == ValueType::kChar ? v.as_char() : std::string();
}

core::Date date_of(const WorkArea& area, int index) {
  const Value v = area.get(index);
  return v.type() == ValueType::kDate ? v.as_date() : core::Date();
}

// An order of the rows table: hands over the stored bytes of each record in
// turn (order of `K1`, then record number, records marked deleted left
// out).
class RowOrder {
 public:
  virtual ~RowOrder() = default;
  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool eof() const = 0;
  // The current record (valid until the next move).
  virtual std::string_view record() const = 0;
};

// Records in stored order, read block by block: the table already stands
// in entry order.
class NaturalOrder : public RowOrder {
 public:
  explicit NaturalOrder(KeyScan& file)
      : file_(file), per_block_(std::max<size_t>(1, kReadBlock / file.record_length())) {}
  void first() override {
    load(1);
    settle();
  }
  void next() override {
    ++pos_;
    settle();
  }
  bool eof() const override { return pos_ >= count_; }
  std::string_view record() const override {
    return std::string_view(block_).substr(pos_ * file_.record_length(), file_.record_length());
  }

 private:
  static constexpr size_t kReadBlock = size_t(1) << 20;

  void load(uint32_t first) {
    first_ = first;
    pos_ = 0;
    count_ = first > file_.record_count()
                 ? 0
                 : std::min<size_t>(per_block_, file_.record_count() - first + 1);
    StopIfSignalled();
    if (count_ > 0 && !file_.read_records(first, count_, block_)) {
      throw TableError("Baza EPWIERSZ.dbf: odczyt nieudany");
    }
  }
  // Passes over deleted records, reading the next block at a block's end.
  void settle() {
    while (true) {
      if (pos_ >= count_) {
        if (count_ == 0) return;
        load(first_ + uint32_t(count_));
        continue;
      }
      if (block_[pos_ * file_.record_length()] != xbase::kDbfDeletedFlag) return;
      ++pos_;
    }
  }

  KeyScan& file_;
  size_t per_block_;
  std::string block_;
  uint32_t first_ = 1;
  size_t count_ = 0;
  size_t pos_ = 0;
};

// Records sorted by entry number in batches of bounded size, whatever the
// width of the entry number field and the size of the table.
//
// A counting pass splits a range of entry numbers into at most kSlots
// buckets of equal width and counts the records of each and their bytes.
// Consecutive buckets whose records fit in one batch make a batch: one pass
// over the table copies its records (in record order) and they are sorted
// by entry number, equal numbers kept in record order. A bucket that alone
// holds more than a batch is counted again over its own range, one level
// down; a single number with more records than a batch holds is handed out
// in record order over several passes. A batch keeps each record without
// its trailing blanks (a wide remark field is mostly blank), so that a
// pass takes as many records as it can. Memory stays within one batch and
// a few levels of counts (each level divides the range by kSlots).
class RangeOrder : public RowOrder {
 public:
  RangeOrder(KeyScan& file, int64_t lowest, int64_t highest, size_t batch_limit)
      : file_(file),
        record_(file.record_length()),
        limit_(std::max<size_t>(1, std::min(batch_limit, kRowsBatchEntries))),
        lowest_(lowest),
        highest_(highest),
        batch_(new char[kRowsBatchBytes]),
        current_(record_, ' ') {
    entries_.reserve(limit_);
  }

  void first() override {
    levels_.clear();
    single_ = false;
    push_level(lowest_, highest_);
    fill();
  }
  void next() override {
    if (++pos_ >= entries_.size()) {
      fill();
    } else {
      settle();
    }
  }
  bool eof() const override { return pos_ >= entries_.size(); }
  std::string_view record() const override { return current_; }

 private:
  static constexpr size_t kSlots = size_t(1) << 18;
  using u128 = unsigned __int128;

  struct Entry {
    int64_t key;
    uint32_t offset;  // of the record in the batch: grows in record order
    uint32_t length;  // the record without its trailing blanks
    bool operator<(const Entry& o) const {
      return key < o.key || (key == o.key && offset < o.offset);
    }
  };
  struct Level {
    int64_t lo, hi;
    u128 width;  // entry numbers per bucket
    std::vector<uint32_t> counts;
    std::vector<uint64_t> bytes;
    size_t next = 0;
    int64_t bucket_lo(size_t i) const { return int64_t(__int128(lo) + __int128(width * i)); }
    int64_t bucket_hi(size_t i) const {
      const __int128 end = __int128(lo) + __int128(width * (i + 1)) - 1;
      return end > hi ? hi : int64_t(end);
    }
  };

  static uint32_t trimmed(std::string_view rec) {
    size_t n = rec.size();
    while (n > 0 && rec[n - 1] == ' ') --n;
    return uint32_t(n);
  }

  void push_level(int64_t lo, int64_t hi) {
    Level level;
    level.lo = lo;
    level.hi = hi;
    const u128 span = u128(__int128(hi) - __int128(lo)) + 1;
    const size_t slots = span < kSlots ? size_t(span) : kSlots;
    level.width = (span + slots - 1) / slots;
    level.counts.assign(slots, 0);
    level.bytes.assign(slots, 0);
    const uint32_t stop = file_.scan(1, [&](uint32_t, int64_t key, std::string_view rec) {
      if (key >= lo && key <= hi) {
        const size_t bucket = size_t(u128(__int128(key) - __int128(lo)) / level.width);
        ++level.counts[bucket];
        level.bytes[bucket] += trimmed(rec);
      }
      return true;
    });
    if (stop == 0) throw TableError("Baza EPWIERSZ.dbf: odczyt nieudany");
    levels_.push_back(std::move(level));
  }

  // Gathers the next non-empty batch, or leaves the batch empty at the end.
  void fill() {
    entries_.clear();
    used_ = 0;
    pos_ = 0;
    while (entries_.empty()) {
      if (single_) {
        fill_single();
        continue;
      }
      if (levels_.empty()) return;
      Level& level = levels_.back();
      const size_t slots = level.counts.size();
      while (level.next < slots && level.counts[level.next] == 0) ++level.next;
      if (level.next >= slots) {
        levels_.pop_back();
        continue;
      }
      size_t end = level.next;
      size_t total = 0;
      uint64_t bytes = 0;
      while (end < slots && total + level.counts[end] <= limit_ &&
             bytes + level.bytes[end] <= kRowsBatchBytes) {
        total += level.counts[end];
        bytes += level.bytes[end++];
      }
      if (end == level.next) {  // one bucket alone holds more than a batch
        const int64_t lo = level.bucket_lo(end), hi = level.bucket_hi(end);
        ++level.next;
        if (lo == hi) {
          single_ = true;
          single_key_ = lo;
          resume_ = 1;
        } else {
          push_level(lo, hi);  // `level` is not used after this
        }
        continue;
      }
      gather(level.bucket_lo(level.next), level.bucket_hi(end - 1), total);
      level.next = end;
    }
    settle();
  }

  // Adds a record to the batch; false when it does not fit.
  bool take(int64_t key, std::string_view rec) {
    const uint32_t length = trimmed(rec);
    if (entries_.size() >= limit_ || used_ + length > kRowsBatchBytes) return false;
    rec.copy(batch_.get() + used_, length);
    entries_.push_back(Entry{key, uint32_t(used_), length});
    used_ += length;
    return true;
  }

  void gather(int64_t lo, int64_t hi, size_t total) {
    bool fits = true;
    const uint32_t stop = file_.scan(1, [&](uint32_t, int64_t key, std::string_view rec) {
      if (key >= lo && key <= hi) fits = fits && take(key, rec);
      return true;
    });
    if (stop == 0 || !fits || entries_.size() != total) {
      throw TableError("Baza EPWIERSZ.dbf: odczyt nieudany");
    }
    if (!std::is_sorted(entries_.begin(), entries_.end())) std::sort(entries_.begin(), entries_.end());
  }

  void fill_single() {
    bool full = false;
    const uint32_t stop = file_.scan(resume_, [&](uint32_t, int64_t key, std::string_view rec) {
      if (key == single_key_ && !take(key, rec)) {
        full = true;
        return false;
      }
      return true;
    });
    if (stop == 0) throw TableError("Baza EPWIERSZ.dbf: odczyt nieudany");
    // A batch that is full goes on from the record it could not take.
    resume_ = full ? stop - 1 : stop;
    single_ = full;
  }

  // The current record whole, its trailing blanks put back.
  void settle() {
    if (pos_ >= entries_.size()) return;
    const Entry& e = entries_[pos_];
    std::memcpy(current_.data(), batch_.get() + e.offset, e.length);
    std::memset(current_.data() + e.length, ' ', record_ - e.length);
  }

  KeyScan& file_;
  size_t record_;
  size_t limit_;
  int64_t lowest_, highest_;
  std::unique_ptr<char[]> batch_;  // the records of the batch, allocated once
  size_t used_ = 0;                // bytes of the batch taken
  std::vector<Entry> entries_;     // the batch in its order
  std::string current_;
  size_t pos_ = 0;
  std::vector<Level> levels_;
  bool single_ = false;
  int64_t single_key_ = 0;
  uint32_t resume_ = 1;
};

// The fields of the current record, read from its stored bytes.
class DbfRows : public RowCursor {
 public:
  void attach(const xbase::DbfHeader* header, std::unique_ptr<RowOrder> order, int64_t live) {
    header_ = header;
    order_ = std::move(order);
    live_ = live;
    resolved_2016_ = resolved_2022_ = false;
  }

  bool empty() const override { return live_ == 0; }
  void first() override { order_->first(); }
  bool eof() const override { return order_->eof(); }
  void next() override { order_->next(); }

  void read_2016(RowData& row) override {
    if (!resolved_2016_) {
      resolve_common();
      for (int k = 5; k <= 11; ++k) amount_[k - 5] = field(kNames[k - 1], "NF");
      k12_ = field("K12", "D");
      resolved_2016_ = true;
    }
    const std::string_view rec = order_->record();
    read_common(rec, row);
    for (int k = 5; k <= 11; ++k) row.amounts[size_t(k - 5)] = number(rec, amount_[k - 5]);
    row.k12_date = date(rec, k12_);
  }

  void read_2022(RowData& row) override {
    if (!resolved_2022_) {
      resolve_common();
      for (int k = 5; k <= 14; ++k) amount_[k - 5] = field(kNames[k - 1], "NF");
      k15_ = field("K15", "C");
      resolved_2022_ = true;
    }
    const std::string_view rec = order_->record();
    read_common(rec, row);
    for (int k = 5; k <= 14; ++k) row.amounts[size_t(k - 5)] = number(rec, amount_[k - 5]);
    row.k15.assign(text(rec, k15_));
  }

 private:
  static constexpr const char* kNames[] = {"K1", "K2",  "K3",  "K4",  "K5",  "K6",  "K7",  "K8",
                                           "K9", "K10", "K11", "K12", "K13", "K14", "K15"};

  // A field missing from the table, or of a type the reader cannot take,
  // ends the run.
  int field(const char* name, const char* types) const {
    const int index = xbase::find_field(*header_, name);
    if (index < 0) throw TableError("Brak pola " + std::string(name) + " w bazie EPWIERSZ.dbf");
    const char type = header_->fields[size_t(index)].type;
    if (std::string_view(types).find(type) == std::string_view::npos) {
      throw TableError("Pole " + std::string(name) + " w bazie EPWIERSZ.dbf ma typ " +
                       std::string(1, type) + " zamiast " + std::string(1, types[0]));
    }
    return index;
  }
  std::string_view text(std::string_view rec, int index) const {
    return rec.substr(header_->offsets[size_t(index)], size_t(header_->fields[size_t(index)].length));
  }
  core::Decimal number(std::string_view rec, int index) const {
    return decode_number(header_->fields[size_t(index)], text(rec, index));
  }
  core::Date date(std::string_view rec, int index) const {
    return core::Date::from_dtos(text(rec, index));
  }
  void resolve_common() {
    k1_ = field("K1", "NF");
    k2_ = field("K2", "D");
    k3_ = field("K3", "D");
    k4_ = field("K4", "C");
  }
  void read_common(std::string_view rec, RowData& row) const {
    row.k1 = number(rec, k1_).to_int64();
    row.k2 = date(rec, k2_);
    row.k3 = date(rec, k3_);
    row.k4.assign(text(rec, k4_));
  }

  const xbase::DbfHeader* header_ = nullptr;
  std::unique_ptr<RowOrder> order_;
  int64_t live_ = 0;
  bool resolved_2016_ = false;
  bool resolved_2022_ = false;
  int k1_ = -1, k2_ = -1, k3_ = -1, k4_ = -1, k12_ = -1, k15_ = -1;
  int amount_[10] = {};
};

class DbfExchangeTables : public ExchangeTables {
 public:
  explicit DbfExchangeTables(size_t batch_limit) : batch_limit_(batch_limit) {}
  bool connect(const std::string& directory) override {
    if (!IsDirectory(directory)) return false;
    dir_ = directory;
    return true;
  }
  void disconnect() override {
    close_rows();
    close_header_and_subject();
    dir_.clear();
  }
  bool open_header(const std::string& prefix) override {
    header_prefix_ = prefix;
    header_ = open_lowest(dir_ + prefix + "NAGL.dbf", "DWYTW");
    return header_ != nullptr;
  }
  bool open_subject(const std::string& prefix) override {
    subject_prefix_ = prefix;
    subject_ = open_lowest(dir_ + prefix + "PODM1.dbf", "NAZWA");
    return subject_ != nullptr;
  }
  // The tables are open read-only: a close has nothing unwritten to lose.
  void close_header_and_subject() override {
    if (header_) header_->close().ignore_error();
    if (subject_) subject_->close().ignore_error();
    header_.reset();
    subject_.reset();
  }
  // The rows are read in the order of `K1` and then record number, from the
  // table file itself. One pass over the entry numbers tells whether the
  // table already stands in that order (the usual case for one month: the
  // register fills it by entry number); then it is read in its stored
  // order. Otherwise it is sorted in batches of bounded size.
  bool open_rows() override {
    rows_area_ = open_plain(dir_ + "EPWiersz.dbf");
    if (!rows_area_) return false;
    rows_file_ = std::make_unique<KeyScan>();
    if (!rows_file_->open(rows_area_->path())) return fail_rows();
    if (!rows_file_->set_key("K1")) {
      const int k1 = xbase::find_field(rows_file_->header(), "K1");
      if (k1 < 0) throw TableError("Brak pola K1 w bazie EPWIERSZ.dbf");
      throw TableError("Pole K1 w bazie EPWIERSZ.dbf ma typ " +
                       std::string(1, rows_file_->header().fields[size_t(k1)].type) + " zamiast N");
    }
    int64_t lowest = INT64_MAX, highest = INT64_MIN, previous = INT64_MIN;
    bool in_order = true;
    live_rows_ = 0;
    const uint32_t stop = rows_file_->scan(1, [&](uint32_t, int64_t key, std::string_view) {
      lowest = std::min(lowest, key);
      highest = std::max(highest, key);
      in_order = in_order && key >= previous;
      previous = key;
      ++live_rows_;
      return true;
    });
    if (stop == 0) return fail_rows();
    std::unique_ptr<RowOrder> order;
    if (in_order) {
      order = std::make_unique<NaturalOrder>(*rows_file_);
    } else {
      order = std::make_unique<RangeOrder>(*rows_file_, lowest, highest, batch_limit_);
    }
    rows_.attach(&rows_file_->header(), std::move(order), live_rows_);
    return true;
  }
  void close_rows() override {
    rows_.attach(nullptr, nullptr, 0);
    rows_file_.reset();
    if (rows_area_) rows_area_->close().ignore_error();  // read-only
    rows_area_.reset();
  }

  int64_t read_warform() override {
    const std::string table = header_prefix_ + "NAGL.dbf";
    const int index = field_of(*header_, table, "WARFORM", "NFC");
    const Value v = header_->get(index);
    if (v.type() == ValueType::kNumeric) return v.as_numeric().to_int64();
    const std::string text = TrimText(v.type() == ValueType::kChar ? v.as_char() : "");
    if (text.empty()) return 0;
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) {
      throw TableError("Pole WARFORM w bazie " + table + Win1250(" nie jest liczbą: "), text);
    }
    return n;
  }

  HeaderData read_header() override {
    const std::string table = header_prefix_ + "NAGL.dbf";
    HeaderData h;
    h.dod = date_of(*header_, field_of(*header_, table, "DOD", "D"));
    h.ddo = date_of(*header_, field_of(*header_, table, "DDO", "D"));
    h.kodwal = text_of(*header_, field_of(*header_, table, "KODWAL", "C"));
    h.kodurzedu = text_of(*header_, field_of(*header_, table, "KODURZEDU", "C"));
    return h;
  }

  SubjectData read_subject() override {
    const std::string table = subject_prefix_ + "PODM1.dbf";
    auto text = [&](const char* name) {
      return text_of(*subject_, field_of(*subject_, table, name, "C"));
    };
    SubjectData s;
    s.nip = text("NIP");
    s.nazwa = text("NAZWA");
    s.regon = text("REGON");
    s.kodkraju = text("KODKRAJU");
    s.wojewodz = text("WOJEWODZ");
    s.powiat = text("POWIAT");
    s.gmina = text("GMINA");
    s.ulica = text("ULICA");
    s.nrdomu = text("NRDOMU");
    s.nrlokalu = text("NRLOKALU");
    s.miejscow = text("MIEJSCOW");
    s.kod = text("KOD");
    s.poczta = text("POCZTA");
    return s;
  }

  RowCursor& rows() override { return rows_; }

 private:
  bool fail_rows() {
    close_rows();
    return false;
  }

  size_t batch_limit_;

  std::string dir_;
  std::string header_prefix_, subject_prefix_;
  std::unique_ptr<WorkArea> header_, subject_, rows_area_;
  std::unique_ptr<KeyScan> rows_file_;
  int64_t live_rows_ = 0;
  DbfRows rows_;
};

}  // namespace

std::unique_ptr<ExchangeTables> MakeDbfExchangeTables(size_t batch_limit) {
  return std::make_unique<DbfExchangeTables>(batch_limit);
}

}  // namespace generator
