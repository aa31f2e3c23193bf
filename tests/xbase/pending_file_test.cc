// A synced commit's memory of its writes to one file, kept until its batch
// goes to the log: however its writes fall (page after page, backwards,
// over each other), it holds the bytes last written, moves each byte a
// bounded number of times (a long commit costs in proportion to what it
// writes), reads back as the file under its writes, and gives the log
// the batch one write of each stretch would give, in parts as it is made.
#include "xbase/commit/pending_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dbf_test_util.h"
#include "xbase/commit/redo_log_codec.h"

namespace xbase {
namespace {

constexpr uint64_t kPage = 512;
constexpr uint64_t kFirstPage = 1024;
constexpr int kPages = 4000;

struct Span {
  uint64_t at;
  uint64_t n;
};

// The commit's writes, each byte telling its place and the write.
struct Commit {
  const char* name;
  std::vector<Span> writes;
};

std::vector<Span> pages(int count, bool backwards) {
  std::vector<Span> w;
  for (int i = 0; i < count; ++i) {
    const int p = backwards ? count - 1 - i : i;
    w.push_back({kFirstPage + uint64_t(p) * kPage, kPage});
  }
  return w;
}

std::vector<Commit> commits() {
  std::vector<Commit> out;
  out.push_back({"pages in order", pages(kPages, false)});
  out.push_back({"pages backwards", pages(kPages, true)});
  // Records appended one after another, the header's count after each.
  Commit records{"records and their count", {}};
  for (int r = 0; r < kPages * 2; ++r) {
    records.writes.push_back({kFirstPage + uint64_t(r) * 235, 235});
    records.writes.push_back({4, 4});
  }
  out.push_back(records);
  // Two pages a write, each over the half of the one before.
  Commit pairs{"pairs over each other", {}};
  for (int p = 0; p < kPages; ++p) pairs.writes.push_back({kFirstPage + uint64_t(p) * kPage, 2 * kPage});
  out.push_back(pairs);
  Commit back_pairs{"pairs over each other backwards", {}};
  for (int p = kPages; p-- > 0;) back_pairs.writes.push_back({kFirstPage + uint64_t(p) * kPage, 2 * kPage});
  out.push_back(back_pairs);
  // Every page twice, in no order, and a long write over many of them.
  Commit shuffled{"pages in no order, twice, and a long write", pages(kPages, false)};
  std::vector<Span> again = pages(kPages, false);
  shuffled.writes.insert(shuffled.writes.end(), again.begin(), again.end());
  std::shuffle(shuffled.writes.begin(), shuffled.writes.end(), std::mt19937(7));
  shuffled.writes.push_back({kFirstPage + 100 * kPage + 17, 300 * kPage});
  out.push_back(shuffled);
  return out;
}

char byte_of(uint64_t at, size_t write) { return static_cast<char>(at * 7 + write * 13 + 1); }

// The file as the commit leaves it (`fill` where it wrote nothing) and
// which of its bytes it wrote.
struct Model {
  std::string bytes;
  std::vector<bool> written;
};

// The commit's writes into `f` and into the model; returns the bytes written.
uint64_t run(const Commit& c, PendingFile& f, Model& m, char fill) {
  uint64_t total = 0;
  for (size_t i = 0; i < c.writes.size(); ++i) {
    const Span& w = c.writes[i];
    std::string data(w.n, '\0');
    for (uint64_t k = 0; k < w.n; ++k) data[k] = byte_of(w.at + k, i);
    EXPECT_TRUE(f.write(w.at, data.data(), data.size()).is_ok());
    if (m.bytes.size() < w.at + w.n) {
      m.bytes.resize(w.at + w.n, fill);
      m.written.resize(w.at + w.n, false);
    }
    for (uint64_t k = 0; k < w.n; ++k) {
      m.bytes[w.at + k] = data[k];
      m.written[w.at + k] = true;
    }
    total += w.n;
  }
  return total;
}

// The stretches the model says the commit wrote.
std::vector<Span> stretches(const Model& m) {
  std::vector<Span> out;
  for (uint64_t at = 0; at < m.written.size();) {
    if (!m.written[at]) {
      ++at;
      continue;
    }
    uint64_t end = at;
    while (end < m.written.size() && m.written[end]) ++end;
    out.push_back({at, end - at});
    at = end;
  }
  return out;
}

// `f`'s runs of pieces are the model's stretches, with its bytes.
void expect_runs(const PendingFile& f, const Model& m) {
  std::vector<Span> got;
  f.for_each_run([&](uint64_t at, PendingFile::Piece first, PendingFile::Piece last) {
    std::string joined;
    for (auto p = first; p != last; ++p) joined += p->second;
    ASSERT_EQ(joined.size(), PendingFile::run_length(first, last));
    EXPECT_TRUE(joined == m.bytes.substr(at, joined.size())) << "run at " << at;
    got.push_back({at, joined.size()});
  });
  const std::vector<Span> want = stretches(m);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].at, want[i].at);
    EXPECT_EQ(got[i].n, want[i].n);
  }
}

