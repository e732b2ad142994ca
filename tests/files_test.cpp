// The platform's file services on the system's own files, on every build:
// what cannot be opened, and what the engine relies on when a file changes
// under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "tests/scratch.h"
#ifndef _WIN32
#include "platform/posix/descriptors.h"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads to the end; the total, or -1 at the first failed read.
long long ReadToEnd(HostFile* file) {
    std::uint8_t buffer[4096];
    long long total = 0;
    for (;;) {
        const long long got = ReadFromFile(file, buffer, sizeof buffer);
        if (got <= 0) return got < 0 ? -1 : total;
        total += got;
    }
}

// A folder is no file of bytes, and a name that leads to nothing can't be
// opened for reading, nor one in a folder that isn't there for writing.
TEST(Files, WhatCannotBeOpened) {
    Scratch scratch;
    for (const std::string& path : {scratch.Dir(), scratch.Path("missing"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OpenFileForReading(path.c_str()), nullptr);
    }
    for (const std::string& path : {scratch.Dir(), scratch.Path("missing/target"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OpenFileForWriting(path.c_str()), nullptr);
    }
}

// A target that has bytes is cut to nothing when it is opened, and takes
// what is written then.
TEST(Files, OpeningForWritingCutsAFileThatHasBytes) {
    Scratch scratch;
    const std::string path = scratch.Write("target", Bytes(100'000, 7));
    HostFile* file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    const Bytes bytes = {1, 2, 3};
    EXPECT_TRUE(WriteToFile(file, bytes.data(), bytes.size()));
    EXPECT_TRUE(CloseTarget(file, path.c_str()));
    EXPECT_EQ(scratch.Read("target"), bytes);
}

// A new target is kept only once it is closed as whole: closed in any other
// way (as the end of the process closes it), it leaves nothing under its
// name, whatever was written.
TEST(Files, NewTargetIsKeptOnlyWhenClosedAsWhole) {
    Scratch scratch;
    const std::string path = scratch.Path("target");
    const Bytes bytes(100'000, 9);
    HostFile* file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WriteToFile(file, bytes.data(), bytes.size()));
    CloseFile(file);
    EXPECT_FALSE(scratch.Exists("target"));
    file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WriteToFile(file, bytes.data(), bytes.size()));
    EXPECT_TRUE(CloseTarget(file, path.c_str()));
    EXPECT_EQ(scratch.Read("target"), bytes);
}

// A file cut while it is read has lost the bytes between: its end is a read
// error, not the end of the file.
TEST(Files, FileCutWhileReadEndsInAReadError) {
    Scratch scratch;
    for (std::uintmax_t cutTo : {std::uintmax_t(0), std::uintmax_t(5000), std::uintmax_t(50'000)}) {
        SCOPED_TRACE(cutTo);
        const std::string path = scratch.Write("file", Bytes(100'000, 7));
        HostFile* file = OpenFileForReading(path.c_str());
        ASSERT_NE(file, nullptr);
        std::uint8_t buffer[10'000];
        ASSERT_EQ(ReadFromFile(file, buffer, sizeof buffer), 10'000);
        std::filesystem::resize_file(path, cutTo);
        EXPECT_EQ(ReadToEnd(file), -1);
        EXPECT_TRUE(CloseFile(file));
    }
}

// Growing is harmless: it is read on to the new end.
TEST(Files, FileThatGrowsWhileReadIsReadToItsNewEnd) {
    Scratch scratch;
    const std::string path = scratch.Write("file", Bytes(100'000, 7));
    HostFile* file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    std::uint8_t buffer[10'000];
    ASSERT_EQ(ReadFromFile(file, buffer, sizeof buffer), 10'000);
    std::filesystem::resize_file(path, 150'000);
    EXPECT_EQ(ReadToEnd(file), 140'000);
    EXPECT_TRUE(CloseFile(file));
}

#ifndef _WIN32
// The folder a new target is made in, and that the terminal's chooser
// looks for: a bare name's is the working folder, a name in the root's is
// the root, and a name deeper down has the folders before its last part.
TEST(Files, TheFolderOfAPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"target", "."}, {"/target", "/"}, {"a/target", "a"}, {"/a/b/target", "/a/b"}, {"./target", "."},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}
#endif

}  // namespace
