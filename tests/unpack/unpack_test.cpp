// kestrune-unpack run for real as a child over archives from our RAR 4 and
// RAR 5 writers (and tar / zip archives from libarchive's writer), and the library function
// where the child cannot show a detail (the 4 GiB cap, the result fields).
#include "unpack/unpack.h"
#include "sites/files.h"
#include "sites/rar5_writer.h"
#include "sites/rar_writer.h"
#include "support/archive_writer.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

extern char** environ;

namespace kestrune::unpack {
namespace {

namespace fs = std::filesystem;
using sites::Rar5Entry;
using sites::Rar5Link;
using sites::RarEntry;
using sites::writeRar;
using sites::writeRar5;
using namespace text::literals;

using Files = std::map<std::string, std::string>;  // UTF-8 name -> content

// A fresh folder: the archive at ROOT/book.rar, the target directory three
// levels down at ROOT/x/y/out so that climbing entries have somewhere to land.
struct Sandbox {
    testing::TemporaryDirectory made{"kestrune-unpack"};
    fs::path root;
    fs::path dir;
    fs::path archive;
    std::set<std::string> expectedOutside{"book.rar", "x", "x/y", "x/y/out"};

    Sandbox() {
        root = made.path;
        dir = root / "x" / "y" / "out";
        fs::create_directories(dir);
        archive = root / "book.rar";
    }

