// The repair a compound index owes (cdx_format.h, header bytes 25..87):
// the records whose entries a recovery could not vouch for, once it had to
// leave part of a dead writer's commit beside what another program wrote
// since. The recovery notes them and goes on; the next holder of the
// index lock that knows the table's keys compares those records' entries
// with their keys and mends what differs (cdx_repair.cc).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"

namespace xbase::repair_note {

struct Owed {
  bool owed = false;
  bool all = false;               // every record of the table
  std::vector<uint32_t> records;  // in order, when not all
};

// What the header's bytes 25..87 (cdx::kRepairBytes of them) say.
Owed parse(const uint8_t* bytes);

// Adds `records` (none: every record) to what the index at `fd` owes:
// bytes 25..87 read, merged and written in one write, then synced when
// `sync`. The caller holds the index lock exclusive.
core::Status note(int fd, const std::string& path, const std::vector<uint32_t>& records, bool sync);

// The records of the table open at `table_fd` that the byte ranges
// [start, end) of `spans` touch, by the table's header (its length and
// record length); none before the first record.
std::vector<uint32_t> records_in(int table_fd, const std::vector<std::pair<uint64_t, uint64_t>>& spans);

// The repair is made: byte 25 zeroed (synced when `sync`).
core::Status clear(int fd, const std::string& path, bool sync);

}  // namespace xbase::repair_note
