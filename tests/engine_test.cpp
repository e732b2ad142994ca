// The coding engine: the transform's known answers and properties, the key
// from text and from files, and coding files, held in memory by the file
// services' stand-in (tests/fake_files.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "tests/engine_run.h"
#include "tests/expected.h"
#include "tests/fake_files.h"
#include "tests/shown_errors.h"

namespace {

Bytes CodeInPieces(Bytes data, const PassKey& key, bool encode, const std::vector<std::size_t>& pieces) {
    Coder coder;
    StartCoding(coder, key, encode);
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        piece = std::min(piece, data.size() - at);
        CodeBlock(coder, data.data() + at, piece);
        at += piece;
    }
    CodeBlock(coder, data.data() + at, data.size() - at);
    return data;
}

// The engine's key for the model's key bytes.
PassKey KeyOf(const Bytes& password) {
    PassKey key{};
    std::copy(password.begin(), password.end(), key.password);
    key.passlen = std::int32_t(password.size());
    key.keysum = model::KeySum(password);
    return key;
}

// ---- The transform ------------------------------------------------------

TEST(Transform, KnownAnswers) {
    struct Case {
        const char* why;
        Bytes password;
        Bytes source;
        Bytes coded;
    } cases[] = {
        {"empty password: each byte b becomes 255 - b", {}, ToBytes("abc"), {0x9E, 0x9D, 0x9C}},
        {"empty password file: the key 0xFF, each b becomes -b", {0xFF}, {0x00, 0x01, 0x61}, {0x00, 0xFF, 0x9F}},
        // keysum = 0x61+0x62 = 0xC3; c = p - b - 2*0xC3 - 1 = p - b - 0x87
        {"two-byte key cycles", ToBytes("ab"), {0x00, 0x00, 0x00, 0x10}, {0xDA, 0xDB, 0xDA, 0xCB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(model::Coded(c.source, c.password), c.coded);
        const PassKey key = KeyOf(c.password);
        for (bool encode : {true, false}) EXPECT_EQ(CodeInPieces(c.source, key, encode, {}), c.coded);
    }
}

// Each order's steps, for every byte under a spread of key bytes and sums,
// give the model's byte, and coding the result again gives the byte back.
TEST(Transform, BothOrdersGiveTheModelsByteAndUndoThemselves) {
    for (int keysum = 0; keysum < 256; keysum += 17)
        for (int p = 0; p < 256; p += 5)
            for (int b = 0; b < 256; ++b) {
                const auto want = model::CodedByte(std::uint8_t(p), std::uint8_t(keysum), std::uint8_t(b));
                for (bool encode : {true, false}) {
                    const auto c = CodeByte(encode, std::uint8_t(b), std::uint8_t(p), std::uint8_t(keysum));
                    ASSERT_EQ(c, want) << "encode " << encode << " p " << p << " b " << b << " keysum " << keysum;
                    ASSERT_EQ(CodeByte(!encode, c, std::uint8_t(p), std::uint8_t(keysum)), b);
                }
            }
}

// Random data and keys of every length: the fast streaming path gives the
// model's bytes however the data is cut into pieces, and coding twice
// restores the data. The sizes sit on each edge the fast path has: the key
// length, the 64-byte steps of the vector loop and the end of the key run.
TEST(Transform, StreamingMatchesTheModelForEveryKeyLength) {
    std::mt19937 random(20261222);
    for (int passlen = 0; passlen <= 256; ++passlen) {
        const Bytes password = RandomBytes(std::size_t(passlen), random());
        const PassKey key = KeyOf(password);
        Coder probe;
        StartCoding(probe, key, true);
        const std::size_t run = probe.runLength;
        const std::size_t p = std::size_t(passlen);
        const std::size_t sizes[] = {0,       1,   2,       63,          64,          65,
                                     p,       p + 1, p + 63,  p + 64,      run - 1,     run,
                                     run + 1, 2 * run - 1, 2 * run + 1, 3 * run + random() % 1000};
        for (std::size_t size : sizes) {
            const Bytes data = RandomBytes(size, random());
            const bool encode = random() & 1;
            const Bytes expected = model::Coded(data, password);
            // Random cuts, cuts of one key length (so that pieces end at
            // the run's end as well as between), and one piece.
            std::vector<std::size_t> randomCuts, keyCuts;
            for (std::size_t at = 0; at < size;) {
                randomCuts.push_back(1 + random() % 700);
                at += randomCuts.back();
            }
            for (std::size_t at = 0; at < size; at += std::max<std::size_t>(p, 1))
                keyCuts.push_back(std::max<std::size_t>(p, 1));
            for (const auto* cuts : {&randomCuts, &keyCuts}) {
                const Bytes coded = CodeInPieces(data, key, encode, *cuts);
                ASSERT_EQ(coded, expected) << "passlen " << passlen << " size " << size;
            }
            ASSERT_EQ(CodeInPieces(expected, key, !encode, {}), data) << "passlen " << passlen << " size " << size;
        }
    }
}

// ---- The key ------------------------------------------------------------

TEST_F(EngineTest, PasswordTextIsCutAt255) {
    const std::string text(300, 'x');
    SetPasswordText(text.c_str());
    EXPECT_EQ(passKey.passlen, 255);
    EXPECT_EQ(passKey.password[255], 0);
    SetPasswordText("");
    EXPECT_EQ(passKey.passlen, 0);
    EXPECT_EQ(passKey.password[0], 0);
}

TEST_F(EngineTest, KeySumIsModulo256) {
    SetPasswordText("\xFF\xFF\x03");
    SumPassword();
    EXPECT_EQ(passKey.keysum, 0x01);
    SetPasswordText("");
    SumPassword();
    EXPECT_EQ(passKey.keysum, 0);
}

TEST_F(EngineTest, PasswordFileKeyTable) {
    const struct {
        std::size_t fileSize;
        std::int32_t passlen;
    } cases[] = {{0, 1}, {1, 2}, {254, 255}, {255, 256}, {256, 256}, {300, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSize);
        Bytes content(c.fileSize);
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 7 + 1);
        fake_files::Put("key", content);
        passKey = PassKey{};
        ASSERT_TRUE(LoadPasswordFile("key"));
        EXPECT_EQ(passKey.passlen, c.passlen);
        EXPECT_EQ(Bytes(passKey.password, passKey.password + passKey.passlen), model::FileKey(content));
    }
    EXPECT_TRUE(ShownErrors().empty());
}

TEST_F(EngineTest, PasswordFileBytesAreTakenAsTheyAre) {
    fake_files::Put("key", ToBytes(std::string("a\0b\r\n", 5)));
    ASSERT_TRUE(LoadPasswordFile("key"));
    const Bytes expected = {'a', 0, 'b', '\r', '\n', 0xFF};
    EXPECT_EQ(Bytes(passKey.password, passKey.password + passKey.passlen), expected);
}

TEST_F(EngineTest, PasswordFileThatCannotBeOpened) {
    fake_files::PutFolder("folder");
    const struct {
        const char* path;
        int reason;
    } cases[] = {{"missing", ENOENT}, {"folder", EISDIR}, {"", ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ShownErrors().clear();
        ShownFiles().clear();
        EXPECT_FALSE(LoadPasswordFile(c.path));
        EXPECT_EQ(ShownErrors(), std::vector<std::string>{Message("password-file-not-open")});
        EXPECT_EQ(ShownFiles(), std::vector<ShownFile>{(ShownFile{c.path, c.reason})});
        EXPECT_EQ(passKey.passlen, 0);
    }
}

// ---- Coding files -------------------------------------------------------

TEST_F(EngineTest, CodesAFileAndBackWithTheSameKey) {
    const Bytes content = RandomBytes(1'000'003, 7);
    fake_files::Put("source", content);
    SetPasswordText("secret");
    ASSERT_TRUE(Code("source", "coded", true));
    EXPECT_EQ(fake_files::Content("coded"), model::Coded(content, model::TextKey("secret")));
    ASSERT_TRUE(Code("coded", "decoded", false));
    EXPECT_EQ(fake_files::Content("decoded"), content);
    EXPECT_TRUE(ShownErrors().empty());
}

// Whole files whose ends fall just before, on and just after the end of
// CodeFile's block, once and twice over, each with a random key of random
// length: the key stays in step from one block to the next.
TEST_F(EngineTest, FilesAroundTheBlockSizeMatchTheModel) {
    std::mt19937 random(64);
    const std::size_t block = kCodingBlockSize;
    for (std::size_t size : {block - 1, block, block + 1, 2 * block - 1, 2 * block, 2 * block + 1}) {
        const Bytes password = RandomBytes(random() % 257, random());
        const bool encode = random() & 1;
        SCOPED_TRACE(testing::Message() << "size " << size << " passlen " << password.size());
        const Bytes content = RandomBytes(size, random());
        fake_files::Put("source", content);
        passKey = KeyOf(password);
        ASSERT_TRUE(Code("source", "target", encode));
        EXPECT_EQ(fake_files::Content("target"), model::Coded(content, password));
    }
    EXPECT_TRUE(ShownErrors().empty());
}

TEST_F(EngineTest, EmptySourceGivesAnEmptyTarget) {
    fake_files::Put("source", {});
    fake_files::Put("target", ToBytes("old content"));
    ASSERT_TRUE(Code("source", "target", true));
    EXPECT_TRUE(fake_files::Content("target").empty());
}

TEST_F(EngineTest, MissingSourceLeavesTheTargetAlone) {
    fake_files::Put("target", ToBytes("keep me"));
    EXPECT_FALSE(Code("missing", "target", true));
    EXPECT_EQ(ShownErrors(), std::vector<std::string>{Message("source-not-open")});
    EXPECT_EQ(ShownFiles(), std::vector<ShownFile>{(ShownFile{"missing", ENOENT})});
    EXPECT_EQ(fake_files::Content("target"), ToBytes("keep me"));
}

}  // namespace
