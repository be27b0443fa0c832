#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

TEST(EncodingTest, Utf8ToSjisConvertsKeepsInvalidBytesAndMarksUnmappable) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"ABC 123", "ABC 123"},
      {"\xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4", "\x89\xEF\x8B\x63\x8E\xBA"},  // 会議室
      {"\xEF\xBD\xB1", "\xB1"},                                              // half-width ｱ
      {"\xE3\x80\x9C", "\x81\x60"},                  // wave dash of a JIS-style conversion
      {"a\xF0\x9F\x98\x80z", "a\x81\xACz"},          // emoji: no CP932 form, 〓 (not ※, 81A6h)
      {"\x8C\xA9\x82\xC2", "\x8C\xA9\x82\xC2"},      // raw Shift-JIS (見つ) passes as is
      {"x\xE4\xBC", "x\xE4\xBC"},                    // truncated sequence kept
      {"\xC0\xAF", "\xC0\xAF"},                      // overlong form is not UTF-8
      {"\xED\xA0\x80", "\xED\xA0\x80"},              // surrogate is not UTF-8
      {"\xE4\xBC\x9A\x95\x5C", "\x89\xEF\x95\x5C"},  // valid then invalid
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToSjis(c.in), c.want) << c.in;
}

// Real host names, each in UTF-8 and in the raw Shift-JIS bytes of an archive copied as it was.
// A raw name is read as Shift-JIS whole even where some of its pairs are valid UTF-8 (CA 90 of
// 通信, D2 B0 of ﾒｰﾙ, CA DF of ﾊﾟ inside ﾊﾟｿｺﾝ通信).
TEST(EncodingTest, HostNameIsUtf8OnlyWhenWhollyValid) {
  struct Case {
    const char* name;
    std::string utf8, sjis;
  };
  const Case cases[] = {
      {"通信", "\xE9\x80\x9A\xE4\xBF\xA1", "\x92\xCA\x90\x4D"},
      {"ログ.TXT", "\xE3\x83\xAD\xE3\x82\xB0.TXT", "\x83\x8D\x83\x4F.TXT"},
      {"会議室", "\xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4", "\x89\xEF\x8B\x63\x8E\xBA"},
      {"ﾗｲﾌﾞﾗﾘ", "\xEF\xBE\x97\xEF\xBD\xB2\xEF\xBE\x8C\xEF\xBE\x9E\xEF\xBE\x97\xEF\xBE\x98",
       "\xD7\xB2\xCC\xDE\xD7\xD8"},
      {"ﾒｰﾙ", "\xEF\xBE\x92\xEF\xBD\xB0\xEF\xBE\x99", "\xD2\xB0\xD9"},
      {"雑談", "\xE9\x9B\x91\xE8\xAB\x87", "\x8E\x47\x92\x6B"},
      {"ﾊﾟｿｺﾝ通信",
       "\xEF\xBE\x8A\xEF\xBE\x9F\xEF\xBD\xBF\xEF\xBD\xBA\xEF\xBE\x9D\xE9\x80\x9A\xE4\xBF\xA1",
       "\xCA\xDF\xBF\xBA\xDD\x92\xCA\x90\x4D"},
      {"ﾎﾟｰﾄ.LOG", "\xEF\xBE\x8E\xEF\xBE\x9F\xEF\xBD\xB0\xEF\xBE\x84.LOG", "\xCE\xDF\xB0\xC4.LOG"},
      {"HOSTA", "HOSTA", "HOSTA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostNameToSjis(c.utf8), c.sjis) << c.name << " in UTF-8";
    EXPECT_EQ(HostNameToSjis(c.sjis), c.sjis) << c.name << " in Shift-JIS";
  }
}

TEST(EncodingTest, SjisToUtf8ReplacesWhatHasNoForm) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2",
       "\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B\xE3\x82\x89\xE3\x81\xAA\xE3\x81\x84"},  // 見つからない
      {"\xB5\xB0", "\xEF\xBD\xB5\xEF\xBD\xB0"},                                      // ｵｰ
      {"A\x81", "A\xEF\xBF\xBD"},    // lone lead byte at the end
      {"\x81\n", "\xEF\xBF\xBD\n"},  // a lead byte does not swallow a line end
      {"\x80x", "\xEF\xBF\xBDx"},
      {"\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\\~", "\\~"},
  };
  for (const Case& c : cases) EXPECT_EQ(SjisToUtf8(c.in), c.want);
}

TEST(EncodingTest, RoundTripOfEveryDoubleByteCharacterTerminates) {
  std::string all;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      all.push_back(static_cast<char>(lead));
      all.push_back(static_cast<char>(trail));
    }
  }
  std::string utf8 = SjisToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToSjis(SjisToUtf8("\x89\xEF\x8B\x63\x8E\xBA")), "\x89\xEF\x8B\x63\x8E\xBA");
}

TEST(EncodingTest, FileTextDecision) {
  EXPECT_EQ(FileTextToSjis("plain ascii\r\n"), "plain ascii\r\n");
  EXPECT_EQ(FileTextToSjis("\x89\xEF\x8B\x63"), "\x89\xEF\x8B\x63");  // Shift-JIS stays
  EXPECT_EQ(FileTextToSjis("\xE4\xBC\x9A\r\n"), "\x89\xEF\r\n");      // UTF-8 converted
  EXPECT_EQ(FileTextToSjis("\xEF\xBB\xBF!QIVF\n"), "!QIVF\n");        // byte-order mark dropped
}

TEST(EncodingTest, FileCheckInPiecesAgreesWithWholeText) {
  const std::string texts[] = {"ascii", "\xE4\xBC\x9A", "\xE4\xBC", "\x89\xEF",
                               "a\xF0\x9F\x98\x80"};
  for (const std::string& t : texts) {
    bool whole = IsValidUtf8(t) && FileTextToSjis(t) != t;
    for (std::size_t cut = 0; cut <= t.size(); ++cut) {
      Utf8FileCheck check;
      check.Feed(std::string_view(t).substr(0, cut));
      check.Feed(std::string_view(t).substr(cut));
      EXPECT_EQ(check.ConvertToSjis(), whole) << t << " cut " << cut;
    }
  }
}

}  // namespace
}  // namespace qiv
