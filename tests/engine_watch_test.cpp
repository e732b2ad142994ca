// A watched run: the engine's reports between blocks and the user's stop,
// on a source that arrives slowly through a named pipe, and on a regular
// file, whose length the reports carry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/engine.h"
#include "tests/scratch.h"
#include "tests/shown_errors.h"
#include "tests/shown_progress.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes pieces of data into the named pipe at path, pausing between them,
// until all is written or the reader has gone.
class SlowFeed {
public:
    SlowFeed(const std::string& path, Bytes data, std::size_t piece, std::chrono::milliseconds pause)
        : thread_([=] {
              const int fd = open(path.c_str(), O_WRONLY);
              if (fd < 0) return;
              for (std::size_t at = 0; at < data.size(); at += piece) {
                  const std::size_t size = std::min(piece, data.size() - at);
                  if (write(fd, data.data() + at, size) != ssize_t(size)) break;
                  std::this_thread::sleep_for(pause);
              }
              close(fd);
          }) {}
    ~SlowFeed() { thread_.join(); }

private:
    std::thread thread_;
};

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);  // the feed outlives a reader that stopped
        passKey = PassKey{};
        SumPassword();
        ShownErrors().clear();
        Progress() = ShownProgress{};
        source = Bytes(40 * 1000);
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = std::uint8_t(i * 7);
        ASSERT_EQ(mkfifo(scratch.Path("pipe").c_str(), 0600), 0);
        std::strcpy(runSettings.filename, scratch.Path("pipe").c_str());
        std::strcpy(runSettings.filename2, scratch.Path("target").c_str());
    }
    Scratch scratch;
    Bytes source;
};

Bytes Complement(Bytes data) {
    for (auto& b : data) b = std::uint8_t(255 - b);
    return data;
}

// 40 pieces 20 ms apart: 800 ms of coding or more (a loaded machine feeds
// slower), reported on between pieces, no oftener than every 50 ms of the
// time the run took, with the bytes so far and no length.
TEST_F(WatchTest, ReportsBetweenBlocksWhileTheSourceArrives) {
    const auto start = std::chrono::steady_clock::now();
    {
        SlowFeed feed(runSettings.filename, source, 1000, std::chrono::milliseconds(20));
        EXPECT_TRUE(CodeFile(true));
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(scratch.Read("target"), Complement(source));
    const auto& reports = Progress().reports;
    ASSERT_GE(reports.size(), 5u);
    EXPECT_LE(double(reports.size()), took.count() / kProgressIntervalMs + 1) << took.count() << " ms";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].total, -1);
        EXPECT_EQ(reports[i].done % 1000, 0);
        EXPECT_LE(reports[i].done, (long long)source.size());
        if (i > 0) {
            EXPECT_GT(reports[i].done, reports[i - 1].done);
            EXPECT_GE(reports[i].elapsedMs - reports[i - 1].elapsedMs, 50);
        }
    }
    EXPECT_EQ(Progress().ends, 1);
    EXPECT_TRUE(ShownErrors().empty());
}

// Asked to stop, the engine stops after that block, removes the target as
// after a failed write, says nothing and counts it a success: a new target,
// and one that was there, whose part-coded bytes must not stay behind.
TEST_F(WatchTest, AStopDiscardsTheTargetAndShowsNothing) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing target" : "a new target");
        if (existing) scratch.Write("target", Bytes(100'000, 0x55));
        Progress() = ShownProgress{};
        Progress().stopAt = 2;
        {
            SlowFeed feed(runSettings.filename, source, 1000, std::chrono::milliseconds(20));
            EXPECT_TRUE(CodeFile(true));
        }
        EXPECT_EQ(Progress().reports.size(), 3u);
        EXPECT_EQ(Progress().ends, 1);
        EXPECT_FALSE(scratch.Exists("target"));
        EXPECT_TRUE(ShownErrors().empty());
    }
}

// A stop asked for while the engine waited for the source, which then
// ended, is answered only as the window goes: it wins all the same. Every
// byte was coded, but the user said this target is not wanted.
TEST_F(WatchTest, AStopAnsweredAtTheEndStillDiscardsTheTarget) {
    Progress().stopAtEnd = true;
    {
        SlowFeed feed(runSettings.filename, source, 1000, std::chrono::milliseconds(20));
        EXPECT_TRUE(CodeFile(true));
    }
    // Shown, and so asked at the end. (How much the last report counted
    // depends on when the last pieces came: reports are at least 50 ms
    // apart, and on a busy machine the last pieces may come within them.)
    EXPECT_FALSE(Progress().reports.empty());
    EXPECT_EQ(Progress().ends, 1);
    EXPECT_FALSE(scratch.Exists("target"));
    EXPECT_TRUE(ShownErrors().empty());
}

// A run nobody watches never reports, however long it takes.
TEST_F(WatchTest, AnUnwatchedRunNeverReports) {
    {
        SlowFeed feed(runSettings.filename, source, 4000, std::chrono::milliseconds(40));
        EXPECT_TRUE(CodeFile(false));
    }
    EXPECT_EQ(scratch.Read("target"), Complement(source));
    EXPECT_TRUE(Progress().reports.empty());
    EXPECT_EQ(Progress().ends, 0);
}

// A regular file's reports carry its length; a quick run makes none and
// so ends nothing.
TEST_F(WatchTest, ARegularFileReportsItsLength) {
    std::strcpy(runSettings.filename, scratch.Write("file", source).c_str());
    EXPECT_TRUE(CodeFile(true));
    EXPECT_TRUE(Progress().reports.empty());
    EXPECT_EQ(Progress().ends, 0);
    // Long enough to be reported on: a sparse file of 2 GiB, which reads
    // at memory speed, into /dev/null.
    const std::string big = scratch.Path("big");
    ASSERT_EQ(truncate(scratch.Write("big", Bytes{}).c_str(), 2LL << 30), 0);
    std::strcpy(runSettings.filename, big.c_str());
    std::strcpy(runSettings.filename2, "/dev/null");
    Progress().stopAt = 0;
    EXPECT_TRUE(CodeFile(true));
    ASSERT_EQ(Progress().reports.size(), 1u);
    EXPECT_EQ(Progress().reports[0].total, 2LL << 30);
    EXPECT_GE(Progress().reports[0].elapsedMs, 50);
    EXPECT_LT(Progress().reports[0].done, 2LL << 30);
    EXPECT_EQ(Progress().ends, 1);
}

}  // namespace
