// Tests of DOS names onto host paths: separators, the root, drives, and
// the case-blind match of a POSIX host.

#include "dos.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "dostest.h"
#include "kittest.h"
#include "run.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using namespace dostest;

#if !defined(_WIN32)
TEST_F(dosdir, posix_dos_names_map_onto_host_paths) {
    std::filesystem::create_directories("SUB/Deep");
    writefile("SUB/Data.TXT", "");
    writefile("SUB/Deep/x.erm", "");
    std::filesystem::create_directory("root/MSG");
    writefile("root/MSG/TLK.ERM", "");
    const std::string root = dir.path + "/root";
    struct {
        std::string name;
        std::string want;
    } cases[] = {
        {"SUB\\Data.TXT", "SUB/Data.TXT"},
        {"SUB/Data.TXT", "SUB/Data.TXT"},
        {"sub\\data.txt", "SUB/Data.TXT"},  // case-blind, component by component
        {"SUB\\DATA.TXT", "SUB/Data.TXT"},
        {"sub\\deep\\X.ERM", "SUB/Deep/x.erm"},
        {"C:sub\\data.txt", "SUB/Data.TXT"},  // the drive goes
        {"c:SUB\\Data.TXT", "SUB/Data.TXT"},
        {"\\MSG\\TLK.ERM", root + "/MSG/TLK.ERM"},  // rooted at the installation
        {"\\msg\\tlk.erm", root + "/MSG/TLK.ERM"},
        {"C:\\msg\\tlk.erm", root + "/MSG/TLK.ERM"},
        {dir.path + "/SUB/Data.TXT", dir.path + "/SUB/Data.TXT"},  // a host path stays
        {dir.path + "/sub/data.txt", dir.path + "/SUB/Data.TXT"},
        {"nothere.txt", "nothere.txt"},
        {"sub\\New.Txt", "SUB/New.Txt"},  // a new file keeps its name as written
        {"NEW.TXT", "NEW.TXT"},
        {"\\msg\\New.Erm", root + "/MSG/New.Erm"},
        {"sub\\data.txt", "SUB/Data.TXT"},  // an existing one is found for writing too
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostname(c.name.c_str()), c.want);
    }
}

TEST_F(dosdir, posix_a_name_missed_case_blind_is_found_once_this_run_creates_it) {
    std::filesystem::create_directory("SUB");
    struct {
        const char *missing;  // looked for first, then created as
        const char *created;
        const char *file;  // the host file that then holds it
    } cases[] = {
        {"data.txt", "DATA.TXT", "DATA.TXT"},
        {"sub\\new.txt", "SUB\\New.Txt", "SUB/New.Txt"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.missing);
        EXPECT_EQ(topen(c.missing, "r"), nullptr);
        stream w = own(topen(c.created, "w"));
        ASSERT_NE(w, nullptr);
        tputs(w.get(), "x\n");
        ASSERT_EQ(tclose(w.release()), 0);
        ASSERT_EQ(readfile(c.file), "x\r\n");
        stream r = own(topen(c.missing, "r"));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(drain(r.get()), "x\n");
    }
}

TEST_F(dosdir, posix_a_name_missed_case_blind_is_looked_for_again_once_files_have_come) {
    // A file put there behind the kit's back changes its folder, and the
    // next look reads the folder again; so does one that the kit learns
    // of. Its folder's times alone tell (dosname_folders_test.cc).
    EXPECT_EQ(hostname("tlk.erm"), "tlk.erm");
    EXPECT_EQ(hostname("sub\\x.txt"), "sub/x.txt");
    std::filesystem::create_directory("SUB");
    std::ofstream("TLK.ERM") << "";
    std::ofstream("SUB/X.TXT") << "";
    EXPECT_EQ(hostname("tlk.erm"), "TLK.ERM");
    EXPECT_EQ(hostname("Tlk.Erm"), "TLK.ERM");
    EXPECT_EQ(hostname("sub\\x.txt"), "SUB/X.TXT");
    dosnamechanged();
    EXPECT_EQ(hostname("tlk.erm"), "TLK.ERM");
    EXPECT_EQ(hostname("sub\\x.txt"), "SUB/X.TXT");
}

