// The exchange tables (layouts in exchange/jpk_exchange.h): DBF files opened
// exclusively for reading through the table run time, without their index
// files, and read straight from their files (key_scan.h) while their work
// areas hold them: each field as stored, so that a date that is no date
// is told apart from an empty one. The rows table, the large one, is read
// in big blocks.
#pragma once

#include <cstddef>
#include <memory>

#include "generator/exchange_tables.h"

namespace generator {

// Records sorted per batch when the rows table is not in entry order: at
// most kRowsBatchEntries records (16 bytes of sort entry each) holding at
// most kRowsBatchBytes of record bytes, so memory stays bounded whatever
// the table's size.
inline constexpr size_t kRowsBatchEntries = size_t(1) << 20;
inline constexpr size_t kRowsBatchBytes = size_t(64) << 20;
inline constexpr size_t kRowsBatchLimit = kRowsBatchEntries;

// `batch_limit`: how many records one sorted batch may hold.
std::unique_ptr<ExchangeTables> MakeDbfExchangeTables(size_t batch_limit = kRowsBatchLimit);

}  // namespace generator
