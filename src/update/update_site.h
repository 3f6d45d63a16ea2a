// The maker's update page: its address and the pattern of its version entries.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "text/gbk.h"

namespace kestrune::update {

using namespace kestrune::text::literals;

inline constexpr std::string_view kUpdatePagePath = "/?p=357";

// Group 1 of every match is one published version number.
inline const std::string& versionPattern() {
    return u8R"re(<div class="sdm_download_title">版本号：(.*?)</div></div><div style="clear:both;"></div>)re"_gbk;
}

}  // namespace kestrune::update
