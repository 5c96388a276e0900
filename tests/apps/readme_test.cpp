// The README's examples of running the programs, run as written: build/apps/
// is this build's, /tmp a fresh temporary folder. Each must end with status
// 0 and leave every file it names there.
#include <gtest/gtest.h>

#include <regex>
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
