# Writes OUTPUT: a C++ file holding each of the descriptor files given in
# FILES (";"-separated) as bytes, for builtinSiteFiles(). Run at build time,
# so editing a descriptor rebuilds the program with it.
set(_body "")
set(_entries "")
set(_n 0)
foreach(_file IN LISTS FILES)
  get_filename_component(_name ${_file} NAME)
  file(READ ${_file} _hex HEX)
  string(LENGTH "${_hex}" _length)
  math(EXPR _bytes "${_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _array "${_hex}")
  string(APPEND _body "const unsigned char kSite${_n}[] = {${_array}};\n")
  string(APPEND _entries "        {\"${_name}\", std::string_view(reinterpret_cast<const char*>(kSite${_n}), ${_bytes})},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from data/sites/*.toml by cmake/embed_sites.cmake.
#include \"sources/site_descriptor.h\"

namespace kestrune::sources {
namespace {
${_body}}  // namespace

const std::vector<BuiltinSiteFile>& builtinSiteFiles() {
    static const std::vector<BuiltinSiteFile> files = {
${_entries}    };
    return files;
}

}  // namespace kestrune::sources
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
