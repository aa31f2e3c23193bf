#include "generator/tables_dbf.h"

#include <charconv>
#include <string>
#include <vector>

#include "generator/file_io.h"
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

// Whether the visible records already follow ascending `K1` in their
// natural order (ties then stand in record order, as the tag would put
// them). Stops at the first record out of order. A table without a numeric
// `K1` answers false and is left to the tag, which reports it.
bool in_entry_order(WorkArea& area) {
  const int k1 = area.field_index("K1");
  if (k1 < 0) return false;
  const char type = area.fields()[size_t(k1)].type;
  if (type != 'N' && type != 'F') return false;
  if (!area.go_top()) return false;
  core::Decimal previous;
  bool first = true;
  while (!area.eof()) {
    const core::Decimal current = number_of(area, k1);
    if (!first && current < previous) return false;
    previous = current;
    first = false;
    if (!area.skip(1)) return false;
  }
  return true;
}

class DbfRows : public RowCursor {
 public:
  // The rows are read in the order of `K1` and then record number. When
  // the table already stands in that order (the usual case: the register
  // fills it by entry number) it is read in its natural order and no tag is
  // needed. Otherwise the generator's tag gives the order, walked once
  // through a cursor of its own on the index file, and each record is
  // fetched by its number.
  void attach_natural(WorkArea* area) {
    area_ = area;
    cdx_.reset();
    cursor_.reset();
    natural_ = true;
    resolved_2016_ = resolved_2022_ = false;
  }
  void attach(WorkArea* area, std::unique_ptr<xbase::CdxFile> cdx) {
    area_ = area;
    cdx_ = std::move(cdx);
    cursor_.reset();
    natural_ = false;
    if (cdx_) {
      if (xbase::CdxTag* tag = cdx_->tag(kRowsTag)) cursor_ = tag->cursor();
    }
    resolved_2016_ = resolved_2022_ = false;
  }
  bool ready() const { return area_ != nullptr && (natural_ || cursor_ != nullptr); }

  void first() override {
    if (natural_) {
      check(area_->go_top());
      return;
    }
    check(cursor_->first());
    settle();
  }
  bool eof() const override { return natural_ ? area_->eof() : !cursor_->valid(); }
  void next() override {
    if (natural_) {
      check(area_->skip(1));
      return;
    }
    check(cursor_->next());
    settle();
  }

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
  static void check(const core::Status& s) {
    if (!s) throw TableError("Baza EPWIERSZ.dbf: " + s.message());
  }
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

  // Stands on the record of the cursor's entry, passing over records
  // marked deleted, which take part in nothing.
  void settle() {
    while (cursor_->valid()) {
      check(area_->go_to(cursor_->entry().recno));
      if (!area_->deleted()) return;
      check(cursor_->next());
    }
  }

  WorkArea* area_ = nullptr;
  std::unique_ptr<xbase::CdxFile> cdx_;
  std::unique_ptr<xbase::CdxCursor> cursor_;
  bool natural_ = false;
  bool resolved_2016_ = false;
  bool resolved_2022_ = false;
  int k1_ = -1, k2_ = -1, k3_ = -1, k4_ = -1, k12_ = -1, k15_ = -1;
  int amount_[10] = {};
};

class DbfExchangeTables : public ExchangeTables {
 public:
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
  bool open_rows() override {
    auto found = xbase::find_table_file(dir_ + "EPWiersz.dbf");
    if (!found) return false;
    xbase::OpenOptions options;
    options.exclusive = true;
    auto area = WorkArea::open(found.value(), options);
    if (!area) return false;
    rows_area_ = std::move(area.value());
    if (!rows_area_->set_order(0)) {
      close_rows();
      return false;
    }
    if (in_entry_order(*rows_area_)) {
      rows_.attach_natural(rows_area_.get());
      return true;
    }
    if (!rows_area_->index_on(kRowsTag, "K1", "", false) || !rows_area_->set_order(0)) {
      close_rows();
      return false;
    }
    auto cdx_path = xbase::find_table_file(dir_ + "EPWiersz.cdx", ".cdx");
    if (!cdx_path) {
      close_rows();
      return false;
    }
    auto cdx = xbase::CdxFile::open(cdx_path.value(), rows_area_->code_page(), true);
    if (!cdx) {
      close_rows();
      return false;
    }
    rows_.attach(rows_area_.get(), std::move(cdx.value()));
    if (!rows_.ready()) {
      close_rows();
      return false;
    }
    return true;
  }
  void close_rows() override {
    rows_.attach_natural(nullptr);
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
  std::string dir_;
  std::string header_prefix_, subject_prefix_;
  std::unique_ptr<WorkArea> header_, subject_, rows_area_;
  DbfRows rows_;
};

}  // namespace

std::unique_ptr<ExchangeTables> MakeDbfExchangeTables() {
  return std::make_unique<DbfExchangeTables>();
}

}  // namespace generator
