// emberforge-manpage: writes a program's manual page from its --help text (standard input) and a
// supplement of the sections --help leaves out. Used by the build; not installed.
//   emberforge-manpage PROGRAM SECTION DATE SOURCE SUPPLEMENT OUTPUT < help.txt

#include "HelpToMan.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

int main (int argc, char* argv[])
{
    if (argc != 7)
    {
        std::cerr << "usage: emberforge-manpage PROGRAM SECTION DATE SOURCE SUPPLEMENT OUTPUT < help.txt\n";
        return 2;
    }
    std::ifstream supplementFile (argv[5], std::ios::binary);
    if (! supplementFile)
    {
        std::cerr << "emberforge-manpage: cannot read " << argv[5] << "\n";
        return 1;
    }
    const std::string supplement ((std::istreambuf_iterator<char> (supplementFile)), std::istreambuf_iterator<char>());
    const std::string help ((std::istreambuf_iterator<char> (std::cin)), std::istreambuf_iterator<char>());
    if (help.find ("Usage: ") != 0)
    {
        std::cerr << "emberforge-manpage: the help text does not begin with \"Usage: \"\n";
        return 1;
    }

    ManPageInfo info;
    info.program = argv[1];
    info.section = argv[2];
    info.date = argv[3];
    info.source = argv[4];
    std::ofstream out (argv[6], std::ios::binary);
    out << helpToMan (info, help, supplement);
    out.close();
    if (! out)
    {
        std::cerr << "emberforge-manpage: cannot write " << argv[6] << "\n";
        return 1;
    }
    return 0;
}
