// The manual page made from a --help text: every part of the text lands in the section a reader
// looks in, in the form man shows, and nothing of it is lost.

#include "HelpToMan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Feeds small invented help texts to the converter and compares the roff source it returns as
// plain strings, without running man. Each test builds a page, usually cuts one section out of it,
// and matches the markup exactly. Sections taken from the help or the supplement have quoted
// titles in the result, so they are asked for with the quotes, while NAME and SYNOPSIS go without.
// The values below are the page's name, section, date, source and manual title, in the order its
// .TH line shows them.
const ManPageInfo info { "frob", "1", "2026-12-21", "Frob 2.0", "User Commands" };

// Holds one example of each form the converter must handle: two usage lines, a description over
// two lines, an item continued on the next line, a tag with an alias, a tag whose text starts on
// the line below, alternatives split by a bar, a closing paragraph and a list of exit statuses.
const char* const help =
    "Usage: frob IN OUT [options]\n"
    "       frob --batch DIR\n"
    "Turns IN into OUT.\n"
    "Slowly.\n"
    "\n"
    "Options:\n"
    "  --level N          how much, 0 to 10\n"
    "                     (default 5)\n"
    "  --quiet, -q        say nothing\n"
    "  --mode fast|slow\n"
    "                     the pace\n"
    "\n"
    "Settings apply in this order: level, mode.\n"
    "Exit status: 0 done, 1 failed, 2 bad command line.\n";

std::string page (const char* helpText = help, const char* supplement = "")
{
    return helpToMan (info, helpText, supplement);
}

// The text between ".SH TITLE" and the next ".SH".
std::string section (const std::string& roff, const std::string& title)
{
    // The title must match the whole .SH line, quotes included, so asking for "OPTIONS" does not
    // find "BATCH OPTIONS". A missing section gives an empty string.
    const auto start = roff.find (".SH " + title + "\n");
    if (start == std::string::npos)
        return {};
    const auto body = roff.find ('\n', start) + 1;
    const auto end = roff.find ("\n.SH ", body);
    // The + 1 keeps the line end before the next heading, so every section ends in a newline; the
    // last one runs to the end of the page.
    return roff.substr (body, end == std::string::npos ? std::string::npos : end + 1 - body);
}
} // namespace

TEST (HelpToMan, PutsEachPartOfTheHelpTextInItsSection)
{
    const auto roff = page();
    EXPECT_EQ (roff.find (".TH \"FROB\" 1 \"2026-12-21\" \"Frob 2.0\" \"User Commands\"\n"), roff.find (".TH"));
    // In the roff, \fB, \fI and \fR switch to bold, italic and roman, \% stops a word from being
    // hyphenated and \- prints a minus sign. Words typed as they stand are bold, placeholders
    // italic, and .br keeps the two usages on separate lines.
    EXPECT_EQ (section (roff, "SYNOPSIS"), "\\fB\\%frob\\fR \\fIIN\\fR \\fIOUT\\fR [\\fIoptions\\fR]\n.br\n"
                                           "\\fB\\%frob\\fR \\fB\\%\\-\\-batch\\fR \\fIDIR\\fR\n");
    EXPECT_EQ (section (roff, "\"DESCRIPTION\""), "Turns IN into OUT. Slowly.\n");

    // Tags in bold with their placeholders in italics; continuation lines join their item.
    const auto options = section (roff, "\"OPTIONS\"");
    EXPECT_NE (options.find (".TP\n\\fB\\%\\-\\-level\\fR \\fIN\\fR\nhow much, 0 to 10 (default 5)\n"), std::string::npos) << options;
    EXPECT_NE (options.find (".TP\n\\fB\\%\\-\\-quiet\\fR, \\fB\\%\\-q\\fR\nsay nothing\n"), std::string::npos) << options;
    EXPECT_NE (options.find (".TP\n\\fB\\%\\-\\-mode\\fR \\fBfast\\fR|\\fBslow\\fR\nthe pace\n"), std::string::npos) << options;
    EXPECT_NE (options.find (".PP\nSettings apply in this order: level, mode.\n"), std::string::npos) << options;

    // The sentence "0 done, 1 failed, 2 bad command line." is split at its commas into one tagged
    // item per number, and the final full stop is dropped.
    EXPECT_EQ (section (roff, "\"EXIT STATUS\""), ".TP\n.B 0\ndone\n.TP\n.B 1\nfailed\n.TP\n.B 2\nbad command line\n");
}

