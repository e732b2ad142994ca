// The Windows file services of the engine, on the system's own files: what
// only Windows has (file attributes, named pipes, NUL) and what a failed
// target leaves behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "tests/scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string ReadAll(HostFile* file) {
    std::string content;
    char buffer[1000];
    for (long long got; (got = ReadFromFile(file, buffer, sizeof buffer)) > 0;) content.append(buffer, std::size_t(got));
    return content;
}

class WindowsFiles : public ::testing::Test {
protected:
    Scratch scratch;
};

// Creating a file anew would be refused for a hidden one; opening and
// cutting it is not.
TEST_F(WindowsFiles, HiddenTargetIsCutAndKeepsItsAttribute) {
    const std::string path = scratch.Write("hidden", std::string("old content"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    HostFile* file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteToFile(file, "new", 3));
    ASSERT_TRUE(CloseTarget(file, path.c_str()));
    EXPECT_EQ(scratch.Read("hidden"), (Bytes{'n', 'e', 'w'}));
    EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// The source is opened for reading only, so a read-only one is coded too.
TEST_F(WindowsFiles, ReadOnlyFileIsRead) {
    const std::string path = scratch.Write("readonly", std::string("keep"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    HostFile* file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "keep");
    EXPECT_TRUE(CloseFile(file));
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsFiles, SameFileByAnyName) {
    const std::string path = scratch.Write("source", std::string("x"));
    const std::string other = scratch.Write("other", std::string("x"));
    ASSERT_TRUE(CreateHardLinkA(scratch.Path("link").c_str(), path.c_str(), nullptr));
    HostFile* file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(IsSameFile(file, path.c_str()));
    EXPECT_TRUE(IsSameFile(file, scratch.Path("SOURCE").c_str()));  // names ignore case
    EXPECT_TRUE(IsSameFile(file, scratch.Path("link").c_str()));
    EXPECT_TRUE(IsSameFile(file, (scratch.Dir() + "\\.\\source").c_str()));
    EXPECT_FALSE(IsSameFile(file, other.c_str()));
    EXPECT_FALSE(IsSameFile(file, scratch.Path("missing").c_str()));
    EXPECT_FALSE(IsSameFile(file, scratch.Dir().c_str()));
    EXPECT_FALSE(IsSameFile(file, "NUL"));
    CloseFile(file);

    // A device is never the same file: opening it again cuts nothing.
    HostFile* device = OpenFileForReading("NUL");
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(IsSameFile(device, "NUL"));
    CloseFile(device);
}

// A regular target is marked for deletion from its opening until it is
// closed as whole: the system removes it however else its handle goes (the
// end of the process, TerminateProcess), a new target or an existing one.
TEST_F(WindowsFiles, TargetGoesUnlessClosedAsWhole) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing" : "new");
        const std::string path = scratch.Path("target");
        if (existing) scratch.Write("target", std::string("old content"));
        HostFile* file = OpenFileForWriting(path.c_str());
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(WriteToFile(file, "partial", 7));
        CloseFile(file);
        EXPECT_FALSE(scratch.Exists("target"));
        file = OpenFileForWriting(path.c_str());
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(WriteToFile(file, "whole", 5));
        ASSERT_TRUE(CloseTarget(file, path.c_str()));
        EXPECT_EQ(scratch.Read("target"), (Bytes{'w', 'h', 'o', 'l', 'e'}));
        DeleteFileA(path.c_str());
    }
}

// Another program holds the target open without sharing its deletion: the
// target can't be marked, and is written all the same, with no mark to take off.
TEST_F(WindowsFiles, TargetThatCantBeMarkedIsWrittenUnmarked) {
    const std::string path = scratch.Write("target", std::string("old content"));
    const HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    HostFile* file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteToFile(file, "whole", 5));
    EXPECT_TRUE(CloseTarget(file, path.c_str()));
    CloseHandle(other);
    EXPECT_EQ(scratch.Read("target"), (Bytes{'w', 'h', 'o', 'l', 'e'}));
}

TEST_F(WindowsFiles, DiscardRemovesAFailedRegularTarget) {
    const std::string path = scratch.Path("target");
    HostFile* file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteToFile(file, "partial", 7));
    DiscardFile(file, path.c_str());
    EXPECT_FALSE(scratch.Exists("target"));
}

