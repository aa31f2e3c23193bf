// The exchange tables read through the table run time: DBF files with
// their structural compound index, opened exclusively.
#pragma once

#include <memory>

#include "generator/exchange_tables.h"

namespace generator {

// Name of the generator's own tag on the rows table (a tag name holds at
// most ten characters). It orders by `K1` and, among equal entry numbers,
// by record number; it is not unique, so every record takes part.
inline constexpr const char* kRowsTag = "MDEPWIERSZ";

std::unique_ptr<ExchangeTables> MakeDbfExchangeTables();

}  // namespace generator
