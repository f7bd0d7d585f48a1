/*
 * Converts help text to roff in two passes: a line-by-line parse into titled sections made of
 * blocks, then a rendering of those blocks. The parser decides what a line is from its indent, its
 * first character and the block still open above it, so the order of its tests matters. Sections
 * from the supplement are merged in by upper-case title before the sections are sorted. Escaping
 * and fonts are applied only while rendering; until then the blocks hold plain text, while
 * supplement text is roff already and is copied through untouched.
 */
#include "HelpToMan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace
{
// One unit of a section's body. The kind decides which fields are filled: a paragraph uses text,
// an item uses term, text and textColumn, and a verbatim block uses lines.
struct Block
{
    enum class Kind { paragraph, item, verbatim };
    Kind kind = Kind::paragraph;
    std::string term;                     // items only
    std::string text;                     // paragraph and item text, joined with spaces
    std::vector<std::string> lines;       // verbatim lines
    size_t textColumn = 0;                // where an item's text starts, for its continuation lines
};

// Found by title, which is kept in upper case so that a heading in the help text and one in the
// supplement meet in the same entry.
struct Section
{
    std::string title;
    std::vector<Block> blocks;
    std::string roff;                     // from the supplement, added after the blocks
};

// The usual order of manual sections; one not named here goes after OPTIONS.
constexpr std::array<std::string_view, 15> sectionOrder {
    "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "", "EXIT STATUS", "ENVIRONMENT", "FILES",
    "NOTES", "BUGS", "EXAMPLES", "AUTHORS", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"
};

// Sections that help texts often give in one line at the margin: "Exit status: 0 done, ...".
constexpr std::array<std::string_view, 5> inlineSections { "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO" };

// An unlisted title gets 4, the index of the empty slot between OPTIONS (3) and EXIT STATUS (5).
// "BATCH OPTIONS" therefore lands right after OPTIONS, and several such titles tie.
size_t rankOf (const std::string& title)
{
    for (size_t i = 0; i < sectionOrder.size(); ++i)
        if (sectionOrder[i] == title)
            return i;
    return 4;
}

std::string upper (std::string_view text)
{
    std::string result (text);
    for (auto& c : result)
        c = char (std::toupper (static_cast<unsigned char> (c)));
    return result;
}

// Trailing carriage returns are removed as well as blanks. Text with nothing but spaces and tabs
// gives an empty string.
std::string trimmed (std::string_view text)
{
    const auto first = text.find_first_not_of (" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of (" \t\r");
    return std::string (text.substr (first, last - first + 1));
}

// Counts spaces only, so a tab ends the indent. A line of nothing but spaces gives its full
// length.
size_t indentOf (std::string_view line)
{
    const auto first = line.find_first_not_of (' ');
    return first == std::string_view::npos ? line.size() : first;
}

// A final newline does not produce an extra empty line, and empty text gives no lines at all. Both
// "\n" and "\r\n" endings are accepted.
std::vector<std::string> splitLines (std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line (text.substr (start, end - start));
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back (line);
        start = end + 1;
    }
    return lines;
}

// Rejoins text that was wrapped over several lines with one space at each join; a blank addition
// leaves the text as it was.
void appendWords (std::string& text, std::string_view more)
{
    const auto words = trimmed (more);
    if (words.empty())
        return;
    if (! text.empty())
        text += ' ';
    text += words;
}

// A heading alone on a line: "Options:", "Batch options:".
bool isHeading (const std::string& line)
{
    // The line is tested untrimmed, so a space after the colon already rules it out, as does any
    // digit or punctuation before it.
    if (line.size() < 2 || line.back() != ':' || ! std::isupper (static_cast<unsigned char> (line[0])))
        return false;
    return std::all_of (line.begin(), line.end() - 1, [] (char c) { return std::isalpha (static_cast<unsigned char> (c)) || c == ' '; });
}

// "Exit status: 0 done, ..." gives the section and the rest of the line.
bool splitInlineSection (const std::string& line, std::string& title, std::string& rest)
{
    // Only the first ": " counts, and the words before it must name one of inlineSections in any
    // letter case. Other sentences with a colon stay ordinary paragraphs, and title and rest are
    // then left unchanged.
    const auto colon = line.find (": ");
    if (colon == std::string::npos)
        return false;
    const auto candidate = upper (line.substr (0, colon));
    if (std::find (inlineSections.begin(), inlineSections.end(), candidate) == inlineSections.end())
        return false;
    title = candidate;
    rest = trimmed (std::string_view (line).substr (colon + 2));
    return true;
}

// Roff text: backslashes and hyphen-minus escaped (options must stay copyable), and a line that
// would begin with a control character protected.
std::string escaped (std::string_view text)
{
    std::string result;
    for (const char c : text)
    {
        if (c == '\\')
            result += "\\e";
        else if (c == '-')
            result += "\\-";
        else
            result += c;
    }
    return result;
}

// Roff takes a line starting with a dot or an apostrophe as a request and would swallow the text.
// The zero-width \& in front makes it ordinary: ".5 s" becomes "\&.5 s". It must run on the
// finished line, after styling.
std::string protectLine (std::string line)
{
    if (! line.empty() && (line[0] == '.' || line[0] == '\''))
        line.insert (0, "\\&");
    return line;
}

// Hyphens and dots count, so that "--sample-rate" and "out.wav" are each styled as one word.
bool isWordChar (char c)
{
    return std::isalnum (static_cast<unsigned char> (c)) || c == '-' || c == '_' || c == '.';
}

// Needs at least one capital and no small letter: "IN" and "NAME2" qualify, "48000" and "Name" do
// not.
bool isMetaVariable (std::string_view word)
{
    bool hasUpper = false;
    for (const char c : word)
    {
        if (std::islower (static_cast<unsigned char> (c)))
            return false;
        hasUpper = hasUpper || std::isupper (static_cast<unsigned char> (c));
    }
    return hasUpper;
}

// Where the text stands, which decides the font of words that are neither options nor the
// program's name. In running text they stay plain, even in capitals, so an abbreviation such as
// WAV is not mistaken for a placeholder.
enum class Context { running, term, synopsis };

// Options and the program name in bold, placeholders (IN, NAME) in italics; in an item's tag
// every other word is a literal value (bold), in the synopsis a placeholder ("[options]").
std::string styled (std::string_view text, const std::string& program, Context context)
{
    // Copies the text through, one word or one separator at a time. As an item's tag, "--rate HZ"
    // becomes "\fB\%\-\-rate\fR \fIHZ\fR": the option in bold, the placeholder in italics, and the
    // font reset after each.
    std::string result;
    size_t i = 0;
    while (i < text.size())
    {
        if (! isWordChar (text[i]))
        {
            result += escaped (text.substr (i, 1));
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && isWordChar (text[end]))
            ++end;
        // A sentence's full stop is not part of the word before it.
        while (end > i + 1 && text[end - 1] == '.')
            --end;
        const auto word = text.substr (i, end - i);
        // A hyphen must be followed by a letter or a second hyphen, so a negative number such as
        // "-6" is not taken for an option.
        const bool option = word.size() > 1 && word[0] == '-' && (std::isalpha (static_cast<unsigned char> (word[1])) || word[1] == '-');
        const char* font = nullptr;
        if (option || word == program)
            font = "\\fB";
        else if (isMetaVariable (word) && context != Context::running)
            font = "\\fI";
        else if (context == Context::term)
            font = "\\fB";
        else if (context == Context::synopsis)
            font = "\\fI";
        // \% keeps an option or the program's name from being hyphenated at a line end.
        const std::string noBreak = option || word == program ? "\\%" : "";
        result += font != nullptr ? font + noBreak + escaped (word) + "\\fR" : escaped (word);
        i = end;
    }
    return result;
}

struct ParsedHelp
{
    std::vector<std::string> synopsis;
    std::vector<Section> sections;
};

// Returns the section with this title, adding an empty one at the end if there is none. The
// reference points into the vector, so adding another section may invalidate it; callers look it
// up again instead of keeping it.
Section& sectionNamed (std::vector<Section>& sections, const std::string& title)
{
    for (auto& s : sections)
        if (s.title == title)
            return s;
    sections.push_back (Section { title, {}, {} });
    return sections.back();
}

// Reads the usage lines first, then walks the rest with two pieces of state: the current section
// and whether its last block can still grow. Text before any heading goes to DESCRIPTION.
ParsedHelp parseHelp (std::string_view helpText, const std::string& program)
{
    ParsedHelp help;
    const auto lines = splitLines (helpText);
    size_t i = 0;
    if (i < lines.size() && lines[i].rfind ("Usage: ", 0) == 0)
    {
        help.synopsis.push_back (trimmed (std::string_view (lines[i]).substr (7)));
        for (++i; i < lines.size(); ++i)
        {
            auto rest = trimmed (lines[i]);
            if (rest.rfind ("or: ", 0) == 0)
                rest = trimmed (std::string_view (rest).substr (4));
            // A further usage line must be indented and start with the program's name once "or: "
            // is removed. The first line that fails, a blank one included, is left for the main
            // loop, which resumes at the same index.
            if (indentOf (lines[i]) == 0 || rest.rfind (program, 0) != 0)
                break;
            help.synopsis.push_back (rest);
        }
    }

    // A line may continue the last block of the current section, while nothing closed it.
    std::string current = "DESCRIPTION";
    // True only while the current section has a last block, which openBlock relies on when it
    // calls back(). A heading changes the section and so must clear it.
    bool blockOpen = false;
    const auto openBlock = [&] { return blockOpen ? &sectionNamed (help.sections, current).blocks.back() : nullptr; };
    const auto startBlock = [&] (Block block) -> Block& {
        auto& blocks = sectionNamed (help.sections, current).blocks;
        blocks.push_back (std::move (block));
        blockOpen = true;
        return blocks.back();
    };

    for (; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const auto body = trimmed (line);
        const auto indent = indentOf (line);
        Block* open = openBlock();
        std::string title, rest;
        if (body.empty())
            blockOpen = false;
        else if (indent == 0 && isHeading (line))
        {
            current = upper (line.substr (0, line.size() - 1));
            // Registers the section even if nothing follows, which fixes its place among titles of
            // equal rank. One that stays empty is dropped when the page is written.
            sectionNamed (help.sections, current);
            blockOpen = false;
        }
        else if (indent == 0 && splitInlineSection (line, title, rest))
        {
            current = title;
            startBlock (Block { Block::Kind::paragraph, {}, rest, {}, 0 });
        }
        else if (indent == 0)
        {
            // A line at the margin extends an open paragraph but not an item or a verbatim block;
            // after those it starts a new paragraph.
            if (open != nullptr && open->kind == Block::Kind::paragraph)
                appendWords (open->text, body);
            else
                startBlock (Block { Block::Kind::paragraph, {}, body, {}, 0 });
        }
        else if (body[0] == '-')
        {
            // The tag runs to the first gap of two spaces; the text may start on the next line.
            const auto gap = line.find ("  ", indent);
            const auto tagLength = gap == std::string::npos ? std::string::npos : gap - indent;
            // For "  -r, --rate HZ   sample rate" the indent is 2 and the gap is at column 15, so
            // the tag is the 13 characters "-r, --rate HZ" and textColumn becomes 18. Lines
            // indented by 16 or more then continue the text. Without a gap, textColumn stays at
            // indent + 2, so text on the next line is accepted from the tag's own indent on.
            Block item { Block::Kind::item, trimmed (std::string_view (line).substr (indent, tagLength)), {}, {}, indent + 2 };
            if (gap != std::string::npos)
            {
                if (const auto textAt = line.find_first_not_of (' ', gap); textAt != std::string::npos)
                    item.textColumn = textAt;
                appendWords (item.text, std::string_view (line).substr (gap));
            }
            startBlock (std::move (item));
        }
        else if (open != nullptr && open->kind == Block::Kind::item && indent + 2 >= open->textColumn)
            appendWords (open->text, body);
        else
        {
            // The pointer is taken again from startBlock because adding a block can move the
            // others.
            if (open == nullptr || open->kind != Block::Kind::verbatim)
                open = &startBlock (Block { Block::Kind::verbatim, {}, {}, {}, 0 });
            // At most two leading spaces are dropped, so deeper indents keep their relative shape.
            open->lines.push_back (line.substr (std::min (indent, size_t (2))));
        }
    }
    return help;
}

// "0 done, 1 the render failed, 2 bad command line." as a list of statuses, when it is one.
std::vector<std::pair<std::string, std::string>> statusList (std::string text)
{
    // It is all or nothing: each piece between ", " must be digits, a space and a meaning. In "1
    // failed, see the log" the piece "see the log" has no number, so the result is empty and the
    // caller prints a normal paragraph.
    std::vector<std::pair<std::string, std::string>> statuses;
    if (! text.empty() && text.back() == '.')
        text.pop_back();
    size_t start = 0;
    while (start <= text.size())
    {
        auto end = text.find (", ", start);
        if (end == std::string::npos)
            end = text.size();
        const auto piece = text.substr (start, end - start);
        const auto space = piece.find (' ');
        if (space == std::string::npos || space == 0
            || ! std::all_of (piece.begin(), piece.begin() + long (space), [] (char c) { return std::isdigit (static_cast<unsigned char> (c)); }))
            return {};
        statuses.emplace_back (piece.substr (0, space), piece.substr (space + 1));
        start = end + 2;
    }
    return statuses;
}

// Each block brings its own opening macro, except a paragraph that comes first: the section
// heading has already begun one, so .PP is left out there.
std::string renderBlocks (const Section& section, const std::string& program)
{
    std::string out;
    bool first = true;
    for (const auto& block : section.blocks)
    {
        switch (block.kind)
        {
            case Block::Kind::paragraph:
            {
                std::vector<std::pair<std::string, std::string>> statuses;
                if (section.title == "EXIT STATUS")
                    statuses = statusList (block.text);
                if (! statuses.empty())
                {
                    for (const auto& [code, meaning] : statuses)
                        out += ".TP\n.B " + code + "\n" + protectLine (styled (meaning, program, Context::running)) + "\n";
                    break;
                }
                if (! first)
                    out += ".PP\n";
                out += protectLine (styled (block.text, program, Context::running)) + "\n";
                break;
            }
            case Block::Kind::item:
                // .TP takes the next line as the tag and what follows as the indented text, so the
                // term has to stay on a line of its own.
                out += ".TP\n" + protectLine (styled (block.term, program, Context::term)) + "\n";
                if (! block.text.empty())
                    out += protectLine (styled (block.text, program, Context::running)) + "\n";
                break;
            case Block::Kind::verbatim:
                // Between .nf and .fi roff keeps line breaks as typed. These lines are escaped but
                // get no fonts, since they are shown literally.
                out += ".PP\n.RS 4\n.nf\n";
                for (const auto& line : block.lines)
                    out += protectLine (escaped (line)) + "\n";
                out += ".fi\n.RE\n";
                break;
        }
        first = false;
    }
    return out;
}

// A bare double quote would end the macro argument early, so it is written as \(dq.
std::string quotedArgument (std::string_view text)
{
    std::string result = "\"";
    for (const char c : text)
        result += c == '"' ? std::string ("\\(dq") : escaped (std::string_view (&c, 1));
    return result + "\"";
}
} // namespace

