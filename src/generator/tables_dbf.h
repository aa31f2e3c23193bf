// The exchange tables read through the table run time: DBF files with
// their structural compound index, opened exclusively.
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
// most this many, and at most as many as fit in kRowsBatchBytes.
inline constexpr size_t kRowsBatchLimit = size_t(1) << 20;
inline constexpr size_t kRowsBatchBytes = size_t(32) << 20;

// `batch_limit`: how many records one sorted batch may hold.
std::unique_ptr<ExchangeTables> MakeDbfExchangeTables(size_t batch_limit = kRowsBatchLimit);

}  // namespace generator
