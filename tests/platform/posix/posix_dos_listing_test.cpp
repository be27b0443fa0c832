// The naming of one directory's entries, without a host directory.
#include "platform/posix/posix_dos_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qiv {
namespace {

using ::testing::ElementsAreArray;

// DOS name -> host name, in DOS name order.
std::vector<std::pair<std::string, std::string>> Named(const std::vector<std::string>& host) {
  // The flag false enters each name as a plain file; the directory case is tried apart, further
  // down.
  RawNames raw;
  for (const std::string& h : host) raw.Add(h, false);
  Listing l;
  NameEntries(raw, l);
  std::vector<std::pair<std::string, std::string>> out;
  // The pairs keep the order of the entries, and ElementsAreArray compares by position, so the
  // test checks the sorting along with the names.
  for (const Listing::Entry& e : l.entries) out.emplace_back(l.Dos(e), l.Host(e));
  return out;
}

TEST(ListingTest, NamesAndAliases) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::pair<std::string, std::string>> dos;
  };
  // A host name that already is a DOS name keeps it, and the others make way. "a b" loses its
  // space and would become AB~1, but a file bears that name, so it gets AB~2. Bytes that are not
  // UTF-8, such as 95 5C, pass through with only the ASCII letters raised.
  const Case cases[] = {
      {{"readme.txt", "README.TXT"},
       {{"README.TXT", "README.TXT"}, {"README~1.TXT", "readme.txt"}}},
      {{"AB~1", "a b"}, {{"AB~1", "AB~1"}, {"AB~2", "a b"}}},
      {{"longfilenames.html", "longfilename.html"},
       {{"LONGFI~1.HTM", "longfilename.html"}, {"LONGFI~2.HTM", "longfilenames.html"}}},
      {{"\xE4\xBC\x9A\xE8\xAD\xB0.txt"},
       {{"\x89\xEF\x8B\x63.TXT", "\xE4\xBC\x9A\xE8\xAD\xB0.txt"}}},
      {{"\x95\x5C.txt"}, {{"\x95\x5C.TXT", "\x95\x5C.txt"}}},
      {{"a.b.c"}, {{"AB~1.C", "a.b.c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host[0]);
    EXPECT_THAT(Named(c.host), ElementsAreArray(c.dos));
  }
  Listing l;
  RawNames raw;
  raw.Add("x", true);
  NameEntries(raw, l);
  ASSERT_NE(l.Find("X"), nullptr);
  EXPECT_TRUE(l.Find("X")->dir);
  EXPECT_EQ(l.Find("x"), nullptr);   // lookups take the stored upper-case form
  EXPECT_FALSE(raw.Add("", false));  // no host name is empty
}

}  // namespace
}  // namespace qiv
