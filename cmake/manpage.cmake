# Writes a gzipped manual page from a template and the program's own --help:
#   cmake -DPROGRAM=build/bin/kestrune -DTEMPLATE=data/man/kestrune.1.in
#         -DOUTPUT=build/man/kestrune.1.gz -DVERSION=1.25 -P cmake/manpage.cmake
# The template is troff with @VERSION@ and @HELP@; @HELP@ becomes the --help
# text, then a subsection with the --help of each subcommand it lists (and of
# theirs), so the page says what the program says and cannot drift from it.

cmake_minimum_required(VERSION 3.25)

# The text as troff shown as it is: no escapes, no requests, minus signs.
function(_troff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_help words out)
  execute_process(COMMAND ${PROGRAM} ${words} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${words} --help failed (${rc})")
  endif()
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names listed under "Subcommands:" in a help text.
function(_subcommands text out)
  set(names)
  string(FIND "${text}" "\nSubcommands:\n" at)
  if(at GREATER -1)
    string(SUBSTRING "${text}" ${at} -1 rest)
    string(REGEX MATCHALL "\n  [a-z][a-z-]*" found "${rest}")
    foreach(name IN LISTS found)
      string(STRIP "${name}" name)
      list(APPEND names ${name})
    endforeach()
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(_section words depth out)
  _help("${words}" text)
  _troff_verbatim("${text}" shown)
  set(page "")
  if(words)
    list(JOIN words " " title)
    string(APPEND page ".SS \"${title}\"\n")
  endif()
  string(APPEND page ".nf\n${shown}\n.fi\n")
  if(depth LESS 2)
    _subcommands("${text}" names)
    math(EXPR deeper "${depth} + 1")
    foreach(name IN LISTS names)
      set(next ${words} ${name})
      _section("${next}" ${deeper} sub)
      string(APPEND page "${sub}")
    endforeach()
  endif()
  set(${out} "${page}" PARENT_SCOPE)
endfunction()

_section("" 0 HELP)
file(READ ${TEMPLATE} page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@HELP@" "${HELP}" page "${page}")
string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(WRITE ${plain} "${page}")
# -n: no name or time stamp in the archive, so the package is the same every build.
execute_process(COMMAND gzip -9nf ${plain} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${plain} failed")
endif()