    void putArchive(const std::string& bytes) const { writeFile(archive, bytes); }
    static void writeFile(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The regular files in the target directory (links are listed with a
    // "->" marker so they can never pass for written files).
    Files files() const {
        Files out;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (e.is_symlink())
                out[name] = "-> " + fs::read_symlink(e.path()).string();
            else
                out[name] = readFile(e.path());
        }
        return out;
    }

    // Every path under ROOT that is neither inside the target directory nor
    // an expected one.
    std::set<std::string> strayPaths() const {
        std::set<std::string> out;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const std::string rel = fs::relative(it->path(), root).string();
            if (rel.rfind("x/y/out/", 0) == 0) continue;
            if (!expectedOutside.count(rel)) out.insert(rel);
        }
        return out;
    }
};

fs::path programPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "kestrune-unpack"; }

struct ChildRun {
    int exit = -1;
    std::string err;
};

// The program as a child with an argument vector, its standard error caught.
ChildRun runProgram(const std::vector<std::string>& args) {
    ChildRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    std::vector<std::string> argvText{programPath().string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) run.err.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit = WEXITSTATUS(status);
    return run;
}

ChildRun unpackInChild(const Sandbox& box) { return runProgram({box.archive.string(), box.dir.string()}); }

// Blocks other than file headers, inserted after the archive header:
// libarchive skips them, our own walk of the headers must too.
enum class Extra { None, Service, Recovery };

std::string withExtraBlock(const std::string& rar, Extra kind) {
    auto put16 = [](std::string& s, std::uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8 & 0xFF);
    };
    auto put32 = [&](std::string& s, std::uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    const std::string data = "data the block carries";
    std::string body;
    if (kind == Extra::Service) {
        // Laid out as a file header, as RAR 3 writes comments and ACLs.
        body += '\x7A';
        put16(body, 0x8000);
        put16(body, 32 + 3);
        put32(body, static_cast<std::uint32_t>(data.size()));
        put32(body, static_cast<std::uint32_t>(data.size()));
        body += '\x02';
        put32(body, sites::crc32(data));
        put32(body, 0);
        body += '\x1D';
        body += '\x30';
        put16(body, 3);
        put32(body, 0);
        body += "CMT";
    } else if (kind == Extra::Recovery) {
        // An old-style block: its data size right after the common fields,
        // its CRC over the whole block, data included.
        body += '\x78';
        put16(body, 0x8000);
        put16(body, 11);
        put32(body, static_cast<std::uint32_t>(data.size()));
    } else {
        return rar;
    }
    std::string block;
    put16(block, sites::crc32(kind == Extra::Recovery ? body + data : body) & 0xFFFF);
    constexpr std::size_t kAfterArchiveHeader = 7 + 13;
    return rar.substr(0, kAfterArchiveHeader) + block + body + data + rar.substr(kAfterArchiveHeader);
}

// The first file header rewritten with the 64-bit size fields (flag 0x100,
// high halves zero) that RAR writes for files of 4 GiB and more.
std::string withLargeSizeFields(const std::string& rar) {
    constexpr std::size_t at = 7 + 13;
    std::string out = rar;
    const auto headSize = static_cast<std::size_t>(static_cast<unsigned char>(out[at + 5]) |
                                                   static_cast<unsigned char>(out[at + 6]) << 8);
    out.insert(at + 32, 8, '\0');
    out[at + 4] = static_cast<char>(out[at + 4] | 0x01);
    out[at + 5] = static_cast<char>((headSize + 8) & 0xFF);
    out[at + 6] = static_cast<char>((headSize + 8) >> 8);
    const std::uint32_t crc = sites::crc32(out.substr(at + 2, headSize + 8 - 2));
    out[at] = static_cast<char>(crc & 0xFF);
    out[at + 1] = static_cast<char>(crc >> 8 & 0xFF);
    return out;
}

// ---------------------------------------------------------------------------

// Every name form of RAR 4: GBK (old RAR), UTF-8 and the packed Unicode form
// (flag 0x200). libarchive 3.6 turns a 0x5C second byte of a GBK character
// into "/" before converting, and then gives no name at all: those names come
// from our own read of the header.
TEST(Unpack, NamesComeOutRightInEveryForm) {
    auto gbk = [](const std::string& n, const std::string& d) { return RarEntry{n, d}; };
    auto utf8 = [](const std::string& n, const std::string& d) { return RarEntry{n, d, false, true}; };
    auto packed = [](const std::string& n, const std::string& d) { return RarEntry{n, d, false, false, true}; };
    const struct {
        const char* what;
        std::vector<RarEntry> entries;
        Files expected;
    } cases[] = {
        {"GBK",
         {gbk(u8"第一章.txt"_gbk, "1"), gbk(u8"斗罗 大陆.txt"_gbk, "2")},
         {{"第一章.txt", "1"}, {"斗罗 大陆.txt", "2"}}},
        {"GBK with 0x5C second bytes (昞 95 5C, 誠 D5 5C, 乗 81 5C)",
         {gbk(u8"昞.txt"_gbk, "a"), gbk(u8"誠实的人.txt"_gbk, "b"), gbk(u8"乗誠"_gbk, "c")},
         {{"昞.txt", "a"}, {"誠实的人.txt", "b"}, {"乗誠", "c"}}},
        {"GBK with 0x5C second bytes in folders and before a separator",
         {gbk(u8"誠卷\\第一章.txt"_gbk, "a"), gbk(u8"正文\\昞\\誠.txt"_gbk, "b"), gbk(u8"昞\\"_gbk + "x", "c")},
         {{"第一章.txt", "a"}, {"誠.txt", "b"}, {"x", "c"}}},
        {"UTF-8",
         {utf8(u8"第一章.txt"_gbk, "1"), utf8(u8"正文\\誠昞.txt"_gbk, "2")},
         {{"第一章.txt", "1"}, {"誠昞.txt", "2"}}},
        {"packed Unicode, including 0x5C in either byte (小 U+5C0F, 镜 U+955C)",
         {packed(u8"小镜.txt"_gbk, "1"), packed(u8"正文\\第一卷 abc.txt"_gbk, "2"), packed(u8"誠.txt"_gbk, "3")},
         {{"小镜.txt", "1"}, {"第一卷 abc.txt", "2"}, {"誠.txt", "3"}}},
        {"forms mixed, folders skipped",
         {RarEntry{u8"正文"_gbk, "", true}, gbk(u8"正文\\昞.txt"_gbk, "g"), utf8(u8"镜.txt"_gbk, "u"),
          packed(u8"卷\\誠.txt"_gbk, "p")},
         {{"昞.txt", "g"}, {"镜.txt", "u"}, {"誠.txt", "p"}}},
    };
    for (const auto& tc : cases) {
        for (Extra extra : {Extra::None, Extra::Service, Extra::Recovery}) {
            SCOPED_TRACE(std::string(tc.what) + ", extra block " + std::to_string(static_cast<int>(extra)));
            Sandbox box;
            box.putArchive(withExtraBlock(writeRar(tc.entries), extra));
            const ChildRun run = unpackInChild(box);
            EXPECT_EQ(run.exit, 0) << run.err;
            EXPECT_EQ(box.files(), tc.expected);
            EXPECT_EQ(box.strayPaths(), std::set<std::string>{});
        }
    }
    SCOPED_TRACE("64-bit size fields");
    Sandbox box;
    box.putArchive(withLargeSizeFields(writeRar({gbk(u8"卷\\昞.txt"_gbk, "big"), gbk(u8"誠.txt"_gbk, "x")})));
    const ChildRun run = unpackInChild(box);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(box.files(), (Files{{"昞.txt", "big"}, {"誠.txt", "x"}}));
}

// Entries that try to leave the directory: climbing, absolute, a drive, a
// link followed by a file through it, a link planted in the directory
// beforehand. Everything lands inside under its last name component. RAR 5
// names may hold "\" too: RAR 5 separates folders with "/", but an archive
// from a Windows host may still carry Windows paths.
TEST(Unpack, NothingIsWrittenOutsideTheDirectory) {
    const auto unixFile = [](std::string name, std::string data) {
        return Rar5Entry{std::move(name), std::move(data), false, Rar5Link::None, "", 0100644};
    };
    const auto rar5Link = [](std::string name, Rar5Link kind, std::string target) {
        return Rar5Entry{
            std::move(name), "", false, kind, std::move(target), kind == Rar5Link::UnixSymlink ? 0120777u : 0u};
    };
    const struct {
        const char* what;
        std::string archive;
        Files before;  // already in the directory ("-> target" makes a link)
        int exit;
        Files expected;
    } cases[] = {
        {"climbing names",
         writeRar({{"..\\..\\..\\up.txt", "1"}, {"../../sideways.txt", "2", false, true}, {"a\\..\\..\\b.txt", "3"}}),
         {},
         0,
         {{"up.txt", "1"}, {"sideways.txt", "2"}, {"b.txt", "3"}}},
        {"RAR 5: climbing names",
         writeRar5({unixFile("../../../up.txt", "1"), {"..\\..\\sideways.txt", "2"}, {"a/../../b.txt", "3"}}),
         {},
         0,
         {{"up.txt", "1"}, {"sideways.txt", "2"}, {"b.txt", "3"}}},
        {"absolute names and a drive",
         writeRar({{"\\x\\abs.txt", "1"}, {"C:\\drive.txt", "2"}, {"/x/root.txt", "3", false, true}}),
         {},
         0,
         {{"abs.txt", "1"}, {"drive.txt", "2"}, {"root.txt", "3"}}},
        {"RAR 5: absolute names, drives and a network path",
         writeRar5({unixFile("/x/abs.txt", "1"),
                    {"C:\\drive.txt", "2"},
                    {"C:/root.txt", "3"},
                    {"\\\\host\\share\\net.txt", "4"},
                    {"\\x\\back.txt", "5"}}),
         {},
         0,
         {{"abs.txt", "1"}, {"drive.txt", "2"}, {"root.txt", "3"}, {"net.txt", "4"}, {"back.txt", "5"}}},
        {"a link in the archive, then a file through it and under its name",
         writeRar({{"up", "../..", false, false, false, 0120777},
                   {"up\\evil.txt", "1"},
                   {"up", "2"},
                   {"dev", "", false, false, false, 0020644}}),
         {},
         1,
         {{"evil.txt", "1"}, {"up", "2"}}},
        {"RAR 5: every kind of redirection, a file through a link and under its name",
         writeRar5({rar5Link("up", Rar5Link::UnixSymlink, "../.."),
                    unixFile("up/evil.txt", "1"),
                    unixFile("up", "2"),
                    rar5Link("passwd", Rar5Link::HardLink, "/etc/passwd"),
                    rar5Link("hard", Rar5Link::HardLink, "up/evil.txt"),
                    rar5Link("win", Rar5Link::WindowsSymlink, "C:\\Windows\\win.ini"),
                    rar5Link("junction", Rar5Link::WindowsJunction, "..\\.."),
                    rar5Link("copy", Rar5Link::FileCopy, "up/evil.txt"),
                    {"dir", "", true},
                    {"dev", "", false, Rar5Link::None, "", 0020644}}),
         {},
         1,
         {{"evil.txt", "1"}, {"up", "2"}}},
        {"a link planted in the directory is never written through",
         writeRar({{"book.txt", "new"}}),
         {{"book.txt", "-> ../../../planted.txt"}},
         0,
         {{"book.txt", "-> ../../../planted.txt"}, {"book(1).txt", "new"}}},
        {"RAR 5: a link planted in the directory is never written through",
         writeRar5({{"book.txt", "new"}}),
         {{"book.txt", "-> ../../../planted.txt"}},
         0,
         {{"book.txt", "-> ../../../planted.txt"}, {"book(1).txt", "new"}}},
        {"names with no file name left",
         writeRar({{"a\\..", "1"}, {"..", "2", false, true}, {"ok.txt", "3"}}),
         {},
         1,
         {{"ok.txt", "3"}}},
        {"RAR 5: names with no file name left",
         writeRar5({{"a/..", "1"}, {"..", "2"}, {"a\\.", "3"}, {"ok.txt", "4"}}),
         {},
         1,
         {{"ok.txt", "4"}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        Sandbox box;
        for (const auto& [name, content] : tc.before) {
            if (content.rfind("-> ", 0) == 0)
                fs::create_symlink(content.substr(3), box.dir / name);
            else
                Sandbox::writeFile(box.dir / name, content);
        }
        box.putArchive(tc.archive);
        const ChildRun run = unpackInChild(box);
        EXPECT_EQ(run.exit, tc.exit) << run.err;
        EXPECT_EQ(box.files(), tc.expected);
        EXPECT_EQ(box.strayPaths(), std::set<std::string>{});
    }
}

// A name's control characters become "_" (a line feed in a name would split
// the line that lists it), and the names listed are the files made.
TEST(Unpack, ControlCharactersInANameBecomeUnderscores) {
    const struct {
        const char* what;
        std::string archive;
        std::vector<std::string> names;
    } cases[] = {
        {"RAR 4", writeRar({{"a\nb\x7f.txt", "1"}, {"d\\e\tf.txt", "2"}}), {"a_b_.txt", "e_f.txt"}},
        {"RAR 5",
         writeRar5({{"c\xC2\x85"
                     "d\r.txt",
                     "3"}}),
         {"c_d_.txt"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        Sandbox box;
        box.putArchive(tc.archive);
        const UnpackResult result = unpackArchive(box.archive.string(), box.dir.string());
        EXPECT_TRUE(result.complete);
        EXPECT_EQ(result.written, tc.names);
        std::vector<std::string> onDisk;
        for (const auto& [name, content] : box.files()) onDisk.push_back(name);
        std::sort(onDisk.begin(), onDisk.end());
        std::vector<std::string> listed = result.written;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(onDisk, listed);
    }
}

TEST(Unpack, ATakenNameGetsAFreeOne) {
    const struct {
        const char* what;
        std::vector<RarEntry> entries;
        Files before;
        Files expected;
    } cases[] = {
        {"the same name from two folders",
         {{"a\\book.txt", "1"}, {"b\\book.txt", "2"}, {"c\\book.txt", "3"}},
         {},
         {{"book.txt", "1"}, {"book(1).txt", "2"}, {"book(2).txt", "3"}}},
        {"names already in the directory, a folder among them",
         {{"book.txt", "new"}},
         {{"book.txt", "old"}, {"book(1).txt", "older"}},
         {{"book.txt", "old"}, {"book(1).txt", "older"}, {"book(2).txt", "new"}}},
        {"no extension, a leading dot, two dots",
         {{"README", "1"},
          {"x\\README", "2"},
          {".profile", "3"},
          {"x\\.profile", "4"},
          {"a.tar.gz", "5"},
          {"x\\a.tar.gz", "6"}},
         {},
         {{"README", "1"},
          {"README(1)", "2"},
          {".profile", "3"},
          {".profile(1)", "4"},
          {"a.tar.gz", "5"},
          {"a.tar(1).gz", "6"}}},
        {"a GBK name",
         {{u8"第一章.txt"_gbk, "1"}, {u8"卷\\第一章.txt"_gbk, "2"}},
         {},
         {{"第一章.txt", "1"}, {"第一章(1).txt", "2"}}},
        {"numbers taken by files already there and by another name",
         {{"x\\d.txt", "1"}, {"d(3).txt", "named so"}, {"y\\d.txt", "2"}, {"z\\d.txt", "3"}},
         {{"d.txt", "old"}, {"d(2).txt", "older"}},
         {{"d.txt", "old"},
          {"d(1).txt", "1"},
          {"d(2).txt", "older"},
          {"d(3).txt", "named so"},
          {"d(4).txt", "2"},
          {"d(5).txt", "3"}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        Sandbox box;
        for (const auto& [name, content] : tc.before) Sandbox::writeFile(box.dir / name, content);
        box.putArchive(writeRar(tc.entries));
        const ChildRun run = unpackInChild(box);
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(box.files(), tc.expected);
    }
    // A directory of that name is taken too.
    Sandbox box;
    fs::create_directory(box.dir / "book.txt");
    box.putArchive(writeRar({{"book.txt", "x"}}));
    EXPECT_EQ(unpackInChild(box).exit, 0);
    EXPECT_EQ(Sandbox::readFile(box.dir / "book(1).txt"), "x");
}

// A damaged download must never read as a success: the caller deletes the
// archive on exit status 0. The same book as RAR 4 and as RAR 5; libarchive
// checks the data CRC of neither when the entries are stored.
TEST(Unpack, ADamagedArchiveFails) {
    const std::string first(1000, 'a');
    std::string second;
    while (second.size() < 3000) second += u8"第二章 别离\r\n　　春天来的时候，他走了。\r\n"_gbk;
    for (const bool rar5 : {false, true}) {
        SCOPED_TRACE(rar5 ? "RAR 5" : "RAR 4");
        const std::string good = rar5 ? writeRar5({{"one.txt", first}, {"卷/昞.txt", second}})
                                      : writeRar({{"one.txt", first}, {u8"卷\\昞.txt"_gbk, second}});
        const std::size_t secondData = good.find(second);
        ASSERT_NE(secondData, std::string::npos);
        auto flipped = [](std::string s, std::size_t at) {
            s[at] = static_cast<char>(s[at] ^ 0x01);
            return s;
        };
        struct Case {
            const char* what;
            std::string bytes;
            Files expected;  // what stays in the directory
        };
        std::vector<Case> cases = {
            {"truncated inside the second file's data", good.substr(0, secondData + 100), {{"one.txt", first}}},
            {"truncated inside the second header", good.substr(0, secondData - 10), {{"one.txt", first}}},
            {"truncated inside the first file's data", good.substr(0, secondData - 100), {}},
            {"a byte of stored data changed (CRC)", flipped(good, secondData + 5), {{"one.txt", first}}},
            {"a byte of a header changed", flipped(good, secondData - 3), {{"one.txt", first}}},
            {"only the marker", good.substr(0, rar5 ? 8 : 7), {}},
            {"not an archive", "第一章 这不是压缩文件\r\n", {}},
            {"an empty file", "", {}},
        };
        if (!rar5) {
            cases.push_back({"a changed CRC after a service block",
                             withExtraBlock(flipped(good, secondData + 2999), Extra::Service),
                             {{"one.txt", first}}});
            cases.push_back({"a changed CRC after an old-style block",
                             withExtraBlock(flipped(good, secondData + 1), Extra::Recovery),
                             {{"one.txt", first}}});
        } else {
            // Cut at or inside a header: libarchive sees the end of a whole
            // archive. (RAR 4 can be written without its end block, so there
            // such an archive passes as whole.)
            const std::size_t firstEnd = good.find(first) + first.size();
            const std::size_t secondEnd = secondData + second.size();
            cases.push_back({"cut right after the first file's data", good.substr(0, firstEnd), {{"one.txt", first}}});
            cases.push_back({"cut right after the last file's data",
                             good.substr(0, secondEnd),
                             {{"one.txt", first}, {"昞.txt", second}}});
            cases.push_back({"truncated inside the end header",
                             good.substr(0, good.size() - 2),
                             {{"one.txt", first}, {"昞.txt", second}}});
            // Our own read of the headers keeps in step with libarchive's
            // entries past every other kind of header and entry.
            const std::string last = "the last file";
            const std::string mixed = writeRar5({{"CMT", "an archive comment", false, Rar5Link::None, "", 0, true},
                                                 {"卷", "", true},
                                                 {"link", "", false, Rar5Link::UnixSymlink, "one.txt", 0120777},
                                                 {"hard", "", false, Rar5Link::HardLink, "one.txt"},
                                                 {"copy", "", false, Rar5Link::FileCopy, "one.txt"},
                                                 {"one.txt", first},
                                                 {"卷/昞.txt", second},
                                                 {"last.txt", last}});
            const std::size_t lastData = mixed.find(last);
            cases.push_back({"a changed CRC after a comment, a folder and links",
                             flipped(mixed, lastData + 3),
                             {{"one.txt", first}, {"昞.txt", second}}});
            cases.push_back(
                {"a changed CRC of the first file", flipped(good, good.find(first) + 999), {{"昞.txt", second}}});
        }
        for (const Case& tc : cases) {
            SCOPED_TRACE(tc.what);
            Sandbox box;
            box.putArchive(tc.bytes);
            const ChildRun run = unpackInChild(box);
            EXPECT_EQ(run.exit, 1) << run.err;
            EXPECT_FALSE(run.err.empty());
            EXPECT_EQ(box.files(), tc.expected);
        }
        // The undamaged archive, for contrast: every byte comes out as it went in.
        Sandbox box;
        box.putArchive(good);
        const ChildRun run = unpackInChild(box);
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(box.files(), (Files{{"one.txt", first}, {"昞.txt", second}}));
    }
}

TEST(Unpack, UsageAndPlacesThatCannotBeUsed) {
    Sandbox box;
    box.putArchive(writeRar({{"a.txt", "a"}}));
    const std::string archive = box.archive.string();
    const std::string dir = box.dir.string();
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {"no arguments", {}, 2},
        {"the archive only", {archive}, 2},
        {"one argument too many", {archive, dir, dir}, 2},
        {"an empty archive argument", {"", dir}, 2},
        {"an empty directory argument", {archive, ""}, 2},
        {"no such archive", {(box.root / "missing.rar").string(), dir}, 1},
        {"no such directory", {archive, (box.root / "missing").string()}, 1},
        {"the directory is a file", {archive, archive}, 1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        const ChildRun run = runProgram(tc.args);
        EXPECT_EQ(run.exit, tc.exit) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    // --help alone asks for the usage (on stdout, for the manual page), and
    // is no archive's name; beside a directory it is one.
    const ChildRun help = runProgram({"--help"});
    EXPECT_EQ(help.exit, 0) << help.err;
    EXPECT_EQ(help.err, "");
    const ChildRun named = runProgram({"--help", dir});
    EXPECT_EQ(named.exit, 1) << named.err;
    EXPECT_EQ(box.files(), Files{});
}

// The cap, with a small limit in place of 4 GiB: a file that would pass it is
// not written (nor left half written) and unpacking stops there.
TEST(Unpack, StopsBeforeTheTotalPassesTheCap) {
    const struct {
        const char* what;
        std::uint64_t cap;
        bool complete;
        std::vector<std::string> written;
    } cases[] = {
        {"everything fits exactly", 12, true, {"a.txt", "b.txt"}},
        {"the second file would pass it", 11, false, {"a.txt"}},
        {"the first already", 5, false, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        Sandbox box;
        box.putArchive(writeRar({{"a.txt", "aaaaaa"}, {"b.txt", "bbbbbb"}, {"c.txt", ""}}));
        const UnpackResult r = unpackArchive(box.archive, box.dir, {.maxTotalBytes = tc.cap});
        EXPECT_EQ(r.complete, tc.complete);
        EXPECT_EQ(exitStatus(r), tc.complete ? 0 : 1);
        std::vector<std::string> expected = tc.written;
        if (tc.complete) expected.push_back("c.txt");
        EXPECT_EQ(r.written, expected);
        EXPECT_EQ(box.files().size(), expected.size()) << "no half-written file stays";
        EXPECT_LE(r.bytesWritten, tc.cap);
    }
}

// The archives the stand-in sites serve, as the download window gets them.
TEST(Unpack, TheServedArchivesUnpack) {
    const std::string chapter1 = u8"第一章 初见\r\n　　那一年，雪下得很大。\r\n"_gbk;
    const std::string chapter2 = u8"第二章 别离\r\n　　春天来的时候，他走了。\r\n"_gbk;
    const std::string book = sites::siteFile(2, u8"山河故人.txt"_gbk).value_or("");
    ASSERT_FALSE(book.empty());
    const struct {
        int source;
        std::string name;  // GBK
        Files expected;    // names UTF-8, contents as served (GBK)
    } cases[] = {
        {0, "archive-gbk.rar", {{"第一章.txt", chapter1}, {"第二章.txt", chapter2}}},
        {0, "archive-unicode.rar", {{"第一章.txt", chapter1}, {"第二章.txt", chapter2}}},
        {0, "archive-folder.rar", {{"第一卷.txt", chapter1}, {"说明.txt", chapter2}}},
        {0, "archive-dotdot.rar", {{"escape.txt", "escaped\r\n"}, {"正文.txt", chapter1}}},
        {2, u8"山河故人.rar"_gbk, {{"山河故人.txt", book}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(text::utf8FromGbk(tc.name));
        Sandbox box;
        box.putArchive(sites::siteFile(tc.source, tc.name).value_or(""));
        const ChildRun run = unpackInChild(box);
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(box.files(), tc.expected);
        EXPECT_EQ(box.strayPaths(), std::set<std::string>{});
    }
}

// Other formats through libarchive's writer: a tar.gz with every kind of
// entry a hostile archive may hold, and a zip with UTF-8 names.
using testing::addEntry;
using testing::writeWithLibarchive;

TEST(Unpack, OtherFormatsKeepTheSameRules) {
    Sandbox box;
    const std::string outside = (box.root / "abs.txt").string();
    const struct {
        const char* what;
        std::string bytes;
        int exit;  // 1: links and devices are not written
        Files expected;
    } cases[] = {
        {"tar.gz: links, devices, folders, climbing and absolute names",
         writeWithLibarchive(false,
                             [&](archive* a) {
                                 addEntry(a, "dir", AE_IFDIR);
                                 addEntry(a, "escape", AE_IFLNK, {}, "../../..");
                                 addEntry(a, "escape/through.txt", AE_IFREG, "t");
                                 addEntry(a, "hard", AE_IFREG, {}, "/etc/passwd", true);
                                 addEntry(a, "fifo", AE_IFIFO);
                                 addEntry(a, "dev", AE_IFCHR);
                                 addEntry(a, "../../../up.txt", AE_IFREG, "u");
                                 addEntry(a, outside, AE_IFREG, "a");
                                 addEntry(a, "dir/书.txt", AE_IFREG, "b");
                             }),
         1,
         {{"through.txt", "t"}, {"up.txt", "u"}, {"abs.txt", "a"}, {"书.txt", "b"}}},
        {"zip with UTF-8 names",
         writeWithLibarchive(true,
                             [](archive* a) {
                                 addEntry(a, "正文/第一章.txt", AE_IFREG, "1");
                                 addEntry(a, "誠.txt", AE_IFREG, "2");
                             }),
         0,
         {{"第一章.txt", "1"}, {"誠.txt", "2"}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        Sandbox one;
        one.putArchive(tc.bytes);
        const ChildRun run = unpackInChild(one);
        EXPECT_EQ(run.exit, tc.exit) << run.err;
        EXPECT_EQ(one.files(), tc.expected);
        EXPECT_EQ(one.strayPaths(), std::set<std::string>{});
    }
    EXPECT_FALSE(fs::exists(outside));
}

// libarchive takes a RAR 4 file header whose name repeats the one before it
// for the next part of a file split over volumes, and gives no entry for it:
// the second of two entries named a.txt, or a file named like the link
// before it, was lost while the archive passed as whole (and the download
// window deleted it). Every such entry is written, or the unpacking fails
// with a reason; other formats keep both entries too.
TEST(Unpack, AnEntryRepeatingTheNameBeforeItIsWritten) {
    const RarEntry link{"a.txt", "target.txt", false, false, false, 0120777};
    const auto second = [](std::uint8_t method, std::uint16_t flags) {
        RarEntry e{"a.txt", "two"};
        e.method = method;
        e.extraFlags = flags;
        return e;
    };
    const std::string pair = writeRar({{"a.txt", "one"}, {"a.txt", "two"}});
    const std::size_t twoAt = pair.rfind("two");
    std::string damaged = pair;
    damaged[twoAt + 1] = 'W';
    const struct {
        const char* what;
        std::string archive;
        int exit;
        Files expected;
    } cases[] = {
        {"two stored entries of one name", pair, 0, {{"a.txt", "one"}, {"a(1).txt", "two"}}},
        {"three of one name, another, then the first name again",
         writeRar({{"a.txt", "1"}, {"a.txt", "2"}, {"a.txt", "3"}, {"b.txt", "b"}, {"a.txt", "4"}}),
         0,
         {{"a.txt", "1"}, {"a(1).txt", "2"}, {"a(2).txt", "3"}, {"b.txt", "b"}, {"a(3).txt", "4"}}},
        {"GBK names in a folder, with a 0x5C byte; \\ and / spelling one name",
         writeRar({{u8"卷\\昞.txt"_gbk, "1"}, {u8"卷\\昞.txt"_gbk, "2"}, {u8"卷/昞.txt"_gbk, "3"}}),
         0,
         {{"昞.txt", "1"}, {"昞(1).txt", "2"}, {"昞(2).txt", "3"}}},
        {"UTF-8 names",
         writeRar({{u8"第一章.txt"_gbk, "1", false, true}, {u8"第一章.txt"_gbk, "2", false, true}}),
         0,
         {{"第一章.txt", "1"}, {"第一章(1).txt", "2"}}},
        {"packed Unicode names",
         writeRar({{u8"正文\\镜.txt"_gbk, "1", false, false, true}, {u8"正文\\镜.txt"_gbk, "2", false, false, true}}),
         0,
         {{"镜.txt", "1"}, {"镜(1).txt", "2"}}},
        {"empty files", writeRar({{"e.txt", ""}, {"e.txt", ""}}), 0, {{"e.txt", ""}, {"e(1).txt", ""}}},
        {"a file named like the comment block before it",
         withExtraBlock(writeRar({{"CMT", "x"}}), Extra::Service),
         0,
         {{"CMT", "x"}}},
        {"a file named like the folder before it, and a folder like the file",
         writeRar({{u8"正文"_gbk, "", true}, {u8"正文"_gbk, "text"}, {u8"正文"_gbk, "", true}}),
         0,
         {{"正文", "text"}}},
        {"a file named like the link before it (the link is not written)",
         writeRar({link, {"a.txt", "two"}}),
         1,
         {{"a.txt", "two"}}},
        {"a link named like the file before it", writeRar({{"a.txt", "one"}, link}), 1, {{"a.txt", "one"}}},
        {"the second compressed", writeRar({{"a.txt", "one"}, second(0x33, 0)}), 1, {{"a.txt", "one"}}},
        {"the second encrypted", writeRar({{"a.txt", "one"}, second(0x30, 0x04)}), 1, {{"a.txt", "one"}}},
        {"the second from another volume", writeRar({{"a.txt", "one"}, second(0x30, 0x01)}), 1, {{"a.txt", "one"}}},
        {"the second's data damaged", damaged, 1, {{"a.txt", "one"}}},
        {"the archive cut inside the second's data", pair.substr(0, twoAt + 2), 1, {{"a.txt", "one"}}},
        {"RAR 5", writeRar5({{"a.txt", "one"}, {"a.txt", "two"}}), 0, {{"a.txt", "one"}, {"a(1).txt", "two"}}},
        {"zip",
         writeWithLibarchive(true,
                             [](archive* a) {
                                 addEntry(a, "a.txt", AE_IFREG, "one");
                                 addEntry(a, "a.txt", AE_IFREG, "two");
                             }),
         0,
         {{"a.txt", "one"}, {"a(1).txt", "two"}}},
        {"tar.gz",
         writeWithLibarchive(false,
                             [](archive* a) {
                                 addEntry(a, "a.txt", AE_IFREG, "one");
                                 addEntry(a, "a.txt", AE_IFREG, "two");
                             }),
         0,
         {{"a.txt", "one"}, {"a(1).txt", "two"}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        Sandbox box;
        box.putArchive(tc.archive);
        const ChildRun run = unpackInChild(box);
        EXPECT_EQ(run.exit, tc.exit) << run.err;
        EXPECT_EQ(run.err.empty(), tc.exit == 0) << run.err;
        EXPECT_EQ(box.files(), tc.expected);
        EXPECT_EQ(box.strayPaths(), std::set<std::string>{});
    }
}

// 12,000 entries of one name: each numbered name is found without trying all
// the ones before it (that took minutes, and failed past 10,000). The speed
// is shown by bench/unpack_bench.cpp; here, that every entry comes out under
// its own number, in order.
TEST(Unpack, ThousandsOfEntriesOfOneNameAllComeOut) {
    constexpr int kEntries = 12000;
    Sandbox box;
    box.putArchive(writeWithLibarchive(true, [](archive* a) {
        for (int i = 0; i < kEntries; ++i) addEntry(a, "d.txt", AE_IFREG, std::to_string(i));
    }));
    const UnpackResult r = unpackArchive(box.archive, box.dir);
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.written.size(), static_cast<std::size_t>(kEntries));
    const Files files = box.files();
    EXPECT_EQ(files.size(), static_cast<std::size_t>(kEntries));
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = i == 0 ? "d.txt" : "d(" + std::to_string(i) + ").txt";
        ASSERT_EQ(r.written[static_cast<std::size_t>(i)], name);
        const auto it = files.find(name);
        ASSERT_NE(it, files.end()) << name;
        ASSERT_EQ(it->second, std::to_string(i)) << name;
    }
}

// The caller deletes the archive on exit status 0, so 0 means every entry
// came out: an archive with nothing to write, or with links or devices that
// are not written, fails with one line saying why. A folder is no content:
// the files in it are what counts.
TEST(Unpack, AnArchiveIsCompleteOnlyWhenEveryEntryWasWritten) {
    const RarEntry link{"l", "target.txt", false, false, false, 0120777};
    const struct {
        const char* what;
        std::string archive;
        int exit;
        Files expected;
    } cases[] = {
        {"an empty RAR 4", writeRar({}), 1, {}},
        {"an empty RAR 5", writeRar5({}), 1, {}},
        {"an empty tar.gz", writeWithLibarchive(false, [](archive*) {}), 1, {}},
        {"RAR 4: folders only", writeRar({{u8"正文"_gbk, "", true}, {u8"正文\\卷"_gbk, "", true}}), 1, {}},
        {"RAR 4: links only", writeRar({link, {"m", "a.txt", false, false, false, 0120777}}), 1, {}},
        {"RAR 4: a file and a device",
         writeRar({{"a.txt", "a"}, {"dev", "", false, false, false, 0020644}}),
         1,
         {{"a.txt", "a"}}},
        {"RAR 5: a file and links",
         writeRar5({{"l", "", false, Rar5Link::UnixSymlink, "a.txt", 0120777},
                    {"a.txt", "a"},
                    {"j", "", false, Rar5Link::WindowsJunction, "..\\x"}}),
         1,
         {{"a.txt", "a"}}},
        {"tar.gz: a file, a hard link and a fifo",
         writeWithLibarchive(false,
                             [](archive* a) {
                                 addEntry(a, "a.txt", AE_IFREG, "a");
                                 addEntry(a, "h", AE_IFREG, {}, "a.txt", true);
                                 addEntry(a, "f", AE_IFIFO);
                             }),
         1,
         {{"a.txt", "a"}}},
        {"RAR 4: a folder and a file in it",
         writeRar({{u8"正文"_gbk, "", true}, {u8"正文\\第一卷.txt"_gbk, "1"}}),
         0,
         {{"第一卷.txt", "1"}}},
        {"zip: a folder and a file in it",
         writeWithLibarchive(true,
                             [](archive* a) {
                                 addEntry(a, "d", AE_IFDIR);
                                 addEntry(a, "d/a.txt", AE_IFREG, "a");
                             }),
         0,
         {{"a.txt", "a"}}},
        {"RAR 4: one empty file", writeRar({{"e.txt", ""}}), 0, {{"e.txt", ""}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        Sandbox box;
        box.putArchive(tc.archive);
        const ChildRun run = unpackInChild(box);
        EXPECT_EQ(run.exit, tc.exit) << run.err;
        if (tc.exit == 0)
            EXPECT_EQ(run.err, "");
        else
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(box.files(), tc.expected);
    }
}

}  // namespace
}  // namespace kestrune::unpack
