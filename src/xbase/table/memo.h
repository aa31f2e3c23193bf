// Memo files beside a table: FoxPro .fpt (read and written) and dBASE III
// .dbt (read only).
//
// FPT layout (integers big-endian): bytes 0..3 the next free block, 6..7
// the block size; the header fills the first 512 bytes. A memo starts on a
// block boundary with its type (4 bytes, 1 = text) and length (4 bytes),
// then the text. A table's memo field holds the number of the first block
// as ten right-aligned digits (blanks = no memo).
//
// DBT layout: 512-byte blocks, bytes 0..3 (little-endian) the next free
// block; a text ends at the first 0x1A.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/status.h"

namespace xbase {

class MemoFile {
 public:
  enum class Kind { kFpt, kDbt };
  static constexpr uint32_t kDefaultBlockSize = 64;
  // What memo_block() gives for a field that holds no block number.
  static constexpr uint32_t kBadBlock = 0xFFFFFFFFu;

  // Creates an empty FPT file (replacing an existing one).
  static core::Status create_fpt(const std::string& path, uint32_t block_size = kDefaultBlockSize);
  static core::Result<std::unique_ptr<MemoFile>> open(const std::string& path, Kind kind,
                                                      bool read_only);
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  Kind kind() const { return kind_; }
  int fd() const { return fd_; }
  // The text stored from `block` (0 = empty text). A block inside the
  // header, beyond the file or kBadBlock is a corruption error.
  core::Result<std::string> read(uint32_t block) const;
  // Stores `text` in new blocks at the end of the file and returns the
  // block to put in the field (0 for an empty text). The record's old text
  // (at `old_block`) is left as it is: until the record itself is written
  // it still points to the text that goes with its other fields, so a
  // process killed in between leaves the record whole. Writers in several
  // processes are serialised by the memo lock. A header whose next free
  // block lies past the end of the file (its size read under the lock:
  // another program may have grown it) is damage, not a place to write:
  // Status::corruption, and nothing is written.
  core::Result<uint32_t> write(uint32_t old_block, std::string_view text);
  // A memo field of the table as its record holds it, for check().
  struct Reference {
    uint32_t block;          // memo_block() of the field
    uint32_t recno;
    std::string_view field;  // its name
  };
  // Verifies the file against every reference of the table: the header's
  // next free block lies past the header and past every text (another
  // program writes its next text there) but not past the end of the file
  // (where a writer would grow the file to); each text starts past the
  // header, inside the file, with a length no text has beyond and ends
  // inside the file; no two texts share a block. Appends a sentence per
  // fault to `findings`; only a failed read is an error.
  core::Status check(const std::vector<Reference>& refs, std::vector<std::string>* findings) const;
  // Empties the file (zap).
  core::Status truncate();
  core::Status flush();

 private:
  MemoFile(std::string path, int fd, Kind kind, uint32_t block_size, bool read_only)
      : path_(std::move(path)), fd_(fd), kind_(kind), block_size_(block_size), read_only_(read_only) {}
  // What is wrong with an FPT header whose next free block is `next_free`
  // in a file of `size` bytes, "" when nothing is.
  std::string next_free_fault(uint64_t next_free, uint64_t size) const;

  std::string path_;
  int fd_;
  Kind kind_;
  uint32_t block_size_;
  bool read_only_;
};

// The block number a memo field's text names (0 = no memo;
// MemoFile::kBadBlock when the field holds anything but one number).
uint32_t memo_block(std::string_view text);
std::string memo_field_text(uint32_t block, int length);

}  // namespace xbase
