// The client-zone export: the figures of one closed month of the current
// enterprise and plant, written to "zazidov.ini" in the month's export
// directory, where the client zone reads them.
//
// File "zazidov.ini" (INI text, Windows-1250, CR LF; numbers with two
// decimals and a point), sections and keys in this order:
//   [Deklaracja]        wzor=1
//   [Stawki]            Rycz_1 .. Rycz_5, Rycz_0: the year's rates of the
//                       rate columns 1 to 5 and 0
//   [Przychod]          przych_1 .. przych_5, przych_0, Suma: the month's
//                       revenue per column (period record) and their sum
//   [PodatekNalezny]    podatek_1 .. podatek_5, podatek_0, Suma: the tax of
//                       the month's last tax-due entry and its sum
//   [Odliczenia]        Odliczenie_1 .. Odliczenie_5, Odliczenie_0, Suma:
//                       the deductions from revenue of the period record
//   [OdliczeniePodatku] Odliczenie: the deduction from tax of the period
//                       record; PodatekPoOdliczeniu: the month's last
//                       tax-after-deductions entry
// Rate columns 6 to 9 are never exported. The file is written whole or not
// at all: a month that lacks any of its parts leaves an earlier file as it
// was.
#pragma once

#include "register/session.h"

namespace exports {

// The menu entry: the month is chosen, its period record must be closed.
bool STREFAKL(reg::Session& s);
// Writes the file of the month whose period record `RYCZAL_S` stands on
// (the set "RYCZ_STA | ZAZIDOV | RYCZAL_S" open).
bool EKSP2STRKL(reg::Session& s);

}  // namespace exports
