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

core::Decimal number_of(const WorkArea& area, int index) {
  const Value v = area.get(index);
  return v.type() == ValueType::kNumeric ? v.as_numeric() : core::Decimal();
}

core::Date date_of(const WorkArea& area, int index) {
  const Value v = area.get(index);
  return v.type() == ValueType::kDate ? v.as_date() : core::Date();
}

void check(const core::Status& s) {
  if (!s) throw TableError("Baza EPWIERSZ.dbf: " + s.message());
}

// An order of the rows table: positions the work area on each record in
// turn (order of `K1`, then record number, records marked deleted left
// out).
class RowOrder {
 public:
  virtual ~RowOrder() = default;
  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool eof() const = 0;
};

// Records in the work area's controlling order: natural order when the
// table already stands in entry order, else the generator's tag (by `K1`,
// equal keys by record number). Deleted records stay hidden either way.
class AreaOrder : public RowOrder {
 public:
  explicit AreaOrder(WorkArea& area) : area_(area) {}
  void first() override { check(area_.go_top()); }
  void next() override { check(area_.skip(1)); }
  bool eof() const override { return area_.eof(); }

 private:
  WorkArea& area_;
};

// Entry numbers of a table, counted per value: what the bucket order needs
// to know before it hands out the first record.
struct KeyCounts {
  int64_t lowest = 0;                 // the value of slot 0
  std::vector<uint32_t> per_value;    // records per value, from `lowest` up
};

// Record numbers sorted by entry number in batches of bounded size: the
// counts per entry number tell which run of numbers fills the next batch;
// one pass over the keys gathers that batch's records, already in record
// order within each number. A number with more records than a batch holds
// is handed out in record order over several passes. Memory stays within
// the counts and one batch whatever the size of the table.
class BucketOrder : public RowOrder {
 public:
  BucketOrder(WorkArea& area, std::unique_ptr<KeyScan> scan, KeyCounts counts, size_t batch_limit)
      : area_(area), scan_(std::move(scan)), counts_(std::move(counts)),
        limit_(std::max<size_t>(1, batch_limit)) {}

  void first() override {
    next_slot_ = 0;
    single_slot_ = kNone;
    done_ = false;
    batch_.clear();
    pos_ = 0;
    fill();
    settle();
  }
  void next() override {
    ++pos_;
    if (pos_ >= batch_.size()) fill();
    settle();
  }
  bool eof() const override { return pos_ >= batch_.size(); }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  void settle() {
    if (pos_ < batch_.size()) check(area_.go_to(batch_[pos_]));
  }

  // Gathers the next non-empty batch, or leaves the batch empty at the end.
  void fill() {
    batch_.clear();
    pos_ = 0;
    const size_t slots = counts_.per_value.size();
    while (batch_.empty() && !done_) {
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
      batch_.assign(total, 0);
      const int64_t lo = counts_.lowest + int64_t(next_slot_);
      const int64_t hi = counts_.lowest + int64_t(end);
      size_t gathered = 0;
      const uint32_t stop = scan_->scan(1, [&](uint32_t recno, int64_t key) {
        if (key >= lo && key < hi && gathered < total) {
          batch_[place[size_t(key - lo)]++] = recno;
          ++gathered;
        }
        return true;
      });
      if (stop == 0 || gathered != total) throw TableError("Baza EPWIERSZ.dbf: odczyt nieudany");
      next_slot_ = end;
    }
  }

  void fill_single() {
    const int64_t value = counts_.lowest + int64_t(single_slot_);
    const uint32_t stop = scan_->scan(resume_, [&](uint32_t recno, int64_t key) {
      if (key == value) batch_.push_back(recno);
      return batch_.size() < limit_;
    });
    if (stop == 0) throw TableError("Baza EPWIERSZ.dbf: odczyt nieudany");
    resume_ = stop;
    if (batch_.size() < limit_ || stop > scan_->record_count()) {
      single_slot_ = kNone;
      next_slot_ = size_t(value - counts_.lowest) + 1;
    }
  }

  WorkArea& area_;
  std::unique_ptr<KeyScan> scan_;
  KeyCounts counts_;
  size_t limit_;
  std::vector<uint32_t> batch_;
  size_t pos_ = 0;
  size_t next_slot_ = 0;
  size_t single_slot_ = kNone;
  uint32_t resume_ = 1;
  bool done_ = false;
};

class DbfRows : public RowCursor {
 public:
  void attach(WorkArea* area, std::unique_ptr<RowOrder> order) {
    area_ = area;
    order_ = std::move(order);
    resolved_2016_ = resolved_2022_ = false;
  }

