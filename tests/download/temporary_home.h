// The download window makes its default directory under $HOME and keeps its
// choices under $XDG_CONFIG_HOME: each test gets a home of its own (with its
// settings folder), and the stand-in sites.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "sources/search_fixture.h"
#include "support/temporary_directory.h"

namespace kestrune::testing {

class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = temporaryHome_.emplace().path();
        standInSites();
    }
    void TearDown() override { temporaryHome_.reset(); }
    // $HOME/全本小说下载目录
    std::filesystem::path downloadDirectory() const { return home_ / "全本小说下载目录"; }

    std::optional<TemporaryHomeDirectory> temporaryHome_;
    std::filesystem::path home_;
};

}  // namespace kestrune::testing
