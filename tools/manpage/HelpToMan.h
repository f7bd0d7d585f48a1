#pragma once

// Turns the text a program prints for --help into a manual page, so that the page and --help are
// one text and never disagree. The help text is read the way people write it:
//   "Usage: PROG ARGS" (further lines indented, or "or: PROG ARGS")   -> SYNOPSIS
//   paragraphs before the first heading                                -> DESCRIPTION
//   "Heading:" alone on a line                                         -> section HEADING
//   "  -x, --long VALUE   text" with indented continuation lines      -> a tagged item
//   other indented lines                                               -> kept as typed (commands)
//   "Exit status: 0 done, 1 failed, ..." and the like at the margin    -> that section, listed
// The supplement adds what --help leaves out: roff text divided by ".SH TITLE" lines. A section
// the help text also has is extended, any other is added in the usual order of manual sections.

#include <string>
#include <string_view>

struct ManPageInfo
{
    std::string program;                    // "emberforge-render"
    std::string section = "1";
    std::string date;                       // of the release, so the page builds reproducibly
    std::string source;                     // "Emberforge 1.2.0"
    std::string manual = "User Commands";
};

std::string helpToMan (const ManPageInfo& info, std::string_view helpText, std::string_view supplement);
