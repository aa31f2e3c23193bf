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
#include "exchange/jpk_exchange.h"
#include "xbase/area/work_area.h"

namespace generator {

namespace {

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

// A field of a table as the reader takes it: the field of that name in the
// table's own header, of one of the types the reader can take (the first
// is the one the table's layout gives). A field missing, or of another
// type, ends the run.
int field_of(const xbase::DbfHeader& header, const std::string& table, const xbase::FieldDef& def,
             std::string_view types) {
  const int index = xbase::find_field(header, def.name);
  if (index < 0) throw TableError("Brak pola " + def.name + " w bazie " + table);
  const char type = header.fields[size_t(index)].type;
  if (types.find(type) == std::string_view::npos) {
    throw TableError("Pole " + def.name + " w bazie " + table + " ma typ " + std::string(1, type) +
                     " zamiast " + std::string(1, def.type));
  }
  return index;
}

// The types the reader takes for a field of a layout: a number may also be
// stored as F by another writer.
std::string_view types_of(const xbase::FieldDef& def) {
  switch (def.type) {
    case 'N':
      return "NF";
    case 'D':
      return "D";
    default:
      return "C";
  }
}

// The field `name` of a layout; every name the reader asks for is in it.
const xbase::FieldDef& layout_field(const std::vector<xbase::FieldDef>& layout, std::string_view name) {
  const xbase::FieldDef* def = exchange::jpk_field(layout, name);
  if (def == nullptr) throw TableError("Brak pola " + std::string(name) + " w opisie bazy");
  return *def;
}

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The stored text of field `index` in a record's bytes.
std::string_view stored(const xbase::DbfHeader& header, std::string_view record, int index) {
  return record.substr(header.offsets[size_t(index)], size_t(header.fields[size_t(index)].length));
}

// A date field's text: blank is the empty date; text that is no date is
// the empty date too, noted in `unreadable` (the first of a record).
core::Date read_date(const xbase::DbfHeader& header, std::string_view record, int index,
                     UnreadableDate& unreadable) {
  const std::string_view text = stored(header, record, index);
  const core::Date d = core::Date::from_dtos(text);
  if (d.is_empty() && !blank(text) && unreadable.field.empty()) {
    unreadable.field = header.fields[size_t(index)].name;
    unreadable.text.assign(text);
  }
  return d;
}

// One record of a small table, read from the table's file: the live record
// with the lowest stored text of `key` (of equal texts the first stored),
// as an order on that field would stand on its first record. A missing key
// field takes the first live record.
class KeyedRecord {
 public:
  // False when the file cannot be read.
  bool read(const std::string& path, const char* key) {
    if (!file_.open(path)) return false;
    const int index = xbase::find_field(file_.header(), key);
    const uint32_t stop = file_.scan(1, [&](uint32_t recno, int64_t, std::string_view rec) {
      if (number_ == 0 || (index >= 0 && stored(file_.header(), rec, index) <
                                             stored(file_.header(), bytes_, index))) {
        number_ = recno;
        bytes_.assign(rec);
      }
      return true;
    });
    return stop != 0;
  }
  uint32_t number() const { return number_; }
  const xbase::DbfHeader& header() const { return file_.header(); }
  std::string_view bytes() const { return bytes_; }

 private:
  KeyScan file_;
  uint32_t number_ = 0;  // 0: no live record
  std::string bytes_;
};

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
    fields_2016_.resolved = fields_2022_.resolved = false;
  }

  bool empty() const override { return live_ == 0; }
  void first() override { order_->first(); }
  bool eof() const override { return order_->eof(); }
  void next() override { order_->next(); }

  void read_2016(RowData& row) override {
    const Fields& f = fields(exchange::JpkRows::k2016, fields_2016_);
    const std::string_view rec = read_common(f, row);
    row.k12_date = read_date(*header_, rec, f.last, row.unreadable);
  }

  void read_2022(RowData& row) override {
    const Fields& f = fields(exchange::JpkRows::k2022, fields_2022_);
    const std::string_view rec = read_common(f, row);
    row.k15.assign(stored(*header_, rec, f.last));
  }

 private:
  // Field numbers of a layout in the table: K1..K4, the amounts from K5,
  // and the last field (K12, a date, or K15, the remark).
  struct Fields {
    bool resolved = false;
    int k1 = -1, k2 = -1, k3 = -1, k4 = -1, last = -1;
    int amounts[10] = {};
    size_t amount_count = 0;
  };