std::string helpToMan (const ManPageInfo& info, std::string_view helpText, std::string_view supplement)
{
    auto help = parseHelp (helpText, info.program);

    // The supplement's sections, in its own order.
    std::vector<Section> sections = std::move (help.sections);
    {
        Section* target = nullptr;
        for (const auto& line : splitLines (supplement))
        {
            if (line.rfind (".SH ", 0) == 0)
            {
                auto title = trimmed (std::string_view (line).substr (4));
                if (title.size() >= 2 && title.front() == '"' && title.back() == '"')
                    title = title.substr (1, title.size() - 2);
                // Looked up afresh at each .SH line, because adding a section can move the ones
                // before it. Supplement lines ahead of the first .SH have no target and are
                // skipped.
                target = &sectionNamed (sections, upper (title));
            }
            else if (target != nullptr)
                target->roff += line + "\n";
        }
    }

    // The sort has to be stable: titles sharing rank 4 keep the order in which they first
    // appeared. It also has to come after the merge, which holds a pointer into this vector.
    std::stable_sort (sections.begin(), sections.end(),
                      [] (const Section& a, const Section& b) { return rankOf (a.title) < rankOf (b.title); });

    std::string out = ".\\\" Made from the text of " + info.program + " --help: change that text, not this page.\n";
    out += ".TH " + quotedArgument (upper (info.program)) + " " + info.section + " \"" + info.date + "\" \"" + info.source + "\" \""
           + info.manual + "\"\n";

    const auto nameSection = std::find_if (sections.begin(), sections.end(), [] (const Section& s) { return s.title == "NAME"; });
    out += ".SH NAME\n";
    if (nameSection != sections.end())
        out += nameSection->roff;
    else
        out += escaped (info.program) + "\n";

    if (! help.synopsis.empty())
    {
        out += ".SH SYNOPSIS\n";
        // Without .br roff would run the usage lines together into one paragraph.
        for (size_t i = 0; i < help.synopsis.size(); ++i)
            out += (i > 0 ? ".br\n" : "") + protectLine (styled (help.synopsis[i], info.program, Context::synopsis)) + "\n";
    }

    for (const auto& section : sections)
    {
        if (section.title == "NAME" || (section.blocks.empty() && section.roff.empty()))
            continue;
        out += ".SH " + quotedArgument (section.title) + "\n" + renderBlocks (section, info.program);
        // Added text starts a paragraph of its own unless it opens with one.
        const bool opensParagraph = section.roff.rfind (".PP", 0) == 0 || section.roff.rfind (".TP", 0) == 0
                                    || section.roff.rfind (".SS", 0) == 0 || section.roff.rfind (".IP", 0) == 0;
        // .PP separates added text from the blocks before it. With no blocks the heading has just
        // started a paragraph, so none is needed.
        if (! section.roff.empty())
            out += (section.blocks.empty() || opensParagraph ? "" : ".PP\n") + section.roff;
    }
    return out;
}