TEST(PendingFile, ALongCommitMovesEachByteABoundedNumberOfTimes) {
  for (const Commit& c : commits()) {
    SCOPED_TRACE(c.name);
    PendingFile f;
    Model m;
    const uint64_t written = run(c, f, m, '\0');
    expect_runs(f, m);
    // Each byte into its place once, and a piece's growth moves no more
    // than twice what the piece holds in the end.
    EXPECT_LE(f.bytes_moved(), 3 * written);
    EXPECT_EQ(f.size(), m.bytes.size());
  }
}

TEST(PendingFile, ReadsBackAsTheFileUnderItsWrites) {
  testing::ScratchDir dir;
  for (const Commit& c : commits()) {
    SCOPED_TRACE(c.name);
    PendingFile f;
    Model m;
    run(c, f, m, 'f');
    const std::string path = dir.file("FILE.DBF");
    testing::write_file(path, std::string(m.bytes.size(), 'f'));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
      const uint64_t at = rng() % m.bytes.size();
      const size_t n = std::min<uint64_t>(1 + rng() % (3 * kPage), m.bytes.size() - at);
      std::string out(n, '?');
      size_t got = 0;
      ASSERT_TRUE(f.read(fd, at, out.data(), n, &got).is_ok());
      ASSERT_EQ(got, n);
      ASSERT_TRUE(out == m.bytes.substr(at, n)) << n << " bytes at " << at;
    }
    ::close(fd);
  }
}

// The log's batch is the same however the writes fell into pieces, and
// its read-back holds the same stretches, at a bounded cost too.
TEST(PendingFile, ItsBatchIsThatOfOneWriteOfEachStretch) {
  for (const Commit& c : commits()) {
    SCOPED_TRACE(c.name);
    PendingFile f("ZAZIDOV.CDX", true, 0), whole("ZAZIDOV.CDX", true, 0);
    Model m;
    const uint64_t written = run(c, f, m, '\0');
    for (const Span& s : stretches(m)) ASSERT_TRUE(whole.write(s.at, m.bytes.data() + s.at, s.n).is_ok());
    const std::string batch = redo::batch(99, {&f});
    ASSERT_TRUE(batch == redo::batch(99, {&whole}));
    // Handed on in parts as it is made, with the zeros after it.
    std::string parts;
    int count = 0;
    uint64_t length = 0;
    const redo::BatchSink keep = [&](const std::string& part) {
      EXPECT_LT(part.size(), 8192u);
      parts += part;
      ++count;
      return core::Status::ok();
    };
    ASSERT_TRUE(redo::batch(99, {&f}, "", 4096, 36, keep, &length).is_ok());
    EXPECT_GT(count, 100);
    EXPECT_EQ(length, batch.size());
    EXPECT_TRUE(parts == batch + std::string(36, '\0'));
    const std::string log = batch + std::string(redo::kSlot + redo::kGuard, '\0');
    redo::Walk w;
    bool short_read = false;
    int batches = 0;
    redo::walk_bytes(jcodec::kSum, log, 0, 0, 99, &w, &short_read, [&](uint64_t, redo::Batch& b) {
      ++batches;
      EXPECT_EQ(b.files.size(), 1u);
      if (b.files.size() != 1) return false;
      expect_runs(b.files[0], m);
      EXPECT_LE(b.files[0].bytes_moved(), 3 * written);
      return true;
    });
    EXPECT_EQ(batches, 1);
  }
}

}  // namespace
}  // namespace xbase