  // A field missing from the table, or of a type the reader cannot take,
  // ends the run at the first row.
  const Fields& fields(exchange::JpkRows layout, Fields& f) const {
    if (f.resolved) return f;
    const std::vector<xbase::FieldDef>& defs = exchange::jpk_rows_fields(layout);
    const std::string table = std::string(exchange::kJpkRowsTable) + ".dbf";
    auto at = [&](size_t i) { return field_of(*header_, table, defs[i], types_of(defs[i])); };
    f.k1 = at(0);
    f.k2 = at(1);
    f.k3 = at(2);
    f.k4 = at(3);
    f.amount_count = 0;
    for (size_t i = 4; i + 1 < defs.size(); ++i) f.amounts[f.amount_count++] = at(i);
    f.last = at(defs.size() - 1);
    f.resolved = true;
    return f;
  }
  core::Decimal number(std::string_view rec, int index) const {
    return decode_number(header_->fields[size_t(index)], stored(*header_, rec, index));
  }
  std::string_view read_common(const Fields& f, RowData& row) const {
    const std::string_view rec = order_->record();
    row.unreadable = {};
    row.k1 = number(rec, f.k1).to_int64();
    row.k2 = read_date(*header_, rec, f.k2, row.unreadable);
    row.k3 = read_date(*header_, rec, f.k3, row.unreadable);
    row.k4.assign(stored(*header_, rec, f.k4));
    for (size_t i = 0; i < f.amount_count; ++i) row.amounts[i] = number(rec, f.amounts[i]);
    return rec;
  }

  const xbase::DbfHeader* header_ = nullptr;
  std::unique_ptr<RowOrder> order_;
  int64_t live_ = 0;
  Fields fields_2016_, fields_2022_;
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
  // The header and subject tables are held open exclusively through their
  // work areas while their record is read from the file.
  bool open_header(const std::string& prefix) override {
    header_table_ = prefix + "NAGL.dbf";
    return open_keyed(header_table_, "DWYTW", header_area_, header_);
  }
  bool open_subject(const std::string& prefix) override {
    subject_table_ = prefix + "PODM1.dbf";
    return open_keyed(subject_table_, "NAZWA", subject_area_, subject_);
  }
  // The tables are open read-only: a close has nothing unwritten to lose.
  void close_header_and_subject() override {
    if (header_area_) header_area_->close().ignore_error();
    if (subject_area_) subject_area_->close().ignore_error();
    header_area_.reset();
    subject_area_.reset();
    header_.reset();
    subject_.reset();
  }
  // The rows are read in the order of `K1` and then record number, from the
  // table file itself. One pass over the entry numbers tells whether the
  // table already stands in that order (the usual case for one month: the
  // register fills it by entry number); then it is read in its stored
  // order. Otherwise it is sorted in batches of bounded size.
  bool open_rows() override {
    rows_area_ = open_plain(dir_ + exchange::kJpkRowsTable + ".dbf");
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

  HeaderData read_header() override {
    HeaderData h;
    h.record = header_->number();
    if (h.record == 0) return h;
    const std::vector<xbase::FieldDef>& layout = exchange::jpk_header_fields();
    const xbase::DbfHeader& file = header_->header();
    const std::string_view rec = header_->bytes();
    auto index = [&](const char* name, std::string_view types) {
      return field_of(file, header_table_, layout_field(layout, name), types);
    };
    h.warform = read_warform(index("WARFORM", "NFC"));
    h.dod = read_date(file, rec, index("DOD", "D"), h.unreadable);
    h.ddo = read_date(file, rec, index("DDO", "D"), h.unreadable);
    h.kodwal.assign(stored(file, rec, index("KODWAL", "C")));
    h.kodurzedu.assign(stored(file, rec, index("KODURZEDU", "C")));
    return h;
  }

  SubjectData read_subject() override {
    SubjectData s;
    s.record = subject_->number();
    if (s.record == 0) return s;
    const std::vector<xbase::FieldDef>& layout = exchange::jpk_subject_fields();
    const xbase::DbfHeader& file = subject_->header();
    auto text = [&](const char* name) {
      const xbase::FieldDef& def = layout_field(layout, name);
      return std::string(stored(file, subject_->bytes(), field_of(file, subject_table_, def, "C")));
    };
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

  bool open_keyed(const std::string& table, const char* key, std::unique_ptr<WorkArea>& area,
                  std::unique_ptr<KeyedRecord>& record) {
    area = open_plain(dir_ + table);
    record = std::make_unique<KeyedRecord>();
    if (area && record->read(area->path(), key)) return true;
    if (area) area->close().ignore_error();
    area.reset();
    record.reset();
    return false;
  }

  // `WARFORM` as a whole number, blank 0; another writer may store it as a
  // text.
  int64_t read_warform(int index) const {
    const xbase::FieldDef& field = header_->header().fields[size_t(index)];
    const std::string_view text = stored(header_->header(), header_->bytes(), index);
    if (field.type != 'C') return decode_number(field, text, header_table_).to_int64();
    const std::string trimmed = TrimText(text);
    if (trimmed.empty()) return 0;
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), n);
    if (ec != std::errc() || end != trimmed.data() + trimmed.size()) {
      throw TableError("Pole WARFORM w bazie " + header_table_ + Win1250(" nie jest liczbą: "), trimmed);
    }
    return n;
  }

  size_t batch_limit_;

  std::string dir_;
  std::string header_table_, subject_table_;
  std::unique_ptr<WorkArea> header_area_, subject_area_, rows_area_;
  std::unique_ptr<KeyedRecord> header_, subject_;
  std::unique_ptr<KeyScan> rows_file_;
  int64_t live_rows_ = 0;
  DbfRows rows_;
};

}  // namespace

std::unique_ptr<ExchangeTables> MakeDbfExchangeTables(size_t batch_limit) {
  return std::make_unique<DbfExchangeTables>(batch_limit);
}

}  // namespace generator
