// The owner lists and the owner column on tables; the column reached
// through the register's slot once the deduction routines are plugged in.
#include "deductions/owners.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "../support/fault_env.h"
#include "core/text.h"
#include "deductions/hooks.h"
#include "../support/office_support.h"
#include "register/routines_above.h"
#include "screen/keys.h"

namespace deductions::testing {
namespace {

TEST(DajWlascicieli, ListsTheYearsOwnersAndReportsMissingPersons) {
  Office o;
  o.open_set();
  o.add_person("000001", "Kowalski", "Jan", "");
  o.add_person("000002", std::string(30, 'N'), std::string(20, 'I'), "Maria");
  o.add_owner(2024, "000002");
  o.add_owner(2024, "000009");  // no such person
  o.add_owner(2024, "000001");
  o.add_owner(2025, "000001");
  o.add_owner(2024, "000001", 0, "INNA");
  o.browse(2024, 5);
  o.vt().add_key(screen::key::kEnter);  // the message about 000009
  std::vector<std::string> ids, names;
  EXPECT_TRUE(DAJ_WLASCICIELI(o.s(), 2024, ids, names));
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_NE(o.vt().first_showing("podatnika o numerze 000009"), nullptr);
  EXPECT_EQ(ids, (std::vector<std::string>{"      ", "000001", "000002"}));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], core::padr(" Brak ", 57));
  EXPECT_EQ(names[1], core::padr("Kowalski Jan ", 57));
  EXPECT_EQ(names[2], core::left(std::string(30, 'N') + " " + std::string(20, 'I') + " Maria", 57));

  std::vector<std::string> none_ids, none_names;
  DAJ_WLASCICIELI(o.s(), 2023, none_ids, none_names);
  EXPECT_EQ(none_ids, std::vector<std::string>{"      "});
}

// A table that cannot be read is told as such, not as an owner or person
// that is not there; the owner lists are then refused (a form would lose an
// entry's owner missing from them) and F2 proposes nothing.
TEST(DajWlascicieli, ATableThatCannotBeReadIsToldAndTheListsAreRefused) {
  struct Case {
    const char* file;
    const char* told;
  };
  for (const Case& c : {Case{"WLASNOSC.DBF", "odczytu bazy WLASNOSC"},
                        Case{"PODATNIK.DBF", "odczytu bazy PODATNIK"},
                        Case{"PODATN_S.DBF", "odczytu bazy PODATN_S"}}) {
    SCOPED_TRACE(c.file);
    Office o;
    o.open_set();
    o.add_person("000001", "Kowalski", "Jan", "");
    o.add_owner(2024, "000001");
    o.add_health("000001", 2024, 4, "419.46");
    o.browse(2024, 5);
    o.vt().add_key(screen::key::kEnter);
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    faults.fail(testing_support::FaultEnv::Op::kRead, c.file, 1, EIO);
    std::vector<std::string> ids, names;
    const bool listed = DAJ_WLASCICIELI(o.s(), 2024, ids, names);
    const core::Decimal proposed = DAJ_ODL_ZDR(o.s(), "000001", 2024, 5);
    faults.clear();
    EXPECT_GT(faults.injected(), 0);
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_NE(o.vt().first_showing(c.told), nullptr);
    EXPECT_EQ(o.vt().first_showing("podatnika o numerze"), nullptr);
    const bool health = std::string(c.file) == "PODATN_S.DBF";
    EXPECT_EQ(listed, health);
    EXPECT_EQ(proposed, health ? core::Decimal() : dec("209.73"));
  }
}

TEST(ZusWlasc, TheOwnerColumnThroughTheRegistersSlot) {
  struct Case {
    const char* kind;
    bool zus, zdr;
    const char* owner;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"o", true, false, "000001", "Kowalski Jan Piotr"},
      {"z", true, false, "000001", "Kowalski Jan Piotr"},
      {"o", false, true, "000001", ""},
      {"o", true, false, "      ", ""},
      {"o", true, false, "000007", ""},
      {" ", false, false, "      ", ""},
  };
  Office o;
  o.open_set();
  o.add_person("000001", "Kowalski", "Jan", "Piotr");
  o.add_person("000002", "Nowak", "Anna");
  o.browse(2024, 5);
  install_deduction_hooks(o.s());
  for (const Case& c : cases) {
    o.add_entry(core::Date::from_ymd(2024, 5, 3), 1, c.kind, {{1, "1.00"}});
    auto& z = o.area("ZAZIDOV");
    ASSERT_TRUE(z.rlock().is_ok());
    ASSERT_TRUE(z.set_logical("ZUS_WLAS", c.zus).is_ok());
    ASSERT_TRUE(z.set_logical("ZDR_WLAS", c.zdr).is_ok());
    ASSERT_TRUE(z.set_char("WLASCICIEL", c.owner).is_ok());
    ASSERT_TRUE(z.unlock_all().is_ok());
    auto& p = o.area("PODATNIK");
    ASSERT_TRUE(p.set_order(2).is_ok());
    ASSERT_TRUE(p.go_bottom().is_ok());
    const uint32_t recno = p.recno();
    EXPECT_EQ(reg::call_ZUS_WLASC(o.s()), core::padr(c.shown, 55)) << c.kind << c.owner;
    EXPECT_EQ(p.order(), 2);
    EXPECT_EQ(p.recno(), recno);
  }
  const reg::RoutinesAbove& hooks = reg::routines_above(o.s());
  EXPECT_TRUE(hooks.ODL_PRZYCH && hooks.ODL_PODAT && hooks.ED_ODLICZ && hooks.ED_ODL_NEW &&
              hooks.ZROB_PRZEL && hooks.ZUS_WLASC);
}

}  // namespace
}  // namespace deductions::testing
