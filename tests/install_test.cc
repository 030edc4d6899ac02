// install_test.cc: installs this build under a fresh prefix and runs the
// installed kelmo there, then again after the whole tree has been moved.
// It guards the installation's layout: the program must find its message
// files beside itself, with no setting, wherever the tree is put.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

#include <gtest/gtest.h>

#ifndef KELMO_CMAKE
#define KELMO_CMAKE "cmake"
#endif

namespace {

namespace fs = std::filesystem;

struct run {
    int status = -1;  // the exit status, or -1 when the child did not exit
    std::string out;
    std::string err;
};

// Runs args in folder dir, with standard input from /dev/null and the two
// output streams caught in files beside dir. With clean, the program gets
// an empty environment, so no TOLSPEC or TOLTEMP reaches it.
run spawn(const std::vector<std::string> &args, const fs::path &dir, bool clean) {
    fs::path outfile = dir.string() + ".out";
    fs::path errfile = dir.string() + ".err";
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    char *noenv[] = {nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 ||
            dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (clean)
            execve(argv[0], argv.data(), noenv);
        else
            execvp(argv[0], argv.data());
        _exit(127);
    }
    run r;
    int ws = 0;
    if (pid > 0 && waitpid(pid, &ws, 0) == pid && WIFEXITED(ws))
        r.status = WEXITSTATUS(ws);
    r.out = support::readfile(outfile);
    r.err = support::readfile(errfile);
    return r;
}

// The report that (chnl, -1) gives for arg at label level 0, made from the
// shipped kit message file so that a change of wording needs no change here.
std::string chnlreport(const std::string &arg) {
    std::istringstream erm(support::readfile(fs::path(KELMO_SOURCE_DIR) / "data" / "TLK.ERM"));
    std::vector<std::string> text;
    bool in = false;
    for (std::string line; std::getline(erm, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line[0] == '>') {
            if (in)
                break;
            in = line == ">chnl -1";
        } else if (in && line[0] != ';') {
            text.push_back(line);
        }
    }
    if (text.empty()) {
        ADD_FAILURE() << "TLK.ERM holds no text for chnl -1";
        return "(no text)";
    }
    std::string report = "! ";
    for (size_t i = 0; i < text.size(); i++)
        report += (i > 0 ? "\r\n" : "") + text[i];
    // The argument goes to a line of its own when it would pass column 77;
    // the first line counts the prefix as one column.
    size_t col = text.size() == 1 ? 1 + text[0].size() : text.back().size();
    report += (col + arg.size() > 77 ? "\r\n" : " ") + arg + "\r\n";
    return report;
}

// Runs the kelmo installed under prefix from the fresh folder dir: a missing
// entry file must be reported in the shipped wording, and a complete run
// must write the annotated file.
void checkinstalled(const fs::path &prefix, const fs::path &dir) {
    const std::string kelmo = (prefix / "bin" / "kelmo").string();
    ASSERT_TRUE(fs::create_directory(dir));

    run missing = spawn({kelmo, "missing.ent", "out.ann"}, dir, true);
    EXPECT_EQ(missing.status, 4) << missing.err;
    EXPECT_NE(missing.err.find(chnlreport("missing.ent")), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find("message #"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir / "out.ann"));

    ASSERT_TRUE(support::writefile(dir / "in.ent", "ab $x\r\n=a,$$ more\r\n"));
    run full = spawn({kelmo, "in.ent", "out.ann"}, dir, true);
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(support::readfile(dir / "out.ann"), "=ab sq $x\r\n=a,$$ sq \r\n");
}

TEST(install, installed_tree_finds_its_files_and_still_does_when_moved) {
    support::tempdir t;
    const fs::path root = t.path;
    const fs::path build = fs::path(KELMO_BIN).parent_path().parent_path();
    const fs::path prefix = root / "inst";

    fs::create_directory(root / "log");
    run inst = spawn({KELMO_CMAKE, "--install", build.string(), "--prefix", prefix.string()},
                     root / "log", false);
    ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
    for (const char *f : {"TLK.ERM", "kelmo.ERM", "TLK.EHL", "kelmo.EHL"})
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/kelmo/tolvane" / f)) << f;

    {
        SCOPED_TRACE("where it was installed");
        checkinstalled(prefix, root / "run");
    }

    // Nothing may lead back to the old place once the tree has moved.
    const fs::path moved = root / "elsewhere" / "kelmo-tree";
    fs::create_directories(moved.parent_path());
    fs::rename(prefix, moved);
    {
        SCOPED_TRACE("after the move");
        checkinstalled(moved, root / "run2");
    }
}

}  // namespace