// The system's own way to make a close fail: a handle protected from
// closing stays open and CloseHandle reports an error, as it would for
// writes that were lost. The file services keep their handle to
// themselves, so it is found among the process's handles by what it leads to.
HANDLE HandleLeadingTo(const std::string& path, HANDLE besides) {
    const HANDLE probe = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION wanted, info;
    HANDLE found = nullptr;
    if (probe != INVALID_HANDLE_VALUE && GetFileInformationByHandle(probe, &wanted)) {
        for (std::uintptr_t value = 4; value < 0x10000 && !found; value += 4) {
            const HANDLE handle = reinterpret_cast<HANDLE>(value);
            if (handle != probe && handle != besides && GetFileType(handle) == FILE_TYPE_DISK &&
                GetFileInformationByHandle(handle, &info) && info.nFileIndexLow == wanted.nFileIndexLow &&
                info.nFileIndexHigh == wanted.nFileIndexHigh &&
                info.dwVolumeSerialNumber == wanted.dwVolumeSerialNumber)
                found = handle;
        }
    }
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    return found;
}

// A failed close leaves no coded bytes under any name of the file: it is
// emptied, not only unnamed. Reached through a hard link, the other name
// would otherwise keep them all.
TEST_F(WindowsFiles, FailedCloseEmptiesTheTargetUnderEveryName) {
    scratch.Write("real", std::string("old"));
    ASSERT_TRUE(CreateHardLinkA(scratch.Path("link").c_str(), scratch.Path("real").c_str(), nullptr));
    const std::string path = scratch.Path("link");
    HostFile* file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteToFile(file, "coded bytes", 11));
    const HANDLE handle = HandleLeadingTo(path, nullptr);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(SetHandleInformation(handle, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE));
    EXPECT_FALSE(CloseTarget(file, path.c_str()));
    SetHandleInformation(handle, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(scratch.Exists("link"));
    EXPECT_TRUE(scratch.Read("real").empty());
}

// After the failed close the name leads to another file: that one is left
// as it is, neither emptied nor removed.
TEST_F(WindowsFiles, FailedCloseLeavesAnotherFileUnderTheName) {
    const std::string path = scratch.Path("target");
    HostFile* file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteToFile(file, "coded bytes", 11));
    const HANDLE handle = HandleLeadingTo(path, nullptr);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(MoveFileA(path.c_str(), scratch.Path("moved").c_str()));
    scratch.Write("target", std::string("someone else's"));
    ASSERT_TRUE(SetHandleInformation(handle, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE));
    EXPECT_FALSE(CloseTarget(file, path.c_str()));
    SetHandleInformation(handle, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(scratch.Read("target").size(), 14u);
    EXPECT_EQ(scratch.Read("moved").size(), 11u);
}

TEST_F(WindowsFiles, CloseTargetKeepsAWholeTarget) {
    const std::string path = scratch.Path("target");
    HostFile* file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteToFile(file, "coded", 5));
    EXPECT_TRUE(CloseTarget(file, path.c_str()));
    EXPECT_EQ(scratch.Read("target").size(), 5u);
}

// The name now leads to another file: that one is not removed, but the
// failed target is still emptied.
TEST_F(WindowsFiles, DiscardLeavesAnotherFileUnderTheName) {
    const std::string path = scratch.Path("target");
    HostFile* file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteToFile(file, "partial", 7));
    ASSERT_TRUE(MoveFileA(path.c_str(), scratch.Path("moved").c_str()));
    scratch.Write("target", std::string("someone else's"));
    DiscardFile(file, path.c_str());
    EXPECT_EQ(scratch.Read("target").size(), 14u);
    EXPECT_TRUE(scratch.Read("moved").empty());
}

TEST(WindowsDevices, NulIsWrittenAndRead) {
    HostFile* sink = OpenFileForWriting("NUL");
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(WriteToFile(sink, "anything", 8));
    DiscardFile(sink, "NUL");  // closes it, removes nothing
    HostFile* source = OpenFileForReading("NUL");
    ASSERT_NE(source, nullptr);
    char byte;
    EXPECT_EQ(ReadFromFile(source, &byte, 1), 0);
    EXPECT_TRUE(CloseFile(source));
}

// A pipe's writer that hangs up ends the data; it is not a read error.
TEST(WindowsDevices, NamedPipeEndsWhenTheWriterCloses) {
    const std::string name = "\\\\.\\pipe\\orv-test-" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::thread writer([server] {
        ConnectNamedPipe(server, nullptr);
        DWORD put = 0;
        WriteFile(server, "through a pipe", 14, &put, nullptr);
        FlushFileBuffers(server);
        CloseHandle(server);
    });
    HostFile* file = OpenFileForReading(name.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "through a pipe");
    char byte;
    EXPECT_EQ(ReadFromFile(file, &byte, 1), 0);
    CloseFile(file);
    writer.join();
}

}  // namespace
