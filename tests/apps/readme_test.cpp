// The README's examples of running the programs, run as written: build/apps/
// is this build's, /tmp a fresh temporary folder. Each must end with status
// 0 and leave every file it names there.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "tests/apps/run_exe.h"

namespace {

// The ```sh blocks of the README that run tonebook or hercpc headless.
std::vector<std::string> examples() {
    std::istringstream readme(apptest::slurp(TB_SOURCE_DIR "/README.md"));
    std::vector<std::string> out;
    std::string line, block;
    bool in = false;
    while (std::getline(readme, line)) {
        if (!in && line == "```sh") {
            in = true;
            block.clear();
        } else if (in && line == "```") {
            in = false;
            bool ours = block.find("build/apps/tonebook") != std::string::npos ||
                        block.find("build/apps/hercpc") != std::string::npos;
            if (ours && block.find("--headless") != std::string::npos) out.push_back(block);
        } else if (in) {
            block += line + "\n";
        }
    }
    return out;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

TEST(Readme, ExamplesRunAsWritten) {
    auto blocks = examples();
    ASSERT_GE(blocks.size(), 2u) << "the README's headless examples";
    for (auto& b : blocks) {
        SCOPED_TRACE(b);
        testpc::TempDir home;
        // /tmp first: the build's own path may lie under /tmp too.
        std::string script = replace_all(replace_all(b, "/tmp", home.path()), "build/apps/", TB_BUILD_DIR "/apps/");
        home.write("example.sh", "set -e\n" + script);
        auto r = apptest::sh("sh example.sh", home);
        EXPECT_EQ(r.status, 0) << r.err;
        // Every file of the temporary folder the example names is there.
        std::regex file(std::regex_replace(home.path(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                        "/[A-Za-z0-9_/.-]+\\.[a-z]+");
        int named = 0;
        for (std::sregex_iterator it(script.begin(), script.end(), file), end; it != end; ++it) {
            named++;
            EXPECT_FALSE(apptest::slurp(it->str()).empty()) << it->str();
        }
        EXPECT_GE(named, 1);
    }
}

}  // namespace

// ./tonebook.sh, the README's first command, builds every program the README
// runs from build/apps/, quietly. Run in a copy of the tree's top with a
// cmake that only makes the targets it is asked for (and says it linked).
TEST(Readme, TonebookShBuildsEveryProgramTheReadmeRuns) {
    std::string readme = apptest::slurp(TB_SOURCE_DIR "/README.md");
    std::set<std::string> used;
    std::regex exe("build/apps/([a-z0-9_]+)\\b(?!\\.)");
    for (std::sregex_iterator it(readme.begin(), readme.end(), exe), end; it != end; ++it) used.insert((*it)[1]);
    ASSERT_TRUE(used.count("tonebook") && used.count("tbconv")) << "the README's programs";

    testpc::TempDir home;
    const std::string tree = home.file("tree"), bin = home.file("bin");
    std::filesystem::create_directories(tree + "/scripts");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(TB_SOURCE_DIR "/tonebook.sh", tree + "/tonebook.sh");
    home.write("tree/scripts/deps.sh", "exit 0\n");
    home.write("bin/cmake", R"(#!/bin/sh
prev="" build="" targets=0
for a in "$@"; do
    case "$prev" in
    --build) build=$a ;;
    -B) mkdir -p "$a" && : >"$a/CMakeCache.txt" ;;
    esac
    if [ $targets = 1 ] && [ "${a#-}" = "$a" ]; then
        mkdir -p "$build/apps"
        printf '#!/bin/sh\necho "%s ran $*"\n' "$a" >"$build/apps/$a"
        chmod +x "$build/apps/$a"
        echo "Linking CXX executable apps/$a"
    elif [ "$a" = --target ]; then
        targets=1
    else
        targets=0
    fi
    prev=$a
done
)");
    std::filesystem::permissions(bin + "/cmake", std::filesystem::perms::owner_all);
    std::filesystem::permissions(tree + "/scripts/deps.sh", std::filesystem::perms::owner_all);
    auto r = apptest::sh("PATH='" + bin + "':$PATH sh tree/tonebook.sh --headless", home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // One line for the build, then tonebook itself with the options.
    std::istringstream out(r.out);
    std::string first, second, more;
    std::getline(out, first);
    std::getline(out, second);
    EXPECT_EQ(first.rfind("tonebook.sh: built ", 0), 0u) << r.out;
    EXPECT_EQ(second, "tonebook ran --headless");
    EXPECT_FALSE(std::getline(out, more)) << r.out;
    for (auto& name : used) EXPECT_TRUE(std::filesystem::exists(tree + "/build/apps/" + name)) << name << " is not built";
}
