// Tests of the split pass: the same bytes as the serial pass, wherever
// the edges of its tasks fall.

#include "classifier.h"

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

std::string serial(const std::string &entries) {
    support::stream in = support::memstream(entries);
    support::memout out;
    annotate(in.get(), out.s);
    return out.bytes();
}

std::string splitted(const std::string &entries, size_t tasksize, size_t workers) {
    support::stream in = support::memstream(entries);
    support::memout out;
    annotatesplit(in.get(), out.s, tasksize, workers);
    EXPECT_FALSE(terror(in.get()));
    return out.bytes();
}

// Fails with where they part when the split pass at these task sizes and
// worker counts gives other bytes than the serial pass.
void expectsplitsame(const std::string &entries, const std::vector<size_t> &sizes,
                     const std::vector<size_t> &workers = {1, 2, 3}) {
    const std::string want = serial(entries);
    for (size_t w : workers)
        for (size_t size : sizes) {
            std::string got = splitted(entries, size, w);
            if (got == want)
                continue;
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at])
                at++;
            ADD_FAILURE() << "tasks of " << size << " bytes, " << w << " workers: differs at byte "
                          << at << " of " << want.size() << ", wants "
                          << testing::PrintToString(want.substr(at > 20 ? at - 20 : 0, 60))
                          << ", gives "
                          << testing::PrintToString(got.substr(at > 20 ? at - 20 : 0, 60));
            return;
        }
}

// Every task size from a byte to n.
std::vector<size_t> upto(size_t n) {
    std::vector<size_t> sizes;
    for (size_t i = 1; i <= n; i++)
        sizes.push_back(i);
    return sizes;
}

TEST(split, race_gives_the_serial_bytes_for_every_kept_input) {
    // The kept inputs of the pass's fuzz target: seeds, corpus and the
    // inputs that once failed.
    size_t files = 0;
    for (const char *dir : {"seeds", "corpus", "regress"}) {
        std::filesystem::path d =
            std::filesystem::path(KELMO_SOURCE_DIR) / "fuzz" / dir / "annotate";
        if (!std::filesystem::is_directory(d))
            continue;
        for (const auto &f : std::filesystem::directory_iterator(d)) {
            SCOPED_TRACE(f.path().string());
            expectsplitsame(support::readfile(f.path()), {1, 7, 64, 4096}, {1, 3});
            files++;
        }
    }
    EXPECT_GT(files, 0u) << "no kept inputs found";
}

// Each kind of line end and of edge, as lines whose ends meet a task's
// edge at every task size: the key before repeats across the edge, the
// line's end is LF, CR LF or the end of the text, a lone CR or a zero byte
// lies at the edge, a line of more than 300 characters gives pieces.
TEST(split, race_task_edges_at_every_kind_of_line_end) {
    const std::string long301(301, 'k');
    const std::string long600 = std::string(299, 'a') + "$$" + std::string(299, 'b');
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"keys repeated", "a x\na y\r\na\n\na\r\n\n\n$$ q\n$$ r\n"},
        {"empty lines", "\n\r\n\n\r\n\n"},
        {"lone CR", "a\rb c\ra\r\n\ra\r\r\na\r"},
        {"CR before the end", "a b\r"},
        {"zero bytes", "a\0b c\n\0\n\0x\r\na\0\n"s},
        {"no last line end", "a x\na"},
        {"pieces of 300", long301 + "\n" + long301 + "\r\n" + long600 + "\n" + long600},
        {"piece then its line end",
         std::string(300, 'p') + "\n" + std::string(300, 'p') + "\r\nq\n"},
        {"long keys", std::string(40, 'k') + " x\n" + std::string(40, 'k') + "\n" +
                          std::string(31, 'k') + "\n" + std::string(31, 'k') + "\n"},
        {"odd bytes", "\t a\n\x7F\n\xFF\xFE\n,;\n#a $b $c\n=a\n=a\n==\n"},
    };
    for (const auto &[what, entries] : cases) {
        SCOPED_TRACE(what);
        expectsplitsame(entries, upto(entries.size() + 1));
    }
}

TEST(split, race_a_ctrl_z_ends_the_text_for_every_later_task) {
    const std::string lines = "a x\nb y\r\nc\n";
    for (size_t at = 0; at <= lines.size(); at++) {
        std::string entries = lines;
        entries.insert(at, "\x1A");
        entries += "d\nafter\n";
        SCOPED_TRACE(at);
        expectsplitsame(entries, upto(entries.size() + 1));
    }
}

TEST(split, race_the_marks_count_at_the_start_only) {
    for (const std::string mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        SCOPED_TRACE(testing::PrintToString(mark));
        std::string entries = mark + "a x\n" + mark + "b\n" + mark + "\n";
        expectsplitsame(entries, upto(entries.size() + 1));
    }
}

// Beyond the test's small files: many lines over several blocks of the
// input stream, with CR LF and the odd line everywhere, at task sizes
// that are no divisor of anything; and a line longer than a task can
// hold, from which on the pass goes serially.
TEST(split, race_many_blocks_and_a_line_too_long_for_a_task) {
    std::string big;
    for (size_t i = 0; big.size() < 3 * tblock; i++) {
        big += std::string(1 + i % 37, static_cast<char>('a' + i % 26));
        big += i % 5 == 0 ? "" : " $r";
        big += i % 101 == 0 ? "\r" : "";
        big += i % 3 == 0 ? "\r\n" : "\n";
        if (i % 7 == 0)
            big += big.substr(big.size() - 4);
    }
    expectsplitsame(big, {4096, 65536, size_t{128} << 10}, {2, 3});
    std::string huge = "a\nb\n" + std::string(size_t{200} << 10, 'z') + "\na\na $x\n";
    expectsplitsame(huge + big, {1, 4096, size_t{128} << 10}, {2});
}

}  // namespace