  void first() override { order_->first(); }
  bool eof() const override { return order_->eof(); }
  void next() override { order_->next(); }

  void read_2016(RowData& row) override {
    if (!resolved_2016_) {
      resolve_common();
      for (int k = 5; k <= 11; ++k) amount_[k - 5] = field("K" + std::to_string(k), "NF");
      k12_ = field("K12", "D");
      resolved_2016_ = true;
    }
    read_common(row);
    for (int k = 5; k <= 11; ++k) row.amounts[size_t(k - 5)] = number_of(*area_, amount_[k - 5]);
    row.k12_date = date_of(*area_, k12_);
  }

  void read_2022(RowData& row) override {
    if (!resolved_2022_) {
      resolve_common();
      for (int k = 5; k <= 14; ++k) amount_[k - 5] = field("K" + std::to_string(k), "NF");
      k15_ = field("K15", "CM");
      resolved_2022_ = true;
    }
    read_common(row);
    for (int k = 5; k <= 14; ++k) row.amounts[size_t(k - 5)] = number_of(*area_, amount_[k - 5]);
    row.k15 = text_of(*area_, k15_);
  }

 private:
  int field(const std::string& name, const char* types) {
    return field_of(*area_, "EPWIERSZ.dbf", name.c_str(), types);
  }
  void resolve_common() {
    k1_ = field("K1", "NF");
    k2_ = field("K2", "D");
    k3_ = field("K3", "D");
    k4_ = field("K4", "C");
  }
  void read_common(RowData& row) {
    row.k1 = number_of(*area_, k1_).to_int64();
    row.k2 = date_of(*area_, k2_);
    row.k3 = date_of(*area_, k3_);
    row.k4 = text_of(*area_, k4_);
  }

  WorkArea* area_ = nullptr;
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
  // The rows are read in the order of `K1` and then record number. One
  // pass over the entry numbers tells whether the table already stands in
  // that order (the usual case: the register fills it by entry number);
  // then it is read in its natural order. Otherwise the numbers counted in
  // the same pass sort the records in batches of bounded size. An entry
  // number field too wide to count per value is left to the generator's
  // tag in the table's index file.
  bool open_rows() override {
    auto found = xbase::find_table_file(dir_ + "EPWiersz.dbf");
    if (!found) return false;
    xbase::OpenOptions options;
    options.exclusive = true;
    auto area = WorkArea::open(found.value(), options);
    if (!area) return false;
    rows_area_ = std::move(area.value());
    if (!rows_area_->set_order(0)) return fail_rows();
    std::unique_ptr<RowOrder> order = counted_order(found.value());
    if (!order) order = tag_order();
    if (!order) return fail_rows();
    rows_.attach(rows_area_.get(), std::move(order));
    return true;
  }
  void close_rows() override {
    rows_.attach(nullptr, nullptr);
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
  std::unique_ptr<RowOrder> counted_order(const std::string& path) {
    auto scan = std::make_unique<KeyScan>();
    if (!scan->open(path, "K1") || scan->width() > kWidestCountedKey) return nullptr;
    int64_t highest = 1;
    for (int i = 0; i < scan->width(); ++i) highest *= 10;
    KeyCounts counts;
    counts.lowest = -(highest / 10 - 1);  // a minus sign takes one character
    counts.per_value.assign(size_t(highest - counts.lowest), 0);
    bool in_order = true;
    bool in_range = true;
    int64_t previous = INT64_MIN;
    const uint32_t stop = scan->scan(1, [&](uint32_t, int64_t key) {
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
    if (in_order) return std::make_unique<AreaOrder>(*rows_area_);
    return std::make_unique<BucketOrder>(*rows_area_, std::move(scan), std::move(counts),
                                         batch_limit_);
  }

  // Walks the tag through the table's own work area: a second open of the
  // index file would wait on the lock that the exclusive open holds.
  std::unique_ptr<RowOrder> tag_order() {
    if (!rows_area_->index_on(kRowsTag, "K1", "", false) || !rows_area_->set_order(kRowsTag)) {
      return nullptr;
    }
    return std::make_unique<AreaOrder>(*rows_area_);
  }

  size_t batch_limit_;

  std::string dir_;
  std::string header_prefix_, subject_prefix_;
  std::unique_ptr<WorkArea> header_, subject_, rows_area_;
  DbfRows rows_;
};

}  // namespace

std::unique_ptr<ExchangeTables> MakeDbfExchangeTables(size_t batch_limit) {
  return std::make_unique<DbfExchangeTables>(batch_limit);
}

}  // namespace generator
