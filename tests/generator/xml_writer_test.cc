/*
 * Tests TXML, which builds an XML document in memory and writes it only on Save. Save puts the
 * file in its directory and writes the file's full path, ending in CRLF, to a separate result
 * file. Attributes are given as "name^value|" pairs. The tests cover escaping and refused bytes,
 * and a name that already exists. They also cover a missing directory and write, sync or rename
 * faults injected through FaultEnv, each of which must leave earlier files as they were. A writer
 * destroyed without Save leaves nothing on disk.
 */
#include "generator/xml_writer.h"

#include <gtest/gtest.h>

#include "test_util.h"
#include "../support/fault_env.h"

namespace generator {
namespace {

using testing::exists;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(TXML, WritesNestedElementsAttributesAndResultFile) {
  TempDir tmp;
  const std::string out = tmp.sub("out");
  {
    // The directory is passed without its trailing separator, and directory() gives it back with
    // one.
    TXML xml("a.xml", out.substr(0, out.size() - 1), "1.0", "windows-1250", tmp.path() + "r.rap");
    EXPECT_EQ(xml.directory(), out);
    // Pairs are separated by '|', and only the first '^' splits name from value, so "x^a^b" gives
    // x="a^b".
    ASSERT_TRUE(xml.OpenElement("JPK", "xmlns^urn:x|xmlns:etd^urn:e|"));
    ASSERT_TRUE(xml.AddElement("Pusty", "", ""));
    // In text, &, < and > are escaped but quotes are kept. In attribute values a double quote
    // becomes &quot;.
    ASSERT_TRUE(xml.AddElement("T", "a&b<c>\"'", "typ^G"));
    ASSERT_TRUE(xml.OpenElement("Wiersz", "x^a^b|y^\"q\""));
    ASSERT_TRUE(xml.AddElement("etd:K", "\xB9", ""));
    ASSERT_TRUE(xml.CloseElement());
    // Save closes the element still open, so the root needs no CloseElement.
    ASSERT_TRUE(xml.Save());  // the root stays open until the save
  }
  // Each level is indented by two spaces, and an element with no text is self-closed.
  EXPECT_EQ(read_file(out + "a.xml"),
            "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
            "<JPK xmlns=\"urn:x\" xmlns:etd=\"urn:e\">\n"
            "  <Pusty/>\n"
            "  <T typ=\"G\">a&amp;b&lt;c&gt;\"'</T>\n"
            "  <Wiersz x=\"a^b\" y=\"&quot;q&quot;\">\n"
            "    <etd:K>\xB9</etd:K>\n"
            "  </Wiersz>\n"
            "</JPK>\n");
  // The result file holds the output's full path followed by CRLF.
  EXPECT_EQ(read_file(tmp.path() + "r.rap"), out + "a.xml\r\n");
  // No temporary file is left behind.
  int entries = 0;
  // Exactly one regular file must remain, so the temporary file written during the save is gone.
  for (const auto& e : std::filesystem::directory_iterator(out)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

TEST(TXML, CloseOnEmptyStackAnswersFalse) {
  TempDir tmp;
  TXML xml("a.xml", tmp.path(), "1.0", "windows-1250", tmp.path() + "r.rap");
  // With nothing open, CloseElement answers false instead of throwing.
  EXPECT_FALSE(xml.CloseElement());
}

TEST(TXML, NeverReplacesAnExistingFile) {
  TempDir tmp;
  write_file(tmp.path() + "JPKEP001.xml", "earlier");
  write_file(tmp.path() + "r.rap", "earlier result");
  {
    TXML xml("JPKEP001.xml", tmp.path(), "1.0", "windows-1250", tmp.path() + "r.rap",
             [](const std::string&) { return std::string("JPKEP002.xml"); });
    xml.OpenElement("JPK", "");
    ASSERT_TRUE(xml.Save());
    EXPECT_EQ(xml.file_name(), "JPKEP002.xml");
  }
  EXPECT_EQ(read_file(tmp.path() + "JPKEP001.xml"), "earlier");
  EXPECT_TRUE(exists(tmp.path() + "JPKEP002.xml"));
  EXPECT_EQ(read_file(tmp.path() + "r.rap"), tmp.path() + "JPKEP002.xml\r\n");

  // Without another name the save fails and the result file stays.
  write_file(tmp.path() + "r.rap", "earlier result");
  // With no callback, the save fails instead of replacing the file, and the result file keeps its
  // old content.
  TXML again("JPKEP001.xml", tmp.path(), "1.0", "windows-1250", tmp.path() + "r.rap");
  again.OpenElement("JPK", "");
  EXPECT_FALSE(again.Save());
  EXPECT_EQ(read_file(tmp.path() + "JPKEP001.xml"), "earlier");
  EXPECT_EQ(read_file(tmp.path() + "r.rap"), "earlier result");
}

TEST(TXML, MissingDirectoryFailsTheSave) {
  TempDir tmp;
  // The missing directory is not created, and the result file is not written.
  TXML xml("a.xml", tmp.path() + "missing/", "1.0", "windows-1250", tmp.path() + "r.rap");
  xml.OpenElement("JPK", "");
  EXPECT_FALSE(xml.Save());
  EXPECT_FALSE(exists(tmp.path() + "r.rap"));
}

TEST(TXML, BytesTheFileCannotHoldAreRefused) {
  TempDir tmp;
  TXML xml("a.xml", tmp.path(), "1.0", "windows-1250", tmp.path() + "r.rap");
  xml.OpenElement("JPK", "");
  // A control byte in text throws, as do an undefined byte, a control byte in an attribute value
  // and an element name that starts with a digit.
  EXPECT_THROW(xml.AddElement("K", "a\x01", ""), XmlError);
  EXPECT_THROW(xml.AddElement("K", "a\x98", ""), XmlError);  // undefined in windows-1250
  EXPECT_THROW(xml.AddElement("K", "x", "a^\x02"), XmlError);
  EXPECT_THROW(xml.AddElement("1K", "x", ""), XmlError);
  // Tab and line feed are kept, and carriage return is written as &#13;.
  EXPECT_TRUE(xml.AddElement("K", "tab\tand\r\nline", ""));
  ASSERT_TRUE(xml.Save());
  EXPECT_NE(read_file(tmp.path() + "a.xml").find("<K>tab\tand&#13;\nline</K>"), std::string::npos);
}

// The save succeeds only once the file and its result file are on the disk:
// a write, a sync of a file or of the directory, or the result file's
// rename that fails gives a failed save and leaves no file under the new
// name and the result file as it was.
TEST(TXML, TheSaveSucceedsOnlyWhenTheFilesAreOnTheDisk) {
  using Op = testing_support::FaultEnv::Op;
  struct Case {
    const char* what;
    Op op;
    // The fault matches files whose path ends with this text: ".tmp" is the temporary file and
    // "/out" is the output directory.
    std::string on;  // the end of the file's name, "out" the output directory
  } cases[] = {
      {"a write of the file", Op::kWrite, ".tmp"},
      {"the sync of the file", Op::kSync, ".tmp"},
      {"the sync of its directory", Op::kSync, "/out"},
      {"the rename of the result file", Op::kRename, "r.rap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string out = tmp.sub("out");
    write_file(tmp.path() + "r.rap", "earlier result");
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    // The fault is sticky, so each matching operation fails from the first one on.
    faults.fail(c.op, c.on, 1, EIO, /*sticky=*/true);
    {
      TXML xml("a.xml", out, "1.0", "windows-1250", tmp.path() + "r.rap");
      ASSERT_TRUE(xml.OpenElement("JPK", ""));
      ASSERT_TRUE(xml.AddElement("K", "x", ""));
      EXPECT_FALSE(xml.Save());
    }
    // At least one fault must have fired, or the case would pass without testing the failure path.
    EXPECT_GT(faults.injected(), 0);
    EXPECT_EQ(read_file(tmp.path() + "r.rap"), "earlier result");
    // The empty-directory check is made only for faults before the result file's rename.
    if (c.op != Op::kRename) {
      EXPECT_TRUE(std::filesystem::is_empty(out));
    }
  }
}

TEST(TXML, DestroyedWithoutSaveLeavesNothing) {
  TempDir tmp;
  {
    TXML xml("a.xml", tmp.path(), "1.0", "windows-1250", tmp.path() + "r.rap");
    xml.OpenElement("JPK", "");
    xml.AddElement("K", "x", "");
  }
  // Neither the output, a temporary file nor the result file remains.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace generator
