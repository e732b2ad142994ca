// The engine when its files fail: reads, writes and closes that fail at a
// chosen byte, sources cut while they are read, reads that hand the bytes
// over in small pieces. Scripted through the file services' stand-in, so
// that every build runs them. For each: what is shown, what is left under
// which name, the source untouched, and no file left open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "tests/engine_run.h"
#include "tests/expected.h"
#include "tests/fake_files.h"
#include "tests/shown_errors.h"

namespace {

using Names = std::vector<std::string>;
using fake_files::Script;

constexpr long long kBlock = kCodingBlockSize;
const std::string kSourceNotRead = Message("source-not-read");
const std::string kTargetNotWritten = Message("target-not-written");
const std::string kPasswordNotOpen = Message("password-file-not-open");

class EngineFaultTest : public EngineTest {
protected:
    // The run of "e source target @keyfile": the key, then the coding.
    bool Run() {
        SetFiles("source", "target", true);
        if (!LoadPasswordFile("keyfile")) return false;
        return Code("source", "target", true);
    }
    const Bytes source = RandomBytes(3'000'000, 11);  // many whole blocks and a part
    const Bytes keyFile = RandomBytes(300, 12);
};

Script ReadFailsAt(long long at) {
    Script script;
    script.readFailsAt = at;
    return script;
}

Script WriteFailsAt(long long at) {
    Script script;
    script.writeFailsAt = at;
    return script;
}

Script CloseFails() {
    Script script;
    script.closeFails = true;
    return script;
}

Script CutAt(long long at, long long to) {
    Script script;
    script.cutAt = at;
    script.cutTo = to;
    return script;
}

Script InPiecesOf(std::size_t piece) {
    Script script;
    script.piece = piece;
    return script;
}

// A failure once the target is open leaves no target, even one that was
// there before: opening it has cut it, and a half-coded file must not stand
// in its place. A failure of the key comes before the target is opened,
// which is left as it was.
TEST_F(EngineFaultTest, FailuresOfTheSourceTargetAndPasswordFile) {
    const long long lastBlock = (3'000'000 / kBlock) * kBlock;
    const struct {
        const char* file;
        Script script;
        std::string message;
    } cases[] = {
        {"source", ReadFailsAt(0), kSourceNotRead},
        {"source", ReadFailsAt(1'500'000), kSourceNotRead},  // in the middle
        {"source", ReadFailsAt(kBlock), kSourceNotRead},
        {"source", ReadFailsAt(lastBlock + 1000), kSourceNotRead},
        {"source", ReadFailsAt(3'000'000), kSourceNotRead},  // the read that would end
        {"target", WriteFailsAt(0), kTargetNotWritten},
        {"target", WriteFailsAt(kBlock), kTargetNotWritten},
        {"target", WriteFailsAt(1'000'000), kTargetNotWritten},
        {"target", WriteFailsAt(2'999'999), kTargetNotWritten},  // the last byte
        {"target", CloseFails(), kTargetNotWritten},              // lost writes
        {"keyfile", ReadFailsAt(0), kPasswordNotOpen},
        {"keyfile", ReadFailsAt(100), kPasswordNotOpen},  // part of a key
        {"keyfile", CloseFails(), kPasswordNotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.script.readFailsAt) + " " +
                     std::to_string(c.script.writeFailsAt) + " " + std::to_string(c.script.closeFails));
        fake_files::Clear();
        ShownErrors().clear();
        ShownFiles().clear();
        fake_files::Put("source", source);
        fake_files::Put("keyfile", keyFile);
        fake_files::Put("target", RandomBytes(5'000'000, 13));
        fake_files::Fail(c.file, c.script);
        EXPECT_FALSE(Run());
        EXPECT_EQ(ShownErrors(), Names{c.message});
        // The file that failed, and the reason its service gave.
        EXPECT_EQ(ShownFiles(), std::vector<ShownFile>{(ShownFile{c.file, EIO})});
        const bool keyFailed = std::string(c.file) == "keyfile";
        EXPECT_EQ(fake_files::Names(), keyFailed ? (Names{"keyfile", "source", "target"}) : (Names{"keyfile", "source"}));
        if (keyFailed) {
            EXPECT_EQ(fake_files::Content("target"), RandomBytes(5'000'000, 13));
        }
        EXPECT_EQ(fake_files::Content("source"), source);
        EXPECT_EQ(fake_files::OpenCount(), 0);
    }
}

