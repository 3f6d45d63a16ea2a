// The download window makes its default directory under $HOME: each test
// gets a home of its own, and the stand-in sites.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sources/search_fixture.h"

namespace kestrune::testing {

class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("kestrune-home-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        const char* old = std::getenv("HOME");
        oldHome_ = old ? old : "";
        ::setenv("HOME", home_.c_str(), 1);
        standInSites();
    }
    void TearDown() override {
        ::setenv("HOME", oldHome_.c_str(), 1);
        std::filesystem::remove_all(home_);
    }
    // $HOME/全本小说下载目录
    std::filesystem::path downloadDirectory() const { return home_ / "全本小说下载目录"; }

    std::filesystem::path home_;
    std::string oldHome_;
};

}  // namespace kestrune::testing
