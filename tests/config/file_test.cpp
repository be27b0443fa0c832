// Finding the configuration file and reading its block, over an in-memory DOS.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "doubles/memory_dos.h"
#include "platform/errors.h"
#include "textutil/text_eq.h"

namespace qiv {
namespace {

// " 見つからない !!"
constexpr std::string_view kNotFound = " \x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2 !!";

class NoKeys : public KeySource {
 public:
  KeyEvent WaitKey() override { return KeyEvent{}; }
  bool KeyWaiting() override { return false; }
};

class ConfigFile : public ::testing::Test {
 protected:
  ConfigFile() {
    dos.AddDrive('A');
    dos.AddDrive('D');
    dos.AddDrive('Z');
    dos.SetCurrent("A:\\WORK");
  }

  // Clears the message first, so that a text checked after a load was written by that load. Load
  // below unwraps the result and suits only tests that expect no read error.
  StatusOr<bool> Loaded(std::string_view cmd_cfg_file = "") {
    message.Clear();
    return LoadConfiguration({cmd_cfg_file, "Z:\\", "QIV98"}, dos, keyboard, cfg, message);
  }
  bool Load(std::string_view cmd_cfg_file = "") { return Loaded(cmd_cfg_file).value(); }
  // The function-key text that the key-definition service now holds for key n.
  std::string FnKeyText(int n) const {
    // Keys are numbered from 1 and the buffers from 0. The text ends at the first zero byte, or
    // fills the whole buffer.
    const auto& buf = mem.fn_keys[static_cast<std::size_t>(n - 1)];
    std::string s;
    for (std::uint8_t b : buf) {
      if (b == 0) break;
      s += static_cast<char>(b);
    }
    return s;
  }
  // Takes the paths out of the call log by dropping the 9 bytes of "OpenText ". Failed attempts
  // are in it too, which makes the search order visible, and the list grows over all loads of a
  // test.
  std::vector<std::string> Opens() const {
    std::vector<std::string> r;
    for (const std::string& c : dos.calls) {
      if (c.rfind("OpenText ", 0) == 0) r.push_back(c.substr(9));
    }
    return r;
  }

