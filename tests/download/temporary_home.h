// The download window makes its default directory under $HOME and keeps its
// choices under $XDG_CONFIG_HOME: each test gets a home of its own (with its
// settings folder), and the stand-in sites.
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
        // The window's remembered choices live under the home's settings
        // folder, never the user's.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        hadConfig_ = config != nullptr;
        oldConfig_ = config ? config : "";
        ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        standInSites();
    }
    void TearDown() override {
        ::setenv("HOME", oldHome_.c_str(), 1);
        if (hadConfig_) {
            ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        std::filesystem::remove_all(home_);
    }
    // $HOME/全本小说下载目录
    std::filesystem::path downloadDirectory() const { return home_ / "全本小说下载目录"; }

    std::filesystem::path home_;
    std::string oldHome_;
    bool hadConfig_ = false;
    std::string oldConfig_;
};

}  // namespace kestrune::testing
