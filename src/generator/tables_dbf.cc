#include "generator/tables_dbf.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "generator/file_io.h"
#include "generator/key_scan.h"
#include "generator/tools.h"
#include "xbase/work_area.h"

namespace generator {

namespace {

using xbase::Value;
using xbase::ValueType;
using xbase::WorkArea;

// Opens a table exclusively and makes a tag of its own the controlling
// order, standing on the first record of that order.
std::unique_ptr<WorkArea> open_ordered(const std::string& path, const std::string& tag,
                                       const std::string& key, bool unique) {
  auto found = xbase::find_table_file(path);
  if (!found) return nullptr;
  xbase::OpenOptions options;
  options.exclusive = true;
  auto area = WorkArea::open(found.value(), options);
  if (!area) return nullptr;
  std::unique_ptr<WorkArea> a = std::move(area.value());
  if (!a->index_on(tag, key, "", unique)) return nullptr;
  if (!a->set_order(tag) || !a->go_top()) return nullptr;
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

void check(const core::Status& s) {
  if (!s) throw TableError("Baza EPWIERSZ.dbf: " + s.message());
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

// Records in the order of the generator's tag on `K1` (equal keys by record
// number), walked through the table's own work area; each record is then
// read by its number.
class TagOrder : public RowOrder {
 public:
  TagOrder(WorkArea& area, KeyScan& file) : area_(area), file_(file) {}
  void first() override {
    check(area_.go_top());
    load();
  }
  void next() override {
    check(area_.skip(1));
    load();
  }
  bool eof() const override { return area_.eof(); }
  std::string_view record() const override { return record_; }

 private:
  void load() {
    if (!area_.eof() && !file_.read_records(area_.recno(), 1, record_)) {
      throw TableError("Baza EPWIERSZ.dbf: odczyt nieudany");
    }
  }

  WorkArea& area_;
  KeyScan& file_;
  std::string record_;
};

// Entry numbers of a table, counted per value: what the bucket order needs
// to know before it hands out the first record.
struct KeyCounts {
  int64_t lowest = 0;                 // the value of slot 0
  std::vector<uint32_t> per_value;    // records per value, from `lowest` up
};

// Records sorted by entry number in batches of bounded size: the counts per
// entry number tell which run of numbers fills the next batch; one pass
// over the table copies that batch's records into place, already in record
// order within each number. A number with more records than a batch holds
// is handed out in record order over several passes. Memory stays within
// the counts and one batch whatever the size of the table.
class BucketOrder : public RowOrder {
 public:
  BucketOrder(KeyScan& file, KeyCounts counts, size_t batch_limit)
      : file_(file), counts_(std::move(counts)), record_(file.record_length()),
        limit_(std::max<size_t>(1, std::min(batch_limit, kRowsBatchBytes / record_))) {}

  void first() override {
    next_slot_ = 0;
    single_slot_ = kNone;
    done_ = false;
    fill();
  }
  void next() override {
    if (++pos_ >= size_) fill();
  }
  bool eof() const override { return pos_ >= size_; }
  std::string_view record() const override {
    return std::string_view(batch_).substr(pos_ * record_, record_);
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // Gathers the next non-empty batch, or leaves the batch empty at the end.
  void fill() {
    size_ = 0;
    pos_ = 0;
    const size_t slots = counts_.per_value.size();
    while (size_ == 0 && !done_) {
      if (single_slot_ != kNone) {
        fill_single();
        continue;
      }
      while (next_slot_ < slots && counts_.per_value[next_slot_] == 0) ++next_slot_;
      if (next_slot_ >= slots) {
        done_ = true;
        break;
      }
      size_t end = next_slot_;
      size_t total = 0;
      while (end < slots && total + counts_.per_value[end] <= limit_) total += counts_.per_value[end++];
      if (end == next_slot_) {  // one number alone fills more than a batch
        single_slot_ = next_slot_;
        resume_ = 1;
        continue;
      }
      std::vector<uint32_t> place(end - next_slot_);
      for (size_t i = 0, at = 0; i < place.size(); ++i) {
        place[i] = uint32_t(at);
        at += counts_.per_value[next_slot_ + i];
      }
      batch_.resize(total * record_);
      const int64_t lo = counts_.lowest + int64_t(next_slot_);
      const int64_t hi = counts_.lowest + int64_t(end);
      size_t gathered = 0;
      const uint32_t stop = file_.scan(1, [&](uint32_t, int64_t key, std::string_view rec) {
        if (key >= lo && key < hi && gathered < total) {
          rec.copy(batch_.data() + size_t(place[size_t(key - lo)]++) * record_, record_);
          ++gathered;
        }
        return true;
      });
      if (stop == 0 || gathered != total) throw TableError("Baza EPWIERSZ.dbf: odczyt nieudany");
      size_ = total;
      next_slot_ = end;
    }
  }

  void fill_single() {
    const int64_t value = counts_.lowest + int64_t(single_slot_);
    batch_.resize(limit_ * record_);
    size_t taken = 0;
    const uint32_t stop = file_.scan(resume_, [&](uint32_t, int64_t key, std::string_view rec) {
      if (key == value) rec.copy(batch_.data() + (taken++) * record_, record_);
      return taken < limit_;
    });
    if (stop == 0) throw TableError("Baza EPWIERSZ.dbf: odczyt nieudany");
    size_ = taken;
    resume_ = stop;
    if (taken < limit_ || stop > file_.record_count()) {
      single_slot_ = kNone;
      next_slot_ = size_t(value - counts_.lowest) + 1;
    }
  }

  KeyScan& file_;
  KeyCounts counts_;
  size_t record_;
  size_t limit_;
  std::string batch_;  // the records of the batch, in their order
  size_t size_ = 0;    // records in the batch
  size_t pos_ = 0;
  size_t next_slot_ = 0;
  size_t single_slot_ = kNone;
  uint32_t resume_ = 1;
  bool done_ = false;
};

// The fields of the current record, read from its stored bytes.
class DbfRows : public RowCursor {
 public:
  void attach(const xbase::DbfHeader* header, std::unique_ptr<RowOrder> order) {
    header_ = header;
    order_ = std::move(order);
    resolved_2016_ = resolved_2022_ = false;
  }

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
  bool resolved_2016_ = false;
  bool resolved_2022_ = false;
  int k1_ = -1, k2_ = -1, k3_ = -1, k4_ = -1, k12_ = -1, k15_ = -1;
  int amount_[10] = {};
};

// Widest entry-number field counted per value (six characters: at most
// about a million counters).
constexpr int kWidestCountedKey = 6;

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
    header_ = open_ordered(dir_ + prefix + "NAGL.dbf", prefix + "NAGL1", "DWYTW", true);
    return header_ != nullptr;
  }
  bool open_subject(const std::string& prefix) override {
    subject_prefix_ = prefix;
    subject_ = open_ordered(dir_ + prefix + "PODM1.dbf", prefix + "PODM11", "NAZWA", true);
    return subject_ != nullptr;
  }
  void close_header_and_subject() override {
    if (header_) header_->close();
    if (subject_) subject_->close();
    header_.reset();
    subject_.reset();
  }
  // The rows are read in the order of `K1` and then record number, from the
  // table file itself. One pass over the entry numbers tells whether the
  // table already stands in that order (the usual case for one month: the
  // register fills it by entry number); then it is read in its stored
  // order. Otherwise the numbers counted in the same pass sort the records
  // in batches of bounded size. An entry number field too wide to count
  // per value is left to the generator's tag in the table's index file.
  bool open_rows() override {
    auto found = xbase::find_table_file(dir_ + "EPWiersz.dbf");
    if (!found) return false;
    xbase::OpenOptions options;
    options.exclusive = true;
    auto area = WorkArea::open(found.value(), options);
    if (!area) return false;
    rows_area_ = std::move(area.value());
    rows_file_ = std::make_unique<KeyScan>();
    if (!rows_area_->set_order(0) || !rows_file_->open(found.value())) return fail_rows();
    std::unique_ptr<RowOrder> order = counted_order();
    if (!order) order = tag_order();
    if (!order) return fail_rows();
    rows_.attach(&rows_file_->header(), std::move(order));
    return true;
  }
  void close_rows() override {
    rows_.attach(nullptr, nullptr);
    rows_file_.reset();
    if (rows_area_) rows_area_->close();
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
      throw TableError("Pole WARFORM w bazie " + table + " nie jest liczbą: " + text);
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

  // Natural order when the table stands in entry order, else the bucket
  // order; nullptr when the entry numbers cannot be counted per value.
  std::unique_ptr<RowOrder> counted_order() {
    KeyScan& file = *rows_file_;
    if (!file.set_key("K1") || file.width() > kWidestCountedKey) return nullptr;
    int64_t highest = 1;
    for (int i = 0; i < file.width(); ++i) highest *= 10;
    KeyCounts counts;
    counts.lowest = -(highest / 10 - 1);  // a minus sign takes one character
    counts.per_value.assign(size_t(highest - counts.lowest), 0);
    bool in_order = true;
    bool in_range = true;
    int64_t previous = INT64_MIN;
    const uint32_t stop = file.scan(1, [&](uint32_t, int64_t key, std::string_view) {
      if (key < counts.lowest || key >= highest) {
        in_range = false;
        return false;
      }
      ++counts.per_value[size_t(key - counts.lowest)];
      in_order = in_order && key >= previous;
      previous = key;
      return true;
    });
    if (stop == 0 || !in_range) return nullptr;
    if (in_order) return std::make_unique<NaturalOrder>(file);
    return std::make_unique<BucketOrder>(file, std::move(counts), batch_limit_);
  }

  // Walks the tag through the table's own work area: a second open of the
  // index file would wait on the lock that the exclusive open holds.
  std::unique_ptr<RowOrder> tag_order() {
    if (!rows_area_->index_on(kRowsTag, "K1", "", false) || !rows_area_->set_order(kRowsTag)) {
      return nullptr;
    }
    return std::make_unique<TagOrder>(*rows_area_, *rows_file_);
  }

  size_t batch_limit_;

  std::string dir_;
  std::string header_prefix_, subject_prefix_;
  std::unique_ptr<WorkArea> header_, subject_, rows_area_;
  std::unique_ptr<KeyScan> rows_file_;
  DbfRows rows_;
};

}  // namespace

std::unique_ptr<ExchangeTables> MakeDbfExchangeTables(size_t batch_limit) {
  return std::make_unique<DbfExchangeTables>(batch_limit);
}

}  // namespace generator
