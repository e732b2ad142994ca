// The fixture of the engine's tests: a fresh key, fresh settings and no
// files in the file services' stand-in before each test, and after it no
// file left open.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/engine.h"
#include "tests/fake_files.h"
#include "tests/shown_errors.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        passKey = PassKey{};
        runSettings = RunSettings{};
        ShownErrors().clear();
        ShownFiles().clear();
        fake_files::Clear();
    }
    void TearDown() override { EXPECT_EQ(fake_files::OpenCount(), 0) << "files left open"; }

    // The run's files and order, as the command line gives them.
    static void SetFiles(const std::string& source, const std::string& target, bool encode) {
        std::strcpy(runSettings.filename, source.c_str());
        std::strcpy(runSettings.filename2, target.c_str());
        runSettings.encode = encode ? 1 : 0;
    }

    // Codes source into target with the key as it stands, summed first.
    static bool Code(const std::string& source, const std::string& target, bool encode) {
        SetFiles(source, target, encode);
        SumPassword();
        return CodeFile();
    }
};