TEST (HelpToMan, AddsTheSupplementInTheUsualOrderOfSections)
{
    // The supplement gives its sections out of order on purpose, so the order found below must
    // come from the converter.
    const auto roff = page (help, ".\\\" a comment\n.SH NAME\nfrob \\- turn things\n.SH \"SEE ALSO\"\n.BR grob (1)\n"
                                  ".SH EXAMPLES\nfrob a b\n.SH DESCRIPTION\nMore.\n.SH FILES\n.I ~/.frob\n");
    EXPECT_EQ (section (roff, "NAME"), "frob \\- turn things\n");
    // Text the help also has a section for follows it, as a paragraph of its own.
    EXPECT_EQ (section (roff, "\"DESCRIPTION\""), "Turns IN into OUT. Slowly.\n.PP\nMore.\n");
    std::vector<size_t> at;
    for (const char* title : { ".SH NAME", ".SH SYNOPSIS", ".SH \"DESCRIPTION\"", ".SH \"OPTIONS\"", ".SH \"EXIT STATUS\"",
                               ".SH \"FILES\"", ".SH \"EXAMPLES\"", ".SH \"SEE ALSO\"" })
    {
        at.push_back (roff.find (title));
        // Each title must be found before the order is judged: npos is the largest size_t, so a
        // missing last title would still look sorted.
        ASSERT_NE (at.back(), std::string::npos) << title << "\n" << roff;
    }
    EXPECT_TRUE (std::is_sorted (at.begin(), at.end())) << roff;
    EXPECT_EQ (roff.find ("a comment"), std::string::npos);
}

TEST (HelpToMan, EscapesWhatRoffWouldReadAsMarkup)
{
    const auto roff = page ("Usage: frob FILE\n"
                            ".hidden is not a request\n"
                            "'quoted' is not one either, and C:\\path keeps its backslash\n"
                            "\n"
                            "Examples:\n"
                            "  frob -x in.wav\n"
                            "  .dotfile\n");
    // A line starting with a dot or a single quote is a request to roff, and \& in front prevents
    // that. The quoted word started a line in the help but is joined to the one before it, so it
    // needs no guard.
    EXPECT_NE (roff.find ("\n\\&.hidden is not a request 'quoted'"), std::string::npos) << roff;
    EXPECT_NE (roff.find ("C:\\epath keeps its backslash"), std::string::npos) << roff;
    // Commands are kept as typed, lines and indentation included.
    EXPECT_NE (section (roff, "\"EXAMPLES\"").find (".nf\nfrob \\-x in.wav\n\\&.dotfile\n.fi\n"), std::string::npos) << roff;
}

TEST (HelpToMan, KeepsEveryWordOfTheHelpText)
{
    const auto roff = page();
    std::string unmarked;
    // Turns the roff back into plain text: \fB\%\-\-level\fR becomes --level. A font change takes
    // one more letter with it, an escaped minus gives a plain one, and the other escapes are
    // dropped.
    for (size_t i = 0; i < roff.size(); ++i)
    {
        if (roff[i] == '\\' && i + 1 < roff.size())
        {
            const char next = roff[++i];
            if (next == 'f')
                ++i;                     // a font change
            else if (next == '-')
                unmarked += '-';
            continue;                    // \% and \& print nothing
        }
        unmarked += roff[i];
    }
    std::string word;
    // The added line end closes the last word, which would otherwise never be checked. The hyphen
    // is not a separator, so --level is looked up whole.
    for (const char c : std::string (help) + "\n")
    {
        if (c == ' ' || c == '\n' || c == ',' || c == '|' || c == '[' || c == ']' || c == '(' || c == ')' || c == '=' || c == '.' || c == ':')
        {
            // These words come only from headings and labels, which the page shows in another
            // form, such as SYNOPSIS for Usage.
            if (! word.empty() && word != "Usage" && word != "Options" && word != "Exit" && word != "status")
            {
                EXPECT_NE (unmarked.find (word), std::string::npos) << word;
            }
            word.clear();
        }
        else
            word += c;
    }
}

TEST (HelpToMan, ListsExitStatusesOnlyWhenTheyReadAsAList)
{
    // The text does not begin with a status number, so it must stay an ordinary sentence, full
    // stop included.
    const auto roff = page ("Usage: frob\nExit status: nonzero when anything failed.\n");
    EXPECT_EQ (section (roff, "\"EXIT STATUS\""), "nonzero when anything failed.\n");
}

TEST (HelpToMan, GivesAFurtherHeadingItsOwnSectionAfterTheOptions)
{
    // Batch options come before Options in the help, yet the page must put OPTIONS first. The
    // supplement's EXAMPLES text joins the section the help already started.
    const auto roff = page ("Usage: frob IN OUT\n"
                            "\n"
                            "Batch options:\n"
                            "  --jobs N   files at a time\n"
                            "\n"
                            "Options:\n"
                            "  --level N  how much\n"
                            "\n"
                            "Examples:\n"
                            "  frob a.wav b.wav --level 3\n",
                            ".SH EXAMPLES\nMore examples.\n");
    const auto options = roff.find (".SH \"OPTIONS\"");
    const auto batch = roff.find (".SH \"BATCH OPTIONS\"");
    const auto examples = roff.find (".SH \"EXAMPLES\"");
    ASSERT_NE (batch, std::string::npos) << roff;
    EXPECT_LT (options, batch);
    EXPECT_LT (batch, examples);
    EXPECT_NE (section (roff, "\"BATCH OPTIONS\"").find (".TP\n\\fB\\%\\-\\-jobs\\fR \\fIN\\fR\nfiles at a time\n"), std::string::npos) << roff;
    EXPECT_EQ (section (roff, "\"EXAMPLES\""), ".PP\n.RS 4\n.nf\nfrob a.wav b.wav \\-\\-level 3\n.fi\n.RE\n.PP\nMore examples.\n");
}
