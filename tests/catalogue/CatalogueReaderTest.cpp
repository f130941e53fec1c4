/*
 * Feeds catalogue texts built with the envelope helpers to ReadCatalogue and checks the records it
 * keeps, how it rewrites the text in place and what it writes to the run log. RunCreateobj runs
 * each text in a fresh temporary folder, so the log it reads back holds only that run's entries.
 * CataloguesTable then compares the records and the log against a table of well-formed and broken
 * inputs.
 */
#include <gtest/gtest.h>

#include "catalogue/CatalogueReader.h"
#include "platform/CodePage.h"
#include "support/CatalogueEnvelope.h"
#include "support/TempFolder.h"

using namespace catalogue_test;
using platform::AnsiText;

namespace {

struct Record {
  std::string name, key, baseUrl, icon, description;
  bool operator==(const Record&) const = default;
};

// Lets gtest print records in failure messages.
void PrintTo(const Record& r, std::ostream* os) {
  *os << "{" << r.name << "|" << r.key << "|" << r.baseUrl << "|" << r.icon << "|" << r.description << "}";
}

struct Outcome {
  std::vector<Record> records;
  std::string log;
  std::string rewrittenText;
};

// The folder lives for the whole call, so the log is read before it goes away.
Outcome RunCreateobj(const std::string& catalogueText) {
  testsupport::TempFolder folder;
  Catalogue catalogue;
  catalogue.Text = catalogueText;
  ReadCatalogue(catalogue);
  Outcome outcome;
  outcome.rewrittenText = catalogue.Text;
  for (const auto& record : catalogue.Items) {
    // No input here fills a version, so every record must leave it empty.
    EXPECT_EQ(record->SoftVersion, "");
    outcome.records.push_back(
        {record->SoftName, record->SoftKey, record->SoftBaseUrl, record->IconFile, record->Description});
  }
  outcome.log = ReadRunLog();
  return outcome;
}

TEST(ReadCatalogue, CataloguesTable) {
  const std::string chinese = AnsiText("图像处理工具，支持批量转换");
  const std::string full1 = FullItem("Alpha", "alpha-key", "http://h/a/", "a.png", chinese);
  const std::string full2 = FullItem(AnsiText("数据同步"), "beta", "http://h/b/", "b.png", "Second");
  const Record record1{"Alpha", "alpha-key", "http://h/a/", "a.png", chinese};
  const Record record2{AnsiText("数据同步"), "beta", "http://h/b/", "b.png", "Second"};
  const std::string numberKey = Item({{"Id", Text("3")}, {"SoftName", Text("Gamma")}, {"SoftKey", "5"}});

  // Values go by position, not by name: in the null case the seventh field becomes the base URL,
  // the eighth the icon and the ninth the description, and null turns into a single space. Reading
  // stops at the first failing element, keeping the records before it: the number key keeps the
  // first two, the element that is no object keeps only the first, and an empty first object ends
  // the reading silently without any log.
  struct Case {
    const char* what;
    std::string text;
    std::vector<Record> records;
    bool logged;
  } cases[] = {
      {"two full elements", Envelope({full1, full2}), {record1, record2}, false},
      {"three fields",
       Envelope({Item({{"Id", Text("1")}, {"SoftName", Text("Short")}, {"SoftKey", Text("k")}})}),
       {{"Short", "k", "", "", ""}},
       false},
      {"null description",
       Envelope({Item({{"Id", Text("1")},
                       {"SoftName", Text("N")},
                       {"SoftKey", Text("k")},
                       {"a", Text("")},
                       {"b", Text("")},
                       {"c", Text("")},
                       {"u", Text("U")},
                       {"i", Text("I")},
                       {"d", "null"}})}),
       {{"N", "k", "U", "I", " "}},
       false},
      {"number key in the third element", Envelope({full1, full2, numberKey}), {record1, record2}, true},
      {"first element without fields", Envelope({"{}", full1}), {}, false},
      {"empty body", Envelope({}), {}, true},
      {"CR LF after the tail", Envelope({full1}) + "\r\n", {}, true},
      {"backslash-n in a value",
       Envelope({FullItem("Line\\\\nTwo", "k", "", "", "")}),
       {{"LinenTwo", "k", "", "", ""}},
       false},
      {"not JSON at all", "<html>Service Unavailable</html>", {}, true},
      {"envelope that failed", "{\"isSuccess\":false,\"msg\":\"busy\"}", {}, true},
      {"body element that is no object", Envelope({full1, "[1]", full2}), {record1}, true},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunCreateobj(c.text);
    EXPECT_EQ(outcome.records, c.records) << c.what;
    if (c.logged) {
      // A logged failure carries the tag and, after " Jsonstr:", the text as rewritten.
      EXPECT_NE(outcome.log.find("sysobj3Createobj"), std::string::npos) << c.what;
      EXPECT_NE(outcome.log.find(" Jsonstr:" + outcome.rewrittenText), std::string::npos) << c.what;
    } else {
      // A run without failure writes no log at all.
      EXPECT_EQ(outcome.log, "") << c.what;
    }
  }
}

TEST(ReadCatalogue, RewritesTheCatalogueTextInPlace) {
  testsupport::TempFolder folder;
  Catalogue catalogue;
  catalogue.Text = Envelope({Item({{"a", Text("x\\\\ny")}, {"b", "null"}, {"c", Text("nullable")}})});
  ReadCatalogue(catalogue);
  EXPECT_EQ(catalogue.Text,
            "{\"body\":[{\"a\":\"xny\",\"b\":\" \",\"c\":\"\" \"able\"}],\"iState\":0,\"erryMsg\":\"\"}");

  catalogue.Text = Envelope({}) + "\r\n";
  ReadCatalogue(catalogue);
  EXPECT_EQ(catalogue.Text, "{\"body\":[]\"}\r\nabc");
}

TEST(ReadCatalogue, LogsTheCastFailureWithItsClass) {
  const Outcome outcome =
      RunCreateobj(Envelope({Item({{"Id", Text("1")}, {"SoftName", Text("A")}, {"SoftKey", Text("k")}}),
                             Item({{"Id", Text("2")}, {"SoftName", "true"}})}));
  EXPECT_EQ(outcome.records.size(), 1u);
  EXPECT_NE(outcome.log.find("sysobj3Createobj"), std::string::npos);
  EXPECT_NE(outcome.log.find("EInvalidCast"), std::string::npos);
  EXPECT_NE(outcome.log.find("Invalid class typecast"), std::string::npos);
}

}  // namespace
