// The configuration manual lists what the tables of the program hold: the line classes, the
// action codes and the macros, no more and no fewer.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/actions.h"
#include "config/line_classes.h"
#include "config/macros.h"
#include "doubles/host_files.h"

namespace qiv {
namespace {

std::string Manual() {
  return testing::Slurp(testing::SourceDir() + "/docs/man/qiv98.cfg.5");
}

// The first column of the first table (.TS .. .TE) after the line `heading`, one entry a row.
std::vector<std::string> FirstColumn(const std::string& manual, const std::string& heading) {
  std::vector<std::string> column;
  std::size_t at = manual.find("\n" + heading + "\n");
  if (at == std::string::npos) return column;
  at = manual.find("\n.TS\n", at);
  const std::size_t end = manual.find("\n.TE\n", at);
  std::istringstream rows(manual.substr(at, end - at));
  std::string row;
  std::getline(rows, row);  // the empty rest of the line before .TS
  std::getline(rows, row);  // .TS
  std::getline(rows, row);  // the column format
  while (std::getline(rows, row)) column.push_back(row.substr(0, row.find('\t')));
  return column;
}

TEST(Manual, ListsEveryMacroOfTheTable) {
  std::set<std::string> listed;
  for (const std::string& m : FirstColumn(Manual(), ".SS Macros")) listed.insert(m);
  std::set<std::string> table;
  for (const MacroRow& row : kMacros) table.insert(std::string("$") + row.letter);
  EXPECT_EQ(listed, table);
}

TEST(Manual, ListsEveryActionCode) {
  // "#^ #_" and "#0 .. #9" rows name more than one code.
  std::set<std::string> listed;
  for (const std::string& cell : FirstColumn(Manual(), ".SH ACTION CODES")) {
    std::istringstream words(cell);
    for (std::string w; words >> w;) {
      if (w != "..") listed.insert(w);
    }
  }
  std::set<std::string> table;
  for (const BuiltInAction& a : kBuiltInActions) table.insert(std::string("#") + a.letter);
  table.insert({"#0", "#9", "&0", "&9", "&A", "&Z"});
  EXPECT_EQ(listed, table);
}

TEST(Manual, ListsEveryLineClassInItsOrder) {
  std::vector<std::string> listed = FirstColumn(
      Manual(), "Then the line's class is decided by how it begins, the first that fits:");
  for (std::string& head : listed) {
    // "[F\fInn\fP]" is the function-key head "[F".
    if (head.rfind("[F", 0) == 0) head = "[F";
  }
  std::vector<std::string> table;
  for (const LineClassRow& row : kLineClasses) table.emplace_back(row.head);
  EXPECT_EQ(listed, table);
}

}  // namespace
}  // namespace qiv