// The reason shown is the failed call's, as its service gave it: not that
// of a file closed after it, nor of one that failed before and stood.
TEST_F(EngineFaultTest, TheReasonIsTheFailedFilesOwn) {
    Script sourceCloseFails = CloseFails();
    sourceCloseFails.reason = EACCES;
    Script targetFull = WriteFailsAt(kBlock);
    targetFull.reason = ENOSPC;
    Script targetCloseFails = CloseFails();
    targetCloseFails.reason = EROFS;
    Script sourceReadFails = ReadFailsAt(kBlock);
    sourceReadFails.reason = ENXIO;
    const struct {
        Script source, target;
        std::string message;
        ShownFile shown;
    } cases[] = {
        {sourceCloseFails, targetFull, kTargetNotWritten, {"target", ENOSPC}},
        {sourceReadFails, targetCloseFails, kSourceNotRead, {"source", ENXIO}},
        {sourceCloseFails, targetCloseFails, kTargetNotWritten, {"target", EROFS}},
        {CutAt(kBlock, 10), targetCloseFails, kSourceNotRead, {"source", 0}},  // no reason of the system's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.path + " " + std::to_string(c.shown.reason));
        fake_files::Clear();
        ShownErrors().clear();
        ShownFiles().clear();
        fake_files::Put("source", source);
        fake_files::Put("keyfile", keyFile);
        fake_files::Put("target", {});
        fake_files::Fail("source", c.source);
        fake_files::Fail("target", c.target);
        EXPECT_FALSE(Run());
        EXPECT_EQ(ShownErrors(), Names{c.message});
        EXPECT_EQ(ShownFiles(), std::vector<ShownFile>{c.shown});
    }
}

// Closing the read-only source can't lose anything: every byte was read and
// written, so the run stands.
TEST_F(EngineFaultTest, FailedCloseOfTheSourceLosesNothing) {
    fake_files::Put("source", source);
    fake_files::Put("keyfile", keyFile);
    fake_files::Fail("source", CloseFails());
    EXPECT_TRUE(Run());
    EXPECT_TRUE(ShownErrors().empty());
    EXPECT_EQ(fake_files::Content("target"), Coded(source, FileKey(keyFile)));
}

// A source cut while it is read ends early; the target would be the coding
// of neither the file that was opened nor the one that is left.
TEST_F(EngineFaultTest, SourceCutWhileReadIsAReadError) {
    const struct {
        long long at, to;
    } cases[] = {
        {1'000'000, 500'000},    // behind the reading
        {1'000'000, 2'000'000},  // ahead of it: the read ends there
        {0, 0},
        {3'000'000, 2'999'999},  // the last byte, after everything else was read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " to " + std::to_string(c.to));
        fake_files::Clear();
        ShownErrors().clear();
        fake_files::Put("source", source);
        fake_files::Put("keyfile", keyFile);
        fake_files::Fail("source", CutAt(c.at, c.to));
        EXPECT_FALSE(Run());
        EXPECT_EQ(ShownErrors(), Names{kSourceNotRead});
        EXPECT_EQ(fake_files::Names(), (Names{"keyfile", "source"}));
        EXPECT_EQ(fake_files::Content("source"), Bytes(source.begin(), source.begin() + std::ptrdiff_t(c.to)));
    }
}

// Reads that hand over fewer bytes than asked are normal: the key is read
// on to its end, and pieces of an odd size shift where each block's key
// cycle starts, yet the target is exact.
TEST_F(EngineFaultTest, ReadsInSmallPiecesAreNoFailure) {
    const struct {
        const char* file;
        std::size_t piece;
    } cases[] = {{"source", 4093}, {"source", 1}, {"keyfile", 1}, {"keyfile", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.piece));
        fake_files::Clear();
        const Bytes data = c.piece == 1 ? RandomBytes(200'000, 14) : source;
        fake_files::Put("source", data);
        fake_files::Put("keyfile", RandomBytes(97, 15));
        fake_files::Fail(c.file, InPiecesOf(c.piece));
        passKey = PassKey{};
        EXPECT_TRUE(Run());
        EXPECT_EQ(fake_files::Content("target"), Coded(data, FileKey(RandomBytes(97, 15))));
    }
    EXPECT_TRUE(ShownErrors().empty());
}

}  // namespace
