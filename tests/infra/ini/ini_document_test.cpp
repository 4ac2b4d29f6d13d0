/*
 * Tests IniDocument, which parses INI text into lines that can be searched, edited and written
 * back. find and keys look names up without regard to case, in the first matching section and at
 * the first matching key. set and remove edit lines in place, and serialize returns the text; an
 * unedited document must come back byte for byte, line ends, spacing, comments and duplicates
 * included. The cases cover the reading rules, where new keys and sections go, refused names and
 * values, the line end of new lines, and the memory a huge file costs.
 */
#include "infra/ini/ini_document.h"

#include <malloc.h>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// Counts the bytes malloc has handed out, in its arenas and in separately mapped blocks, from the
// glibc mallinfo2 counters; two readings around parse give what parsing allocated.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A file as the program and users have left them: CRLF, odd spacing, letter
// case, comments, quotes, duplicates and keys before any section.
const std::string kStored = "\xEF\xBB\xBF"
                            "stray=before any section\r\n"
                            "; settings of the acoustic camera\r\n"
                            "[Settings]\r\n"
                            "  NamePrefix =  SX \r\n"
                            "MPRR=25\r\n"
                            "mprr=40\r\n"
                            "Note=a;b ; c\r\n"
                            "Quoted=\"  padded  \"\r\n"
                            "Single='x'\r\n"
                            "Half=\"open\r\n"
                            "Empty=\r\n"
                            "\r\n"
                            "; trailing comment of Settings\r\n"
                            "[ METEO ]\r\n"
                            "T[C]=20.000000\r\n"
                            "[settings]\r\n"
                            "Hidden=1\r\n"
                            "MPRR=50\r\n";

