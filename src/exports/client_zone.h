// The client-zone export: the figures of one closed settlement period of
// the current enterprise and plant (a month; for a quarterly taxpayer a
// quarter), written to "zazidov.ini" in the plant's export directory of
// the period's last month (xtarnvik::INTEXPORTPATH), where the client zone
// reads them.
//
// File "zazidov.ini" (INI text, Windows-1250, CR LF; numbers with two
// decimals and a point), sections and keys in this order:
//   [Deklaracja]        wzor=1
//   [Stawki]            Rycz_1 .. Rycz_5, Rycz_0, Rycz_6 .. Rycz_9: the
//                       year's rates of the rate columns
//   [Przychod]          przych_1 .. przych_5, przych_0, Suma,
//                       przych_6 .. przych_9: the period's revenue per
//                       column (period record); Suma adds all ten
//   [PodatekNalezny]    podatek_1 .. podatek_5, podatek_0, Suma,
//                       podatek_6 .. podatek_9: the tax of the period's
//                       last tax-due entry
//   [Odliczenia]        Odliczenie_1 .. Odliczenie_5, Odliczenie_0, Suma,
//                       Odliczenie_6 .. Odliczenie_9: the deductions from
//                       revenue of the period record
//   [OdliczeniePodatku] Odliczenie: the deduction from tax of the period
//                       record; PodatekPoOdliczeniu: the period's last
//                       tax-after-deductions entry
// Columns 6 to 9 come after the keys the client zone knew first, so that
// those keep their places; they are written for every year (0 where the
// year has no such column). The file is written whole or not at all: a
// period that lacks any of its parts leaves an earlier file as it was.
#pragma once

#include "register/session.h"

namespace exports {

// The menu entry: the month (the quarter, for a quarterly taxpayer) is
// chosen; its period record must be closed.
bool STREFAKL(reg::Session& s);
// Writes the file of the period whose record `RYCZAL_S` stands on (the set
// "RYCZ_STA | ZAZIDOV | RYCZAL_S" open); for a quarterly taxpayer the
// record of a quarter's last month stands for the quarter.
bool EKSP2STRKL(reg::Session& s);

}  // namespace exports