  MemoryDos dos;
  Pc98Memory mem;
  NoKeys keys;
  // Built from keys and mem, so it must stay declared after them: members are constructed in the
  // order of their declaration.
  Keyboard keyboard{keys, mem};
  Configuration cfg;
  Str255 message;
};

// A block whose one setting leaves dir_rows at 7, a sign that the block was really read.
constexpr std::string_view kBlock = "!QIVF\r\nOW 7\r\n*!\r\n";

TEST_F(ConfigFile, SearchOrderWithoutTheSwitch) {
  struct Case {
    std::vector<std::string_view> present;
    std::string_view used;
  };
  const Case cases[] = {
      {{"A:\\WORK\\QIV98.CFG", "Z:\\QIV98.CFG", "A:\\WORK\\QIV.CFG", "Z:\\QIV.CFG"},
       "A:\\WORK\\QIV98.CFG"},
      {{"Z:\\QIV98.CFG", "A:\\WORK\\QIV.CFG", "Z:\\QIV.CFG"}, "Z:\\QIV98.CFG"},
      {{"A:\\WORK\\QIV.CFG", "Z:\\QIV.CFG"}, "A:\\WORK\\QIV.CFG"},
      {{"Z:\\QIV.CFG"}, "Z:\\QIV.CFG"},
  };
  for (const Case& c : cases) {
    for (std::string_view p :
         {"A:\\WORK\\QIV98.CFG", "Z:\\QIV98.CFG", "A:\\WORK\\QIV.CFG", "Z:\\QIV.CFG"}) {
      // The disk is shared by all cases, so the files of the case before must go first.
      dos.Remove(p);
    }
    for (std::string_view p : c.present) dos.AddFile(p, kBlock);
    ASSERT_TRUE(Load()) << c.used;
    EXPECT_EQ(cfg.config_path, c.used);
    EXPECT_EQ(cfg.settings.dir_rows, 7);
  }
}

TEST_F(ConfigFile, NothingFoundWithoutTheSwitch) {
  EXPECT_FALSE(Load());
  EXPECT_EQ(message.view(), std::string("QIV98.CFG, QIV.CFG ") + std::string(kNotFound));
  // The name is the outer step and the directory the inner one: QIV98.CFG is tried in both places
  // before QIV.CFG is tried at all.
  EXPECT_EQ(Opens(), (std::vector<std::string>{"A:\\WORK\\QIV98.CFG", "Z:\\QIV98.CFG",
                                               "A:\\WORK\\QIV.CFG", "Z:\\QIV.CFG"}));
}

TEST_F(ConfigFile, AFileThatCannotBeOpenedIsPassedOver) {
  dos.AddFile("A:\\WORK\\QIV98.CFG", "!QIVF\r\nOW 1\r\n");
  dos.FailOpen("A:\\WORK\\QIV98.CFG", kErrAccessDenied);
  dos.AddFile("Z:\\QIV98.CFG", kBlock);
  ASSERT_TRUE(Load());
  EXPECT_EQ(cfg.config_path, "Z:\\QIV98.CFG");
}

TEST_F(ConfigFile, TheFirstFileThatOpensIsUsedEvenWithoutABlock) {
  dos.AddFile("A:\\WORK\\QIV98.CFG", "no block here\r\nOW 3\r\n");
  dos.AddFile("Z:\\QIV98.CFG", kBlock);
  // A value other than the default, so that the 0 below proves the reset. A 7 would mean that the
  // search had gone on to Z:.
  cfg.settings.dir_rows = 9;
  ASSERT_TRUE(Load());
  EXPECT_EQ(cfg.config_path, "A:\\WORK\\QIV98.CFG");
  EXPECT_EQ(cfg.settings.dir_rows, 0);  // reset, and nothing set
}

TEST_F(ConfigFile, SwitchNamingADirectory) {
  dos.AddFile("A:\\WORK\\QIV.CFG", kBlock);
  dos.AddFile("Z:\\QIV98.CFG", kBlock);
  ASSERT_TRUE(Load("."));  // . names the current directory
  EXPECT_EQ(cfg.config_path, "A:\\WORK\\QIV.CFG");
  // Z:\QIV98.CFG exists but is never opened: a directory given by the switch replaces both places
  // of the normal search.
  EXPECT_EQ(Opens(), (std::vector<std::string>{"A:\\WORK\\QIV98.CFG", "A:\\WORK\\QIV.CFG"}));

  dos.AddFile("A:\\QIV98.CFG", kBlock);
  ASSERT_TRUE(Load(".."));
  EXPECT_EQ(cfg.config_path, "A:\\QIV98.CFG");

  dos.AddFile("D:\\QIV.CFG", kBlock);
  ASSERT_TRUE(Load("D:"));
  EXPECT_EQ(cfg.config_path, "D:\\QIV.CFG");

  // The closing backslash marks a directory, so the message carries the argument as typed and then
  // both names that were tried.
  EXPECT_FALSE(Load("D:\\CFG\\"));
  EXPECT_EQ(message.view(), std::string("D:\\CFG\\ QIV98.CFG, QIV.CFG ") + std::string(kNotFound));
}

TEST_F(ConfigFile, SwitchNamingAFile) {
  EXPECT_FALSE(Load("FOO.INI"));
  EXPECT_EQ(message.view(), std::string("FOO.INI") + std::string(kNotFound));
  // For a file the message holds only the last part of the path, cut to an 8.3 name: the directory
  // goes, and .CONF becomes .CON.
  EXPECT_FALSE(Load("D:\\CFG\\LONGNAME.CONF"));
  EXPECT_EQ(message.view(), std::string("LONGNAME.CON") + std::string(kNotFound));

  dos.AddFile("D:\\CFG\\MY.CFG", kBlock);
  ASSERT_TRUE(Load("D:\\CFG\\MY.CFG"));
  EXPECT_EQ(cfg.config_path, "D:\\CFG\\MY.CFG");
  EXPECT_EQ(Opens().back(), "D:\\CFG\\MY.CFG");

  // A name ending in a kanji whose second byte is 5Ch names a file, not a directory.
  dos.AddFile("A:\\WORK\\\x95\x5C", kBlock);  // 表
  ASSERT_TRUE(Load("\x95\x5C"));
  EXPECT_EQ(cfg.config_path, "A:\\WORK\\\x95\x5C");
}

TEST_F(ConfigFile, BlockRules) {
  // "!QIV" is too short to open the block, while "!qivf" opens it in lower case and with text
  // behind it. Inside, empty lines, lines whose first non-blank is ";" and a lone "*" are passed
  // over without ending it. Only "*!" closes it, so just the masks A and B may arrive.
  dos.AddFile("A:\\WORK\\QIV98.CFG",
              "FMASK BEFORE\r\n"
              "!QIV\r\n"
              "FMASK STILL.BEFORE\r\n"
              "!qivf anything\r\n"
              "FMASK A\r\n"
              "\r\n"
              ";FMASK COMMENTED\r\n"
              "  ;x\r\n"
              "*\r\n"
              "FMASK B\r\n"
              "*! end of the block\r\n"
              "FMASK AFTER\r\n");
  ASSERT_TRUE(Load());
  ASSERT_EQ(cfg.settings.file_masks.count, 2);
  EXPECT_EQ(cfg.settings.file_masks.mask[0], "A");
  EXPECT_EQ(cfg.settings.file_masks.mask[1], "B");
}

TEST_F(ConfigFile, ASecondBlockStartEndsTheBlock) {
  // A new start line is not skipped and does not open another block: reading stops there, and mask
  // B is never seen.
  dos.AddFile("A:\\WORK\\QIV98.CFG", "!QIVF\r\nFMASK A\r\n!QIVF\r\nFMASK B\r\n*!\r\n");
  ASSERT_TRUE(Load());
  EXPECT_EQ(cfg.settings.file_masks.count, 1);
}

TEST_F(ConfigFile, TheLastLineWithoutLineEndIsApplied) {
  // The block is not closed by "*!" either, so the end of the file has to do for both the line and
  // the block.
  dos.AddFile("A:\\WORK\\QIV98.CFG", "!QIVF\r\nOW 1\r\nOG 1");
  ASSERT_TRUE(Load());
  EXPECT_EQ(cfg.settings.upper_case_names, 1);
}

TEST_F(ConfigFile, CtrlZEndsTheFile) {
  // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
  // and the "1" would become part of it.
  dos.AddFile("A:\\WORK\\QIV98.CFG",
              "!QIVF\r\nOG 1\r\nOT\x1A"
              "1\r\nOS 1\r\n");
  ASSERT_TRUE(Load());
  EXPECT_EQ(cfg.settings.upper_case_names, 1);
  EXPECT_EQ(cfg.settings.sort_dirs, 0);
}

TEST_F(ConfigFile, OddBytesAndLongLines) {
  // One file gathers the awkward input, and the good line at its end must still take effect. That
  // shows that a bad line costs at most itself.
  std::string text = "!QIVF\r\n";
  text += std::string("FMASK A\0B C", 11) + "\r\n";              // a NUL byte inside a word
  text += "FMASK " + std::string(1 << 20, 'X') + " HIDDEN\r\n";  // cut at 255 bytes
  text += "FMASK \x81\x20Y \xFF\xFE \x82\r\n";                   // invalid Shift-JIS
  text += "OW 99999999999999999999\r\n";
  text += "AA $FFFFFFFFFFFF\r\n";
  text += "[F01] #U '\xFF\x81'\r\n";
  text += "OG 1\r\n";  // still read after all that
  dos.AddFile("A:\\WORK\\QIV98.CFG", text);
  ASSERT_TRUE(Load());
  const MaskList& m = cfg.settings.file_masks;
  // The first line gives two masks, the long one gives one and the invalid Shift-JIS gives three.
  // HIDDEN lies behind the cut at 255 bytes and adds none.
  ASSERT_EQ(m.count, 6);
  EXPECT_EQ(m.mask[0].view(), std::string_view("A\0B", 3));
  EXPECT_EQ(m.mask[1], "C");
  // After "FMASK " 249 bytes are left for the word, and a mask keeps the first 12 of them.
  EXPECT_EQ(m.mask[2], std::string(12, 'X'));  // the rest of the 255 bytes was one word
  // 81h opens a double-byte character and takes the blank as its second byte, so the blank does
  // not separate words here.
  EXPECT_EQ(m.mask[3], "\x81\x20Y");
  EXPECT_EQ(m.mask[4], "\xFF\xFE");
  EXPECT_EQ(m.mask[5], "\x82");
  // The number is too large and is held at 32767, which is 127 * 256 + 255; the byte field keeps
  // the 255.
  EXPECT_EQ(cfg.settings.dir_rows, 255);                // 32767 mod 256
  // The three parts together make FFh, every bit of the attribute set.
  EXPECT_EQ(cfg.settings.attr[0], 0xE0 | 0x1E | 0x01);  // -1 as a code
  EXPECT_EQ(cfg.fn_key_labels[0], "\xFF\x81");
  EXPECT_EQ(cfg.settings.upper_case_names, 1);
  EXPECT_FALSE(DescribeConfiguration(cfg, "").empty());
}

TEST_F(ConfigFile, AReadErrorIsARunTimeError) {
  dos.AddFile("A:\\WORK\\QIV98.CFG", "!QIVF\r\nOW 1\r\nOW 2\r\nOW 3\r\n");
  // The file opens and fails only while it is being read. Unlike a failed open, this does not pass
  // on to the next candidate but comes back as an error that names the file.
  dos.FailReadAfter("A:\\WORK\\QIV98.CFG", 2);
  const StatusOr<bool> loaded = Loaded();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.status().code(), kErrReadFault);
  EXPECT_EQ(loaded.status().message(), "cannot read the configuration (A:\\WORK\\QIV98.CFG)");
}

TEST_F(ConfigFile, ResetBeforeTheFirstLineKeepsAttributesAndTheLogDirectory) {
  dos.AddFile("A:\\WORK\\QIV98.CFG", "!QIVF\r\nLOGDIR C:\\LOG\r\nFMASK *.*\r\n");
  // The values set from here on are all ones a load could wrongly leave behind. The reset clears
  // masks, options, keys, commands, rules and labels, but attributes stay, and a log directory
  // from the command line wins over the LOGDIR line in the file.
  cfg.settings.cmd_log_dir = "B:\\FROMCMD";
  cfg.settings.attr[3] = 0x44;
  cfg.settings.file_masks.count = 30;
  cfg.settings.round_corners = 1;
  cfg.keys.normal[5] = actShell;
  cfg.commands.Edit(3).command = "OLD";
  cfg.assoc_count = 20;
  cfg.fn_key_labels[7] = "OLD";
  ASSERT_TRUE(Load());
  EXPECT_EQ(cfg.settings.cmd_log_dir, "B:\\FROMCMD");
  EXPECT_EQ(cfg.settings.attr[3], 0x44);
  EXPECT_EQ(cfg.settings.file_masks.count, 1);
  EXPECT_EQ(cfg.settings.round_corners, 0);
  EXPECT_EQ(cfg.keys.normal[5], actNone);
  // The reset does not leave the key table blank: code 0, the ESC key, gets actQuit.
  EXPECT_EQ(cfg.keys.normal[0], actQuit);
  EXPECT_EQ(cfg.commands[3].command, "");
  EXPECT_EQ(cfg.assoc_count, 0);
  EXPECT_EQ(cfg.fn_key_labels[7], "");
}

TEST_F(ConfigFile, LabelsGoToTheFunctionKeys) {
  // Key 4 is given an action in the file but no label, so its old text must be emptied as well;
  // otherwise pressing it would still type "dir".
  keyboard.SetFunctionKey(4, "dir\r");  // the user's own text before the run
  dos.AddFile("A:\\WORK\\QIV98.CFG", "!QIVF\r\n[F01] #U 'MENU'\r\n[F11] #P 'Quit'\r\n[F04] #E\r\n");
  ASSERT_TRUE(Load());
  EXPECT_EQ(FnKeyText(1), "MENU");
  EXPECT_EQ(FnKeyText(11), "Quit");
  for (int n : {2, 3, 4, 10, 12, 20}) EXPECT_EQ(FnKeyText(n), "") << n;
}

TEST_F(ConfigFile, Utf8ConfigurationWithJapaneseLabels) {
  // The environment holds Shift-JIS while the file is UTF-8, and both meet in the command of &A.
  // The result must be Shift-JIS throughout, with the variable's bytes not converted a second
  // time.
  dos.SetEnvironment({"EDITOR=\x83\x81\x83\x82"});  // メモ, as Shift-JIS in the environment
  dos.AddFile("A:\\WORK\\QIV98.CFG",
              "!QIVF\r\n"
              "[F01] #U '\xE3\x83\xA1\xE3\x83\x8B\xE3\x83\xA5\xE3\x83\xBC'\r\n"  // メニュー
              "[F02] #P '\xE7\xB5\x82\xE4\xBA\x86'\r\n"                          // 終了
              "&A %EDITOR% $C $[\xE8\xA1\xA8\xE7\xA4\xBA\r\n"                    // 表示
              "*!\r\n");
  ASSERT_TRUE(Load());
  // The full word is four characters of two bytes, 8 in all, and the label holds 6, so the cut
  // falls between characters.
  EXPECT_EQ(cfg.fn_key_labels[0], "\x83\x81\x83\x6A\x83\x85");  // メニュ: cut at 6 bytes
  EXPECT_EQ(cfg.fn_key_labels[1], "\x8F\x49\x97\xB9");          // 終了
  EXPECT_EQ(FnKeyText(2), "\x8F\x49\x97\xB9");
  // Slots 0 to 9 belong to the digits, which puts &A at index 10.
  EXPECT_EQ(cfg.commands[10].command, "\x83\x81\x83\x82 $C");
  EXPECT_EQ(cfg.commands[10].comment, "\x95\x5C\x8E\xA6");  // 表示: 5Ch as second byte
}

}  // namespace
}  // namespace qiv
