#pragma once

// Each update test starts from a fresh process state, with its own empty vendor folder and a site
// root of its choosing, and leaves the process as it found it.

#include "support/WaitUntil.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>


class UpdateFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        original = cvn::testing::site();
        folder = juce::File::createTempFile ("vendor");
        cvn::testing::resetProcessState();
        useRoot ("https://updates.example.invalid/");
    }

    void TearDown() override
    {
        cvn::testing::resetProcessState();
        cvn::testing::useSite (original);
        folder.deleteRecursively();
    }

    void useRoot (const juce::String& root)
    {
        siteRoot = root;
        cvn::testing::useSite ({ root, folder });
    }

    // Polls as the message thread does, then waits for a download it started to end.
    void pollAndWait()
    {
        cvn::pollUpdates();
        waitUntil ([] { return ! cvn::testing::downloadRunning(); });
        ASSERT_FALSE (cvn::testing::downloadRunning()) << "the download must end within its timeout";
    }

    // A version list that publishes the given version and url for this product.
    static juce::String listPublishing (const juce::String& version, const juce::String& url)
    {
        return "{\"other\": {\"version\": \"9.9.9\"},\n \"emberforge\": {\"version\": \"" + version + "\", \"url\": \"" + url + "\"}}\n";
    }

    juce::File list() const { return folder.getChildFile ("rv.dat"); }
    juce::File stamp() const { return folder.getChildFile ("rs.dat"); }

    cvn::testing::Site original;
    juce::File folder;
    juce::String siteRoot;
};
