// The file layer below the language: transfers that the system cuts short, reads of files that
// never end, the temporary files a whole write goes through, links
// followed to their end, listings with links, and a whole write through a symbolic link.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "datatypes/string.h"
#include "runtime_fixture.h"
#include "system/files.h"

namespace zub {
namespace {

namespace fs = platform::fs;

// A folder of its own for one test, removed with everything in it.
class Folder {
  public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zub-fs-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A pipe holds 64 KB: a megabyte through it takes many short reads and writes on both ends.
TEST(Fs, TransfersCutShortByAPipeAreCompleted) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string sent(1 << 20, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
    std::thread writer([&] {
        EXPECT_EQ(fs::write(ends[1], sent.data(), sent.size()), 0);
        fs::close(ends[1]);
    });
    std::string got(sent.size() + 10, '\0');
    EXPECT_EQ(fs::read(ends[0], got.data(), got.size()), static_cast<int64_t>(sent.size()));  // stops at the end
    writer.join();
    got.resize(sent.size());
    EXPECT_EQ(got, sent);
    fs::close(ends[0]);
}

TEST(Fs, ReadRestReadsWhatAZeroSizedFileHolds) {
    const int fd = fs::open_read("/proc/self/status");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs::size(fd), 0);
    std::string text;
    EXPECT_EQ(fs::read_rest(fd, text), 0);
    EXPECT_EQ(text.rfind("Name:", 0), 0u);
    fs::close(fd);
}

// /dev/zero never ends: a read of the rest stops where it is told, and a skip is made by reading.
TEST(Fs, ReadsOfADeviceWithoutEndStopWhereTold) {
    const int fd = fs::open_read("/dev/zero");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs::size(fd), 0);
    EXPECT_EQ(fs::skip(fd, 200000), 200000);
    std::string bytes = "x";
    EXPECT_EQ(fs::read_rest(fd, bytes, 100001), 0);
    EXPECT_EQ(bytes, "x" + std::string(100001, '\0'));
    fs::close(fd);
    const int empty = fs::open_read("/dev/null");
    EXPECT_EQ(fs::skip(empty, 10), 0);  // stops at the end
    fs::close(empty);
}

TEST(Fs, LinksAreFollowedToWhereAWriteMustGo) {
    const Folder folder;
    ASSERT_EQ(fs::make_dir(folder / "d"), 0);
    std::ofstream(folder / "d/real") << "x";
    const auto link = [&](const std::string& to, const std::string& name) {
        ASSERT_EQ(::symlink(to.c_str(), (folder / name).c_str()), 0);
    };
    link("d/real", "rel");             // relative to the link's folder
    link(folder / "rel", "abs");       // a chain, the first step absolute
    link("../missing", "d/dangling");  // its target is where a write goes
    link("loop2", "loop1");
    link("loop1", "loop2");
    const std::map<std::string, std::pair<int, std::string>> cases = {
        {"d/real", {0, folder / "d/real"}},   {"rel", {0, folder / "d/real"}},
        {"abs", {0, folder / "d/real"}},      {"d/dangling", {0, folder / "d/../missing"}},
        {"nothing", {0, folder / "nothing"}}, {"loop1", {-ELOOP, ""}},
        {"d/real/below", {-ENOTDIR, ""}},
    };
    for (const auto& [name, expected] : cases) {
        std::string out;
        EXPECT_EQ(fs::resolve_links(folder / name, out), expected.first) << name;
        if (expected.first == 0) {
            EXPECT_EQ(out, expected.second) << name;
        }
    }
}

// Both kinds of temporary, nameless and named: placed over a target there or not, whatever the
// length of its name, they leave nothing beside it, and files of others named as temporaries
// once were, or as they are now, stay as they were.
TEST(Fs, TemporariesTakeTheTargetsPlaceAndTouchNoOtherFile) {
    using Create = int (*)(const std::string&, uint32_t, fs::Temp&);
    for (const Create create : {Create{fs::create_temp_beside}, Create{fs::create_named_temp_beside}}) {
        for (const std::string& name : {std::string("t.txt"), std::string(255, 'n')}) {
            for (const bool there : {false, true}) {
                const Folder folder;
                const std::string target = folder / name;
                const std::vector<std::string> others = {"." + name.substr(0, 240) + ".zub-0",
                                                         ".zub-" + std::to_string(::getpid())};
                for (const std::string& other : others) std::ofstream(folder / other) << "mine";
                if (there) std::ofstream(target) << "old";
                fs::Temp temp;
                const int fd = create(target, 0640, temp);
                ASSERT_GE(fd, 0) << name.size();
                ASSERT_EQ(fs::write(fd, "new", 3), 0);
                ASSERT_EQ(fs::place_temp(temp, fd, target), 0);
                fs::close(fd);
                std::string content;
                std::getline(std::ifstream(target), content);
                EXPECT_EQ(content, "new");
                fs::Info info{};
                ASSERT_EQ(fs::stat(target, info), 0);
                EXPECT_EQ(info.mode, 0640u);
                std::vector<fs::Entry> entries;
                ASSERT_EQ(fs::list_dir(folder.path(), entries), 0);
                EXPECT_EQ(entries.size(), others.size() + 1);
                for (const std::string& other : others) {
                    std::getline(std::ifstream(folder / other), content);
                    EXPECT_EQ(content, "mine") << other;
                }
            }
        }
        fs::Temp temp;
        EXPECT_EQ(create("/nonexistent-zub-folder/t.txt", 0640, temp), -ENOENT);
    }
}

// A temporary not placed is removed when it has a name; a file that took that name since is not
// the temporary and stays.
TEST(Fs, OnlyTheTemporaryItselfIsDiscarded) {
    const Folder folder;
    const std::string target = folder / "t.txt";
    fs::Temp temp;
    int fd = fs::create_named_temp_beside(target, 0600, temp);
    ASSERT_GE(fd, 0);
    fs::close(fd);
    const std::string name = temp.path;
    EXPECT_TRUE(std::filesystem::exists(name));
    fs::discard_temp(temp);
    EXPECT_FALSE(std::filesystem::exists(name));
    fd = fs::create_named_temp_beside(target, 0600, temp);
    ASSERT_GE(fd, 0);
    fs::close(fd);
    std::ofstream(folder / "other") << "other";
    ASSERT_EQ(fs::rename(folder / "other", temp.path), 0);
    const std::string taken = temp.path;
    fs::discard_temp(temp);
    EXPECT_TRUE(std::filesystem::exists(taken));
}

TEST(Fs, TheReasonIsTheSystemsText) {
    EXPECT_EQ(fs::reason(-ENOSPC), "No space left on device");
    EXPECT_EQ(fs::reason(-EFBIG), "File too large");
}

TEST(Fs, ListingsLeaveOutDotsAndCountLinksToFoldersAsFolders) {
    const Folder folder;
    ASSERT_EQ(fs::make_dir(folder / "d"), 0);
    std::ofstream(folder / "f") << "x";
    ASSERT_EQ(::symlink((folder / "d").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()), 0);
    std::vector<fs::Entry> entries;
    ASSERT_EQ(fs::list_dir(folder.path(), entries), 0);
    std::map<std::string, bool> seen;
    for (const fs::Entry& e : entries) seen[e.name] = e.directory;
    EXPECT_EQ(seen, (std::map<std::string, bool>{{"d", true}, {"dangling", false}, {"f", false}, {"link", true}}));
    entries.clear();
    EXPECT_EQ(fs::list_dir(folder / "missing", entries), -ENOENT);
    EXPECT_EQ(fs::list_dir(folder / "f", entries), -ENOTDIR);
}

class FilesTest : public RuntimeTest {
  protected:
    static Cell file(const std::string& path) {
        const Cell f = string::make(static_cast<uint32_t>(path.size()), TypeId::file);
        stack::push(f);
        string::append_utf8(cell::series_node(f), path);
        return f;
    }
};

// Replacing a file must not replace a link to it by a plain file: the link keeps its target, the
// target gets the content and keeps its permission bits.
TEST_F(FilesTest, AWholeWriteThroughALinkReplacesItsTarget) {
    const Folder folder;
    std::ofstream(folder / "target") << "old";
    ASSERT_EQ(::chmod((folder / "target").c_str(), 0604), 0);
    ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "link").c_str()), 0);
    const Cell data = string::make(8);
    stack::push(data);
    string::append_utf8(cell::series_node(data), "new");
    (void)files::write(file(folder / "link"), data, WriteOptions{});
    EXPECT_TRUE(fs::is_link(folder / "link"));
    std::string content;
    std::getline(std::ifstream(folder / "target"), content);
    EXPECT_EQ(content, "new");
    fs::Info info{};
    ASSERT_EQ(fs::stat(folder / "target", info), 0);
    EXPECT_EQ(info.mode, 0604u);
    std::vector<fs::Entry> entries;
    ASSERT_EQ(fs::list_dir(folder.path(), entries), 0);
    EXPECT_EQ(entries.size(), 2u);  // no temporary file left
}

}  // namespace
}  // namespace zub
