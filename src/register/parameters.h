// The program parameters of an enterprise and plant: their parameter file
// and the screen that edits them (`PAR_RYCZ`).
//
// Parameter file: a memory-variable file (xbase/table/memvar.h) in the
// enterprise's parameter-file directory, named
//   PRZEDS_PATH(p_przds) + _KAT_MEM() + "\RYC" + <code> + p_zkld + MEMORXPF()
// where <code> is `p_przds` at its full width with every blank written "_"
// (trailing blanks too: nothing is trimmed). The name then passes
// xmerlo::clean_name, so an enterprise code can never name another
// directory. The file holds `ryc_zaok`, `ryc_zpodst`, `ryc_zprzegl` (N) and
// `ryc_zdr_zdr` (L); reading restores only those four names, whatever else
// the file holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "register/session.h"
#include "xbase/table/memvar.h"
#include "xveldra/suite_context.h"

namespace reg {

// The parameter file's path text for an enterprise and plant.
std::string parameter_file_name(std::string_view przds, std::string_view zkld);
inline std::string parameter_file_name(const xveldra::SuiteContext& suite) {
  return parameter_file_name(suite.p_przds, suite.p_zkld);
}

// The four parameters restored over their defaults from values read from a
// file: a value of a known name replaces the default, then each is checked
// (a number parameter that is not a whole number 1 to 3 becomes 3;
// `ryc_zdr_zdr` that is not logical becomes false). Other names are ignored.
ProgramParameters restore_parameters(const std::vector<xbase::MemVar>& stored);

// Reads the parameters from the file at a path text. A missing file gives
// the defaults; a file that cannot be read or breaks the layout gives an
// error (the caller then keeps the defaults).
core::Result<ProgramParameters> read_parameter_file(std::string_view path_text);

// Writes the four parameters to the file at a path text, replacing it in
// one step; the parameter-file directory is made when missing.
core::Status write_parameter_file(std::string_view path_text, const ProgramParameters& p);

// PAR_RYCZ: the window "Parametry programu" over the four parameters. Esc
// puts all four back as they were on entry and writes nothing; leaving any
// other way saves all four to the parameter file. A save that fails is
// reported in a message; the values stay in force as edited.
void PAR_RYCZ(Session& s);

}  // namespace reg