TEST_F(dosdir, posix_of_several_case_blind_matches_the_first_in_byte_order_opens) {
    // Made in both orders, so that neither the folder's order nor the
    // match found last decides.
    std::filesystem::create_directories("one");
    std::filesystem::create_directories("two");
    writefile("one/A.TXT", "upper\r\n");
    writefile("one/a.txt", "lower\r\n");
    writefile("two/a.txt", "lower\r\n");
    writefile("two/A.TXT", "upper\r\n");
    struct {
        const char *name;
        const char *want;
    } cases[] = {
        {"a.txt", "lower\n"},  // a name as it stands is that file
        {"A.TXT", "upper\n"},
        {"A.txt", "upper\n"},  // "A.TXT" comes before "a.txt" in byte order
        {"a.TXT", "upper\n"},
    };
    for (const char *sub : {"one", "two"})
        for (auto &c : cases) {
            const std::string name = std::string(sub) + "\\" + c.name;
            SCOPED_TRACE(name);
            stream r = own(topen(name.c_str(), "r"));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(drain(r.get()), c.want);
        }
}

// Opens no more descriptors while it lives: every one that may be open is
// taken (at a lowered limit), so opendir() and open() fail with EMFILE.
struct nodescriptors {
    rlimit old{};
    std::vector<int> taken;
    nodescriptors() {
        getrlimit(RLIMIT_NOFILE, &old);
        rlimit low = old;
        low.rlim_cur = 256 < old.rlim_cur ? 256 : old.rlim_cur;
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = dup(2)) >= 0;)
            taken.push_back(fd);
    }
    ~nodescriptors() {
        for (int fd : taken)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &old);
    }
};

TEST_F(dosdir, posix_a_name_whose_folder_cannot_be_read_is_neither_opened_nor_made) {
    // out.ann is OUT.ANN here. Without a look at the folder that cannot be
    // known: taken as written, the name would be a second file beside it,
    // and OUT.ANN left as it was. The look failed for want of files, and
    // the reason says so.
    writefile("OUT.ANN", "old\r\n");
    std::string mapped;
    bool unknown = false;
    int wrote = 0;
    int read = 0;
    {
        nodescriptors none;
        mapped = hostname("out.ann");
        unknown = dosunknown();
        EXPECT_EQ(topen("out.ann", "w"), nullptr);
        wrote = topenfail();
        EXPECT_EQ(topen("Out.Ann", "r"), nullptr);
        read = topenfail();
    }
    EXPECT_EQ(mapped, "(none)");
    EXPECT_TRUE(unknown);
    EXPECT_EQ(wrote, ttoomany);
    EXPECT_EQ(read, ttoomany);
    EXPECT_EQ(names("."), (std::set<std::string>{"OUT.ANN", "root"}));
    EXPECT_EQ(readfile("OUT.ANN"), "old\r\n");
    // Once the folder can be read, the name is the file.
    EXPECT_EQ(hostname("out.ann"), "OUT.ANN");
    EXPECT_FALSE(dosunknown());
}

#else
TEST_F(dosdir, windows_dos_names_map_onto_host_paths) {
    // The file system finds names without regard to case, and a drive
    // names a drive: the names stay as they are, but for the root.
    const std::string root = dir.path + "/root";
    struct {
        std::string name;
        std::string want;
    } cases[] = {
        {"SUB\\Data.TXT", "SUB\\Data.TXT"},
        {"sub\\data.txt", "sub\\data.txt"},
        {"SUB/Data.TXT", "SUB/Data.TXT"},
        {"C:sub\\data.txt", "C:sub\\data.txt"},
        {"c:\\msg\\tlk.erm", "c:\\msg\\tlk.erm"},     // the root of the drive
        {"\\MSG\\TLK.ERM", root + "\\MSG\\TLK.ERM"},  // rooted at the installation
        {"/MSG/TLK.ERM", "/MSG/TLK.ERM"},
        {"sub\\\\data.txt", "(none)"},
        {"C:\\\\data.txt", "(none)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostname(c.name.c_str()), c.want);
    }
}
#endif

}  // namespace
