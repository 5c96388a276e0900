// DOS names: paths as programs hand them over, 8.3 components, upper case,
// wildcards, and the 8.3 name a host folder entry is seen under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc::dosname {

// Longest name DOS reads from a caller, with its NUL.
constexpr size_t PATH_BYTES = 128;

// A byte that may stand in a DOS name. Bytes above 7Fh are refused: a host
// folder could not list such a name back.
bool valid_char(unsigned char c);
std::string upper(std::string s);

// The 8.3 form of a name component typed by a program: upper case, base cut
// to 8 and extension to 3. Empty when it cannot be a DOS name.
std::string to83(const std::string& comp, bool allow_wild);

// The 8.3 name a host entry is seen under, or empty when it has none; then
// why (when given) says what keeps it from being one.
std::string from_host(const std::string& host, std::string* why = nullptr);

// Wildcard match of an 8.3 name against an 8.3 pattern, field by field.
bool match83(const std::string& name, const std::string& pat);

// Whether a host name that is no 8.3 name would match the pattern if it
// were one: the part before its last dot against the pattern's base, the
// part after it against the extension, "*" matching any run.
bool match_long(const std::string& host, const std::string& pat);

// The drive letter a name starts with ("A:..."), else the current one.
char drive_of(const std::string& name, char current);

// A program's path split into its drive and 8.3 components.
struct Path {
    char drive = 0;
    std::vector<std::string> comps;
    uint16_t error = 0;  // a DosError when the name is no DOS path
};
// creating: the name is to be created (an invalid name then reports "path
// not found", as DOS does, instead of "file not found").
Path parse(const std::string& name, char current, bool creating);

// The folder part of a name as a program hands it over ("A:", "A:SUB\\"),
// and the pattern after it, for directory searches and unique names.
void split_folder(const std::string& name, std::string& folder, std::string& last);

}  // namespace pc::dosname
