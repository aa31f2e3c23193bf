// The exchange tables: DBF files with their structural compound index,
// opened exclusively through the table run time. The header and subject
// tables are read through their work areas; the rows table, the large one,
// straight from its file in big blocks (key_scan.h) while its work area
// holds it.
#pragma once

#include <cstddef>
#include <memory>

#include "generator/exchange_tables.h"

namespace generator {

// Name of the generator's own tag on the rows table (a tag name holds at
// most ten characters). It orders by `K1` and, among equal entry numbers,
// by record number; it is not unique, so every record takes part.
inline constexpr const char* kRowsTag = "MDEPWIERSZ";

// Records sorted per batch when the rows table is not in entry order: at
// most this many, and at most as many as fit in kRowsBatchBytes (a batch
// holds its records' bytes, so memory stays bounded whatever the table's
// size).
inline constexpr size_t kRowsBatchLimit = size_t(1) << 20;
inline constexpr size_t kRowsBatchBytes = size_t(64) << 20;

// `batch_limit`: how many records one sorted batch may hold.
std::unique_ptr<ExchangeTables> MakeDbfExchangeTables(size_t batch_limit = kRowsBatchLimit);

}  // namespace generator
