// One process's part in the machine-wide rule: polls once against the given site and vendor
// folder, as an instance of the plug-in in some host would, waits for a download it started, and
// prints the result. The update tests start two of these on one folder.
//   emberforge_update_probe SITE_ROOT VENDOR_FOLDER

#include "update/UpdateCheck.h"

#include <chrono>
#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: emberforge_update_probe SITE_ROOT VENDOR_FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    cvn::testing::useSite ({ juce::String (argv[1]), juce::File (juce::String (argv[2])) });
    cvn::pollUpdates();
    const bool started = cvn::testing::downloadRunning();
    while (cvn::testing::downloadRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    std::cout << "started=" << (started ? 1 : 0) << " available=" << (cvn::updateAvailable() ? 1 : 0)
              << " url=" << cvn::updateUrl() << std::endl;
    return 0;
}
