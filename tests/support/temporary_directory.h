// Scratch space for tests: a fresh directory that goes with everything in it
// when the object does, and $HOME pointed at one for as long as an object
// lives.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kestrune::testing {

// A directory under the system's temporary directory, made by mkdtemp: no
// two tests, threads or runs share one.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix = "kestrune") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
    // The names of the entries, as the directory lists them.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
        return names;
    }

    std::filesystem::path path;
};

// A variable of the environment set to value until the object goes; then it
// is what it was, or unset again.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// $HOME is a fresh directory until the object goes, and $XDG_CONFIG_HOME its
// .config: nothing a test runs reads or writes the user's own files.
class TemporaryHomeDirectory {
public:
    explicit TemporaryHomeDirectory(const std::string& prefix = "kestrune-home")
        : directory_(prefix),
          home_("HOME", directory_.path.string()),
          config_("XDG_CONFIG_HOME", (directory_.path / ".config").string()) {}

    const std::filesystem::path& path() const { return directory_.path; }

private:
    TemporaryDirectory directory_;
    ScopedVariable home_;
    ScopedVariable config_;
};

}  // namespace kestrune::testing
