// DOS names: how a program's path becomes a drive and 8.3 components, how
// host entries are seen, and wildcard matching.
#include <gtest/gtest.h>

#include "pc/dos/dos_names.h"
#include "pc/dos/drive.h"

namespace dn = pc::dosname;

// The creating flag can change the error for the same bad name: "a*b.mus" is "file not found" when
// opening but "path not found" when creating.
TEST(DosNames, PathsSplitIntoDriveAndEightDotThreeComponents) {
    struct Case {
        const char* name;
        bool creating;
        char drive;
        std::vector<std::string> comps;
        uint16_t error;
    } cases[] = {
        {"song.mus", false, 'C', {"SONG.MUS"}, 0},
        {"a:Song.Mus", false, 'A', {"SONG.MUS"}, 0},
        {"b:\\sub/tune", false, 'B', {"SUB", "TUNE"}, 0},
        {"longfilename.music", true, 'C', {"LONGFILE.MUS"}, 0},  // cut to 8.3
        {"C:\\\\x.txt\\", false, 'C', {"X.TXT"}, 0},              // repeated separators
        {"..\\x.txt", false, 'C', {}, pc::E_PATH_NOT_FOUND},      // no way up
        {"sub/./x", false, 'C', {}, pc::E_PATH_NOT_FOUND},
        {"a*b.mus", false, 'C', {}, pc::E_FILE_NOT_FOUND},       // no wildcards in a name
        {"a*b.mus", true, 'C', {}, pc::E_PATH_NOT_FOUND},
        {"\xB8\xE8.MUS", true, 'C', {}, pc::E_PATH_NOT_FOUND},    // bytes above 7Fh
        {"sp ace", false, 'C', {}, pc::E_FILE_NOT_FOUND},
        {".mus", false, 'C', {}, pc::E_FILE_NOT_FOUND},           // no base name
        {"c:d:e", true, 'C', {}, pc::E_PATH_NOT_FOUND},
        {"C:", false, 'C', {}, pc::E_FILE_NOT_FOUND},
        {"1:X", false, '1', {}, pc::E_BAD_DRIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dn::Path p = dn::parse(c.name, 'C', c.creating);
        // The drive is checked on failing rows too: "1:X" still reports '1' beside its error, and
        // a name with no drive reports the default 'C' passed to parse.
        EXPECT_EQ(p.drive, c.drive);
        EXPECT_EQ(p.error, c.error);
        if (!c.error) {
            EXPECT_EQ(p.comps, c.comps);
        }
    }
}

TEST(DosNames, HostEntriesAreSeenUnderTheirEightDotThreeNameOrNotAtAll) {
    struct Case {
        const char* host;
        const char* dos;  // "" when the entry has no DOS name
        const char* why;
    } cases[] = {
        {"SONG.MUS", "SONG.MUS", ""},
        {"song.mus", "SONG.MUS", ""},
        {"NOEXT", "NOEXT", ""},
        {"A-B_C!~9.MUS", "A-B_C!~9.MUS", ""},
        {"Long Name Song.MUS", "", "a space in the name"},
        {"averyverylongname.mus", "", "more than 8 characters before the dot"},
        {"SONG.MUSIC", "", "more than 3 characters after the dot"},
        {"two.dots.mus", "", "more than one dot"},
        {"TRAIL.", "", "nothing after the dot"},
        {".hidden", "", "nothing before the dot"},
        {"\xE5\x90\x8D.MUS", "", "the byte E5h, not ASCII"},
        {"A+B.MUS", "", "the character '+', not allowed in DOS names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::string why;
        // An entry with no DOS name comes back as an empty string, and the reason is written
        // through the pointer.
        EXPECT_EQ(dn::from_host(c.host, &why), c.dos);
        // The reason is compared only for refused entries, so nothing is required of it after a
        // successful conversion.
        if (!*c.dos) {
            EXPECT_EQ(why, c.why);
        }
    }
}

// Name and extension are matched apart, and a pattern without a dot asks for an empty extension.
// So "*" takes NOEXT but not SONG.MUS, while "*.*" takes both.
TEST(DosNames, WildcardsMatchFieldByField) {
    struct Case {
        const char* name;
        const char* pat;
        bool match83;
    } cases[] = {
        {"SONG.MUS", "*.MUS", true},  {"SONG.MUS", "S?NG.*", true}, {"SONG.MUS", "*.*", true},
        {"NOEXT", "*.*", true},       {"NOEXT", "*", true},         {"SONG.MUS", "*", false},
        {"SONG.MUS", "SONG", false},  {"SONG.MU", "*.MUS", false},  {"SONGS.MUS", "SONG?.MUS", true},
        {"SONG.MUS", "SONG?.MUS", true},  // "?" also stands for a missing character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.pat);
        EXPECT_EQ(dn::match83(c.name, c.pat), c.match83);
    }
    // Host names with no 8.3 form, matched as long names (for saying what a
    // search left out).
    EXPECT_TRUE(dn::match_long("Long Name Song.MUS", "*.MUS"));
    // With two dots, the part after the last one has to meet the pattern's extension, and case is
    // ignored.
    EXPECT_TRUE(dn::match_long("two.dots.mus", "*.MUS"));
    EXPECT_FALSE(dn::match_long("Long Name Song.txt", "*.MUS"));
    // "*.*" also takes a long name that has no dot at all, as it does for 8.3 names.
    EXPECT_TRUE(dn::match_long("averyverylongname", "*.*"));
    // The base fits "A*" here, so the extension alone must make the match fail.
    EXPECT_FALSE(dn::match_long("averyverylongname.mus", "A*.TXT"));
}
