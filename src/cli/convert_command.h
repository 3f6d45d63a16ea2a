// `kestrune convert [--utf8] [--epub] [--title T] [--author A] [--intro TEXT]
// [--cover FILE] FILE…`: each text as UTF-8 text and/or an EPUB beside it
// (see book/convert.h); neither --utf8 nor --epub means both. One JSON line
// per file written on stdout; a file that could not be read or written says
// why in a line "kestrune: REASON" on stderr, the others are still done, and
// the exit status is 1. A cover that cannot be read stops the command before
// anything is written; one that reads but is no picture is said once, and
// the books get a drawn cover (exit status 1 too).
//
// The book options are shared with `download … --utf8 --epub`.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "book/convert.h"

namespace kestrune::cli {

struct BookOptions {
    bool utf8 = false;
    bool epub = false;
    std::string title;
    std::string author;
    std::string introduction;
    std::string coverFile;
};

// --utf8, --epub, --author, --intro, --cover, and --title when withTitle
// (download has its own, which names the file too).
void addBookOptions(CLI::App& command, BookOptions& into, bool withTitle);

// The cover picture's bytes as read (whether they are a picture is for the
// book to judge: book::usableCover): nullopt, with "kestrune: REASON"
// printed, when the file cannot be read, is not a regular file (a FIFO is
// never waited on) or is larger than 10 MiB; empty without --cover.
std::optional<std::string> readCoverOption(const BookOptions& options);

// {"written": PATH, "from": FILE, "encoding": E, "replaced": N} for the text,
// and for the EPUB also "chapters" (entries of its table of contents) and
// "headings" (headings found); then on stderr a cover left out, and the
// "kestrune: REASON" line of a failure (what was written is listed still).
void printConverted(const book::ConvertResult& result, const std::string& from);

struct ConvertCommand {
    CLI::App* command = nullptr;
    BookOptions book;
    std::vector<std::string> files;
};

void addConvertCommand(CLI::App& app, ConvertCommand& into);
// The exit code.
int runConvertCommand(const ConvertCommand& convert);

}  // namespace kestrune::cli
