/*
 * Reads and writes the memo texts that a table's records point to by block number. open reads the
 * first eight header bytes and fixes the block size: bytes 6..7 for FPT, 512 for DBT. read turns a
 * block number into its text. write appends a new FPT text under the memo lock and advances the
 * header's next free block. check compares the header and every record's pointer against the file.
 * memo_block and memo_field_text convert between a field's digits and a block number, and block 0
 * means no text throughout.
 */
#include "xbase/table/memo.h"
#include "xbase/io/env.h"
#include "xbase/io/fault.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/byte_order.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal.h"
#include "xbase/io/file_lock.h"

namespace xbase {
namespace {

// The FPT header size. With the default 64-byte block it spans blocks 0..7, so the first text can
// start no earlier than block 8.
constexpr uint32_t kFptHeaderSize = 512;
// A DBT's block size is fixed at 512, and its header is the whole of block 0.
constexpr uint32_t kDbtBlock = 512;
// Largest memo read: texts beyond this are treated as a damaged file.
constexpr uint32_t kMaxMemo = 16u << 20;



}  // namespace

// Writes only the header, so the result is an FPT with no texts. O_TRUNC drops everything an
// existing file held.
core::Status MemoFile::create_fpt(const std::string& path, uint32_t block_size) {
  // 0666 less the umask: the office's group shares the tables.
  int fd = env().open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return core::Status::system_error("create " + path, errno);
  std::string h(kFptHeaderSize, '\0');
  // The next free block is the first block past the header, rounded up: 512 bytes with 64-byte
  // blocks gives 8, and with 100-byte blocks (512+99)/100 = 6.
  core::put_be32(h.data(), (kFptHeaderSize + block_size - 1) / block_size);
  core::put_be16(h.data() + 6, static_cast<uint16_t>(block_size));
  // The descriptor is closed whatever write_all returns, and the write's status is the result.
  core::Status st = write_all(fd, 0, h);
  env().close(fd);
  return st;
}

// Only the first eight header bytes are checked here. Fewer than eight bytes is kMemoCut
// corruption, and for FPT a zero block size is rejected because every offset and block count is
// computed by multiplying or dividing by it.
core::Result<std::unique_ptr<MemoFile>> MemoFile::open(const std::string& path, Kind kind,
                                                      bool read_only) {
  int fd = env().open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return core::Status::system_error("open memo " + path, errno);
  std::string h;
  core::Status st = read_exact(fd, 0, 8, h);
  if (!st.is_ok()) {
    env().close(fd);
    core::Cause memo;
    memo.file = path;
    return fault_status(core::Status::Code::kCorruption, Fault::kMemoCut, "memo file " + path + " is truncated",
                        std::move(memo));
  }
  // A DBT ignores bytes 6..7 and always uses 512-byte blocks.
  uint32_t block = kDbtBlock;
  if (kind == Kind::kFpt) {
    block = core::get_be16(h.data() + 6);
    if (block == 0) {
      env().close(fd);
      core::Cause memo;
      memo.file = path;
      return fault_status(core::Status::Code::kCorruption, Fault::kMemoBlockSize,
                          "memo file " + path + " has block size 0", std::move(memo));
    }
  }
  // On success the MemoFile owns fd, and its destructor closes it.
  return std::unique_ptr<MemoFile>(new MemoFile(path, fd, kind, block, read_only));
}

// Compares in blocks, rounding the size up. A 700-byte file with 64-byte blocks ends at block
// (700+63)/64 = 11, so a next free block of 11 passes and 12 is reported.
std::string MemoFile::next_free_fault(uint64_t next_free, uint64_t size) const {
  // The last block may end short of its size (another program pads no
  // text to a whole block).
  const uint64_t end_block = (size + block_size_ - 1) / block_size_;
  if (next_free <= end_block) return std::string();
  return path_ + ": the next free block " + std::to_string(next_free) + " lies past the end of the file (block " +
         std::to_string(end_block) + ", " + std::to_string(size) + " bytes)";
}

MemoFile::~MemoFile() {
  if (fd_ >= 0) env().close(fd_);
}

core::Result<std::string> MemoFile::read(uint32_t block) const {
  if (block == 0) return std::string();
  // The offset is computed in 64 bits so that a large block number times the block size does not
  // wrap.
  uint64_t at = static_cast<uint64_t>(block) * block_size_;
  uint64_t first = kind_ == Kind::kFpt ? kFptHeaderSize : kDbtBlock;
  // kBadBlock is what memo_block gives for a field that is not a number. A block whose offset
  // falls below the first 512 bytes lies in the header for either kind and cannot start a text.
  if (block == kBadBlock || at < first) {
    return core::Status::corruption("memo pointer " +
                                    (block == kBadBlock ? std::string("is not a block number")
                                                        : std::to_string(block) + " points into the memo file's header"));
  }
  // An FPT text has an 8-byte prefix of type and big-endian length, followed by exactly that many
  // bytes. The type word is not looked at.
  if (kind_ == Kind::kFpt) {
    std::string h;
    if (auto st = read_exact(fd_, at, 8, h); !st.is_ok()) {
      return core::Status::corruption("memo block " + std::to_string(block) + " beyond the file");
    }
    uint32_t len = core::get_be32(h.data() + 4);
    // The length comes from the file, so it is bounded before anything that size is read.
    if (len > kMaxMemo) return core::Status::corruption("memo block " + std::to_string(block) +
                                                        " has a bad length");
    std::string text;
    if (auto st = read_exact(fd_, at + 8, len, text); !st.is_ok()) {
      return core::Status::corruption("memo block " + std::to_string(block) + " is truncated");
    }
    return text;
  }
  // A DBT stores no length. The text is gathered 512 bytes at a time until the first 0x1A, a short
  // read at the end of the file, or more than kMaxMemo bytes.
  std::string text;
  for (;;) {
    std::string chunk;
    // Until a 0x1A is seen, text.size() equals the bytes consumed, so each read continues right
    // after the previous one.
    if (auto st = read_some(fd_, at + text.size(), kDbtBlock, chunk); !st.is_ok()) return st;
    size_t end = chunk.find('\x1A');
    if (end != std::string::npos) {
      text.append(chunk, 0, end);
      return text;
    }
    text += chunk;
    // A chunk shorter than a block means the file ended, and a text without a terminator is
    // returned as it stands.
    if (chunk.size() < kDbtBlock || text.size() > kMaxMemo) return text;
  }
}

// The first argument is unnamed and unused. Read-only and DBT files are refused before any lock is
// taken, and an empty text returns 0 without touching the file.
core::Result<uint32_t> MemoFile::write(uint32_t, std::string_view text) {
  if (read_only_) return core::Status::invalid("memo file is read-only");
  if (kind_ != Kind::kFpt) return core::Status::unsupported("writing DBT memo files");
  if (text.empty()) return 0u;
  if (text.size() > kMaxMemo) return core::Status::invalid("memo text too long");
  ScopedRangeLock lock(fd_, lock_offsets::kMemo, path_);  // one block allocator at a time
  if (!lock.status().is_ok()) return lock.status();
  // The number of blocks a text takes together with its 8-byte prefix, rounded up. For example,
  // 100 bytes in 64-byte blocks takes (100+8+63)/64 = 2 blocks.
  auto blocks_for = [&](uint64_t len) { return (len + 8 + block_size_ - 1) / block_size_; };
  std::string header;
  if (auto st = read_exact(fd_, 0, 8, header); !st.is_ok()) return st;
  uint32_t block = core::get_be32(header.data());
  // The size is taken after the lock is held, so it includes whatever another writer appended
  // first.
  auto size = file_size(fd_);
  if (!size.is_ok()) return size.status();
  // A next free block past the end would grow the file to there (137 GB,
  // sparse, for 0x7FFFFFFF) and leave a hole no text owns: the header is
  // damaged.
  if (std::string fault = next_free_fault(block, size.value()); !fault.empty()) {
    return core::Status::corruption(fault + ": the memo text is not written, xbtool check shows the damage");
  }
  // The text starts at the later of the header's next free block and the first block past the end
  // of the file. With next free 8 and a 1000-byte file of 64-byte blocks, end_block is 16 and the
  // text goes to block 16.
  uint64_t end_block = (size.value() + block_size_ - 1) / block_size_;
  if (block < end_block) block = static_cast<uint32_t>(end_block);  // never overwrite data
  if (block == 0) block = (kFptHeaderSize + block_size_ - 1) / block_size_;
  // next is 64-bit so the sum cannot wrap. A next free block that reaches kBadBlock could not be
  // told apart from a field holding no number, so the file counts as full.
  uint64_t next = block + blocks_for(text.size());
  if (next >= MemoFile::kBadBlock) return core::Status::invalid("memo file full");
  core::put_be32(header.data(), static_cast<uint32_t>(next));
  std::string data(8, '\0');
  // Type 1 marks a text, and its big-endian length follows.
  core::put_be32(data.data(), 1);
  core::put_be32(data.data() + 4, static_cast<uint32_t>(text.size()));
  data.append(text);
  // The text is zero-padded to whole blocks so the file again ends on a block boundary where the
  // next text can begin.
  size_t padded = static_cast<size_t>(blocks_for(text.size()) * block_size_);
  data.resize(padded, '\0');
  // The blocks are written before the header. If this write fails, the header still holds its old
  // next free block.
  if (auto st = write_all(fd_, static_cast<uint64_t>(block) * block_size_, data); !st.is_ok()) {
    return st;
  }
  // Only bytes 0..3 are rewritten, which leaves the block size at 6..7 untouched.
  if (auto st = write_all(fd_, 0, header.data(), 4); !st.is_ok()) return st;
  // Until the commit ends no other writer (ours or another program's)
  // may allocate: a synced commit writes the block and the header only
  // then, and a commit that fails puts the header's next free block back
  // and cuts the file, which would hand a block allocated meanwhile to a
  // second record.
  if (journal_keep_lock(fd_, lock_offsets::kMemo)) lock.keep();
  return block;
}

// Works in three passes: checks on the header, one extent per nonzero reference, then a sweep over
// the extents sorted by start that finds overlaps and the furthest end.
core::Status MemoFile::check(const std::vector<Reference>& refs,
                             std::vector<std::string>* findings) const {
  auto size = file_size(fd_);
  if (!size.is_ok()) return size.status();
  const uint64_t first = kind_ == Kind::kFpt ? kFptHeaderSize : kDbtBlock;
  const uint64_t end = size.value();
  // A short file is reported and checking goes on, because reads past its end become findings
  // below.
  if (end < first) {
    findings->push_back("the memo file is cut short: " + std::to_string(end) + " bytes, its header takes " +
                        std::to_string(first));
  }
  // Where the next text goes (an FPT's; not every writer keeps a DBT's).
  uint64_t next_free = 0;
  if (kind_ == Kind::kFpt) {
    std::string head;
    if (auto st = read_some(fd_, 0, 4, head); !st.is_ok()) return st;
    // Fewer than four bytes leaves next_free at 0, which the next test reports as lying in the
    // header.
    if (head.size() == 4) next_free = core::get_be32(head.data());
    if (next_free * block_size_ < first) {
      findings->push_back("the next free block " + std::to_string(next_free) + " lies in the header");
    }
    if (std::string fault = next_free_fault(next_free, end); !fault.empty()) findings->push_back(fault);
  }
  // The blocks each text takes, [start, end), with the reference's index.
  struct Extent {
    uint64_t start, end;
    size_t ref;
  };
  std::vector<Extent> extents;
  for (size_t i = 0; i < refs.size(); ++i) {
    const Reference& r = refs[i];
    // Block 0 is a record without a memo, and it takes no space.
    if (r.block == 0) continue;
    auto find = [&](const std::string& what) {
      findings->push_back("record " + std::to_string(r.recno) + " field " + std::string(r.field) + ": " + what);
    };
    const uint64_t at = uint64_t{r.block} * block_size_;
    const std::string block = "memo block " + std::to_string(r.block);
    if (r.block == kBadBlock) {
      find("the memo pointer is not a block number");
      continue;
    }
    if (at < first) {
      find(block + " lies in the header");
      continue;
    }
    uint64_t length = 0;
    if (kind_ == Kind::kFpt) {
      std::string h;
      if (auto st = read_some(fd_, at, 8, h); !st.is_ok()) return st;
      if (h.size() < 8) {
        find(block + " lies beyond the end of the file (" + std::to_string(end) + " bytes)");
        continue;
      }
      length = core::get_be32(h.data() + 4);
      if (length > kMaxMemo) {
        find(block + " has a length no text has: " + std::to_string(length));
        // An impossible length is reported once and the text is then counted as one block, so the
        // overlap sweep still sees it.
        length = 0;
      } else if (at + 8 + length > end) {
        find(block + " holds " + std::to_string(length) + " bytes, past the end of the file (" +
             std::to_string(end) + " bytes)");
      }
      // The 8-byte prefix is counted too. With 64-byte blocks, a 56-byte text fills exactly 1
      // block and a 57-byte text takes 2.
      length += 8;
    } else if (at >= end) {
      find(block + " lies beyond the end of the file (" + std::to_string(end) + " bytes)");
      continue;
    }
    // At least one block, so a DBT text (length 0) still occupies its first block.
    const uint64_t blocks = std::max<uint64_t>(1, (length + block_size_ - 1) / block_size_);
    extents.push_back({r.block, r.block + blocks, i});
  }
  // stable_sort keeps texts that start at the same block in reference order, so such a finding
  // names the earlier reference first.
  std::stable_sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
  const Extent* reach = nullptr;  // of the texts so far, the one that ends last
  for (const Extent& e : extents) {
    // Any text starting before the furthest end seen so far overlaps an earlier text. For extents
    // [8,10), [9,12), [11,13), the second overlaps the first and the third overlaps the second,
    // which by then is reach.
    if (reach != nullptr && e.start < reach->end) {
      const Reference& a = refs[reach->ref];
      const Reference& b = refs[e.ref];
      findings->push_back("record " + std::to_string(a.recno) + " field " + std::string(a.field) +
                          " and record " + std::to_string(b.recno) + " field " + std::string(b.field) +
                          " share memo block " + std::to_string(e.start));
    }
    // reach points into extents, which is not changed during the sweep, so the pointer stays
    // valid.
    if (reach == nullptr || e.end > reach->end) reach = &e;
  }
  // Only an FPT keeps a next free block. If it lies before the furthest text's end, a writer
  // placing text there would cover that text.
  if (kind_ == Kind::kFpt && reach != nullptr && next_free < reach->end) {
    const Reference& r = refs[reach->ref];
    findings->push_back("the next free block " + std::to_string(next_free) + " lies before the end of record " +
                        std::to_string(r.recno) + " field " + std::string(r.field) +
                        "'s text (block " + std::to_string(reach->end) + "): the next text would go over it");
  }
  return core::Status::ok();
}

// Resets the next free block to the first block past the header, cuts the file to the 512-byte
// header, then writes back bytes 0..3. The block size is kept.
core::Status MemoFile::truncate() {
  if (read_only_) return core::Status::invalid("memo file is read-only");
  if (kind_ != Kind::kFpt) return core::Status::unsupported("writing DBT memo files");
  std::string header;
  if (auto st = read_exact(fd_, 0, 8, header); !st.is_ok()) return st;
  core::put_be32(header.data(), (kFptHeaderSize + block_size_ - 1) / block_size_);
  if (auto st = truncate_file(fd_, kFptHeaderSize, "truncate memo"); !st.is_ok()) return st;
  return write_all(fd_, 0, header.data(), 4);
}

core::Status MemoFile::flush() {
  // A read-only file returns ok without a sync.
  if (!read_only_ && env().sync(fd_, true) != 0) return core::Status::system_error("sync memo", errno);
  return core::Status::ok();
}

// Accepts digits with blanks or NULs around them. "      1234" gives 1234, and all blanks give 0.
// "12 34", a sign or any other character gives kBadBlock.
uint32_t memo_block(std::string_view text) {
  uint64_t v = 0;
  bool digits = false, done = false;
  for (char c : text) {
    if (c == ' ' || c == '\0') {
      // done turns true only at a blank that follows digits, so leading blanks pass and any digit
      // after a trailing blank is rejected.
      done = digits;
      continue;
    }
    if (c < '0' || c > '9' || done) return MemoFile::kBadBlock;
    digits = true;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // The check after each digit keeps v below 2^32 before the next multiply, so the uint64 never
    // overflows.
    if (v >= MemoFile::kBadBlock) return MemoFile::kBadBlock;
  }
  return static_cast<uint32_t>(v);
}

// Right-aligns the number in length characters: block 8 with length 10 gives nine blanks and then
// "8", and block 0 gives all blanks. A number longer than the field is cut to its leading digits.
std::string memo_field_text(uint32_t block, int length) {
  if (block == 0) return std::string(static_cast<size_t>(length), ' ');
  std::string digits = std::to_string(block);
  if (digits.size() >= static_cast<size_t>(length)) return digits.substr(0, length);
  return std::string(static_cast<size_t>(length) - digits.size(), ' ') + digits;
}

}  // namespace xbase