TEST(IniDocument, ReadsLikeThePrivateProfileFunctions) {
    const IniDocument document = IniDocument::parse(kStored);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    // Names and values are trimmed, section names inside their brackets too. A matching pair of
    // double or single quotes is removed and keeps the blanks inside it, while a lone opening
    // quote stays. A semicolon after the equals sign belongs to the value, and brackets may appear
    // in a key. Only the first of duplicate sections and keys is seen, keys before any section
    // belong to none, and comment lines are never keys.
    const std::vector<Case> cases = {
        {"Settings", "NamePrefix", "SX"},
        {"SETTINGS", "nameprefix", "SX"},
        {"Settings", "MPRR", "25"},
        {"Settings", "Note", "a;b ; c"},
        {"Settings", "Quoted", "  padded  "},
        {"Settings", "Single", "x"},
        {"Settings", "Half", "\"open"},
        {"Settings", "Empty", ""},
        {"meteo", "t[c]", "20.000000"},
        {"Settings", "Hidden", std::nullopt},
        {"Settings", "stray", std::nullopt},
        {"Settings", "; trailing comment of Settings", std::nullopt},
        {"Missing", "MPRR", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(document.find(c.section, c.key), c.value) << c.section << "/" << c.key;
    }
    // Lists the first matching section's keys in file order, with their stored spelling and
    // duplicates included.
    EXPECT_EQ(document.keys("settings"),
              (std::vector<std::string>{"NamePrefix", "MPRR", "mprr", "Note", "Quoted", "Single",
                                        "Half", "Empty"}));
}

TEST(IniDocument, AnUntouchedFileComesBackByteForByte) {
    EXPECT_EQ(IniDocument::parse(kStored).serialize(), kStored);
    // Each line keeps its own ending, so mixed LF and CRLF and a missing final line end also
    // survive.
    const std::string mixed = "[A]\nx=1\r\ny=2\n\n[B]\r\nz=3";
    EXPECT_EQ(IniDocument::parse(mixed).serialize(), mixed);
}

TEST(IniDocument, WritesInPlaceAfterTheLastKeyAndAtTheEnd) {
    IniDocument document = IniDocument::parse(kStored);
    EXPECT_TRUE(document.set("SETTINGS", "mprr", "30"));        // the first, spelled as stored
    EXPECT_TRUE(document.set("Settings", "NewKey", "v"));       // after "Empty="
    EXPECT_TRUE(document.set("Meteo", "P[kPa]", "101.325000")); // after T[C]
    EXPECT_TRUE(document.set("Browser", "SortType", "2"));      // a new section
    EXPECT_TRUE(document.set("Settings", "Padded", " a "));     // quoted to survive the trim
    EXPECT_TRUE(document.modified());
    // New keys go after the last key of the first Settings section, ahead of its blank line and
    // trailing comment, and use the file's CRLF; a new section goes at the end.
    const std::string expected = "\xEF\xBB\xBF"
                                 "stray=before any section\r\n"
                                 "; settings of the acoustic camera\r\n"
                                 "[Settings]\r\n"
                                 "  NamePrefix =  SX \r\n"
                                 "MPRR=30\r\n"
                                 "mprr=40\r\n"
                                 "Note=a;b ; c\r\n"
                                 "Quoted=\"  padded  \"\r\n"
                                 "Single='x'\r\n"
                                 "Half=\"open\r\n"
                                 "Empty=\r\n"
                                 "NewKey=v\r\n"
                                 "Padded=\" a \"\r\n"
                                 "\r\n"
                                 "; trailing comment of Settings\r\n"
                                 "[ METEO ]\r\n"
                                 "T[C]=20.000000\r\n"
                                 "P[kPa]=101.325000\r\n"
                                 "[settings]\r\n"
                                 "Hidden=1\r\n"
                                 "MPRR=50\r\n"
                                 "[Browser]\r\n"
                                 "SortType=2\r\n";
    EXPECT_EQ(document.serialize(), expected);
    // Reading the written text back must give the blanks the quotes protected.
    EXPECT_EQ(IniDocument::parse(document.serialize()).find("Settings", "Padded"), " a ");
}

// A value equal to the one read, even one stored with padding or quotes, leaves both the line and
// the modified flag untouched.
TEST(IniDocument, AnEqualValueLeavesTheLineAlone) {
    IniDocument document = IniDocument::parse(kStored);
    EXPECT_TRUE(document.set("Settings", "NamePrefix", "SX"));
    EXPECT_TRUE(document.set("Settings", "Quoted", "  padded  "));
    EXPECT_FALSE(document.modified());
    EXPECT_EQ(document.serialize(), kStored);
}

// A document with no lines writes CRLF. Otherwise new lines copy the file's line end, and a last
// line without one gets it before anything is appended.
TEST(IniDocument, NewFilesUseCrLfAndLfFilesStayLf) {
    IniDocument fresh = IniDocument::parse("");
    fresh.set("Settings", "FS1", "0");
    fresh.set("Window", "Left", "10");
    EXPECT_EQ(fresh.serialize(), "[Settings]\r\nFS1=0\r\n[Window]\r\nLeft=10\r\n");

    IniDocument lf = IniDocument::parse("[Settings]\nFS1=1"); // no line end at the end
    lf.set("Settings", "FS1", "0");
    lf.set("Settings", "BtnZoom", "1");
    lf.set("Audio", "PlayDevice", "Speakers");
    EXPECT_EQ(lf.serialize(), "[Settings]\nFS1=0\nBtnZoom=1\n[Audio]\nPlayDevice=Speakers\n");
}

TEST(IniDocument, AFileCutAfterItsLastCrStillEndsTheLine) {
    // A lone CR at the end still ends the last line, so k reads as v. Appending completes that CR
    // to CRLF before the new line.
    IniDocument document = IniDocument::parse("[S]\r\nk=v\r");
    EXPECT_EQ(document.find("S", "k"), "v");
    EXPECT_EQ(document.serialize(), "[S]\r\nk=v\r");
    document.set("S", "n", "1");
    EXPECT_EQ(document.serialize(), "[S]\r\nk=v\r\nn=1\r\n");
    EXPECT_EQ(IniDocument::parse(document.serialize()).find("S", "k"), "v");
}

TEST(IniDocument, AnEmptySectionTakesItsFirstKeyRightAfterTheHeader) {
    // A section with no keys takes its first key right after its header, ahead of the comments and
    // blank lines that follow it.
    IniDocument document = IniDocument::parse("[A]\n; note\n\n[B]\nx=1\n");
    document.set("A", "k", "v");
    EXPECT_EQ(document.serialize(), "[A]\nk=v\n; note\n\n[B]\nx=1\n");
}

// Values holding a line break or NUL are refused. So are section names that are empty, start with
// a blank or hold a closing bracket. So are keys that are empty, end with a blank, start with a
// bracket or semicolon, or hold an equals sign. A refused call changes nothing.
TEST(IniDocument, RefusesWhatCannotStayOnOneLine) {
    IniDocument document = IniDocument::parse(kStored);
    const std::string nul("a\0b", 3);
    EXPECT_FALSE(document.set("Settings", "Key", "two\nlines"));
    EXPECT_FALSE(document.set("Settings", "Key", "cr\rhere"));
    EXPECT_FALSE(document.set("Settings", "Key", nul));
    EXPECT_FALSE(document.set("Set]tings", "Key", "v"));
    EXPECT_FALSE(document.set("", "Key", "v"));
    EXPECT_FALSE(document.set(" Settings", "Key", "v"));
    EXPECT_FALSE(document.set("Settings", "K=ey", "v"));
    EXPECT_FALSE(document.set("Settings", "[Key", "v"));
    EXPECT_FALSE(document.set("Settings", ";Key", "v"));
    EXPECT_FALSE(document.set("Settings", "Key ", "v"));
    EXPECT_FALSE(document.set("Settings", "", "v"));
    EXPECT_FALSE(document.modified());
    EXPECT_EQ(document.serialize(), kStored);
}

// Of two keys that differ only in case, remove deletes the first line and keeps the other; a key
// that is not there gives false.
TEST(IniDocument, RemoveTakesTheFirstKeyOnly) {
    IniDocument document = IniDocument::parse("[S]\r\nk=1\r\nK=2\r\n");
    EXPECT_TRUE(document.remove("s", "K"));
    EXPECT_EQ(document.serialize(), "[S]\r\nK=2\r\n");
    EXPECT_FALSE(document.remove("S", "missing"));
}

// A hostile file of millions of empty lines: the lines past the limit are
// kept whole as one piece (never searched), so reading it costs about its own
// size, not gigabytes, and a look-up never walks millions of lines. The keys
// it shows take new values, it takes no new key (a line added would push
// another out of what is read), and it comes back byte for byte.
TEST(IniDocument, MillionsOfLinesCostAboutTheirOwnSize) {
    const size_t lines = 8000000;
    std::string text = "[Settings]\nMPRR=40\n";
    text.append(lines, '\n');
    text += "[Late]\nKey=1\n";
    const size_t before = heapInUse();
    IniDocument document = IniDocument::parse(text);
    const size_t grown = heapInUse() - before;
    // A line costs more than a hundred bytes: eight million of them would
    // cost about a gigabyte.
    EXPECT_LT(grown, text.size() + (64u << 20)) << grown << " bytes for " << text.size();
    EXPECT_EQ(document.serialize(), text);
    EXPECT_EQ(document.find("Settings", "MPRR"), "40");
    EXPECT_EQ(document.find("Late", "Key"), std::nullopt) << "past the lines read";
    EXPECT_TRUE(document.set("Settings", "MPRR", "30"));
    EXPECT_FALSE(document.set("Settings", "FS1", "0"));
    EXPECT_FALSE(document.set("New", "Key", "2"));
    std::string changed = text;
    // The expected text is the input with only those seven bytes replaced.
    changed.replace(changed.find("MPRR=40"), 7, "MPRR=30");
    EXPECT_EQ(document.serialize(), changed);
    EXPECT_EQ(IniDocument::parse(changed).find("Settings", "MPRR"), "30");
}

} // namespace
} // namespace sonavirex
