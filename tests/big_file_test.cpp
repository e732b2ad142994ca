// A source past every 32-bit size: 5 GiB, sparse so that it costs no disk
// until coded, with random bytes at the start, across the middle and at the
// end. The target must have the same length and, at every sampled place,
// the bytes the model gives for that offset (the key's place in its cycle
// runs on across the whole file). The time taken is printed, not judged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/expected.h"
#include "tests/process.h"
#include "tests/scratch.h"

namespace {


constexpr long long kGiB = 1024LL * 1024 * 1024;
constexpr long long kSize = 5 * kGiB;


Bytes ReadAt(const std::string& path, long long offset, std::size_t size) {
    Bytes bytes(size);
    const int fd = open(path.c_str(), O_RDONLY);
    const ssize_t got = fd < 0 ? -1 : pread(fd, bytes.data(), size, offset);
    if (fd >= 0) close(fd);
    bytes.resize(got < 0 ? 0 : std::size_t(got));
    return bytes;
}

bool WriteAt(const std::string& path, long long offset, const Bytes& bytes) {
    const int fd = open(path.c_str(), O_WRONLY);
    const bool ok = fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), offset) == ssize_t(bytes.size());
    if (fd >= 0) close(fd);
    return ok;
}

TEST(BigFile, FiveGiBSourceIsCodedWhole) {
    Scratch scratch;
    struct statvfs disk;
    ASSERT_EQ(statvfs(scratch.Dir().c_str(), &disk), 0);
    if ((long long)disk.f_bavail * (long long)disk.f_frsize < kSize + kGiB)
        GTEST_SKIP() << "the coded 5 GiB need 6 GiB free in " << scratch.Dir();

    const std::string source = scratch.Path("source");
    const std::string key = "big5G";  // five bytes: 5 GiB is no whole number of key cycles
    ASSERT_EQ(truncate(scratch.Write("source", Bytes{}).c_str(), kSize), 0);
    struct Island {
        long long offset;
        Bytes bytes;
    } islands[] = {
        {0, RandomBytes(300'000, 1)},
        {kSize / 2 - 123'457, RandomBytes(1'000'000, 2)},  // across the middle, off every block edge
        {4 * kGiB - 1000, RandomBytes(2000, 3)},          // across 4 GiB, where 32-bit sizes wrap
        {kSize - 65'536, RandomBytes(65'536, 4)},          // up to the last byte
    };
    for (const Island& island : islands) ASSERT_TRUE(WriteAt(source, island.offset, island.bytes));

    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunProgram(ORV_PROGRAM, {"e", "source", "target", "#" + key}, scratch.Dir());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(outcome.output, "");
    std::printf("5 GiB coded in %.1f s (%.0f MiB/s)\n", took.count(), double(kSize) / (1 << 20) / took.count());

    struct stat info;
    ASSERT_EQ(stat(scratch.Path("target").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, kSize);
    const std::string target = scratch.Path("target");
    for (const Island& island : islands) {
        SCOPED_TRACE(island.offset);
        EXPECT_EQ(ReadAt(target, island.offset, island.bytes.size()),
                  Coded(island.bytes, model::TextKey(key), island.offset));
        EXPECT_EQ(ReadAt(source, island.offset, island.bytes.size()), island.bytes);
    }
    // Between the islands the source is a hole: zeros, coded like any bytes.
    for (long long offset : {kGiB, 3 * kGiB + 7, kSize - 65'536 - 100}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(ReadAt(target, offset, 100), Coded(Bytes(100, 0), model::TextKey(key), offset));
    }
}

}  // namespace
