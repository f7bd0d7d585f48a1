// What a version list does to the result: a newer version of this product sets the flag, anything
// else clears it, and the badge's address never leaves the maker's site.

#include "UpdateFixture.h"

namespace
{
struct Case
{
    const char* what;
    juce::String document;
    bool available;
    juce::String urlPath; // the url expected, relative to the site root ("" is the root itself)
};

juce::String product (const juce::String& members) { return "{\"emberforge\": {" + members + "}}"; }
juce::String published (const juce::String& version) { return product ("\"version\": \"" + version + "\", \"url\": \"ROOTdownload\""); }

juce::String deeplyNested()
{
    juce::String s;
    for (int i = 0; i < 200000; ++i)
        s << "[";
    return s;
}

juce::String huge()
{
    // A newer version, buried in a document far larger than any version list.
    return "{\"padding\": \"" + juce::String::repeatedString ("x", 3 << 20) + "\", \"emberforge\": {\"version\": \"9.0.0\", \"url\": \"ROOTdl\"}}";
}

std::vector<Case> cases()
{
    return {
        { "the same version", published ("1.2.0"), false, "download" },
        { "a patch newer", published ("1.2.1"), true, "download" },
        { "a minor newer, two tokens", published ("1.3"), true, "download" },
        { "a major newer, one token", published ("2"), true, "download" },
        { "older", published ("1.1.9"), false, "download" },
        { "much older", published ("0.9"), false, "download" },
        { "leading zero", published ("01.3.0"), true, "download" },
        { "a suffix", published ("1.3.0-beta"), false, "download" },
        { "a leading space", published (" 1.3.0"), false, "download" },
        { "only zeros and dots", published ("0.0.0"), false, "download" },
        { "only dots", published ("..."), false, "download" },
        { "an empty version", published (""), false, "download" },
        { "a version that is a number", product ("\"version\": 1.3, \"url\": \"ROOTdownload\""), false, "download" },
        { "no version", product ("\"url\": \"ROOTdownload\""), false, "download" },
        { "no url", product ("\"version\": \"1.3.0\""), true, "" },
        { "a url that is a number", product ("\"version\": \"1.3.0\", \"url\": 7"), true, "" },
        { "a url off the site", product ("\"version\": \"1.3.0\", \"url\": \"https://elsewhere.example/download\""), true, "" },
        { "a url that only looks alike", product ("\"version\": \"1.3.0\", \"url\": \"https://updates.example.invalid.elsewhere.example/\""), true, "" },
        { "a url padded with spaces", product ("\"version\": \"1.3.0\", \"url\": \"  ROOTnews \""), true, "news" },
        { "no product member", "{\"other\": {\"version\": \"3.0.0\", \"url\": \"ROOTx\"}}", false, "" },
        { "a product that is no object", "{\"emberforge\": \"1.3.0\"}", false, "" },
        { "not an object", "[1, 2, 3]", false, "" },
        { "not JSON", "<html>Not found</html>", false, "" },
        { "empty", "", false, "" },
        { "nested beyond reason", deeplyNested(), false, "" },
        { "huge", huge(), false, "" },
    };
}
} // namespace

class VersionDocument : public UpdateFixture
{
};

// Each document applied after one that set the flag: none may leave that stale flag behind.
TEST_F (VersionDocument, DecidesTheFlagAndTheAddress)
{
    for (const auto& c : cases())
    {
        cvn::applyVersionDocument (published ("5.0.0").replace ("ROOT", siteRoot));
        ASSERT_TRUE (cvn::updateAvailable());

        cvn::applyVersionDocument (c.document.replace ("ROOT", siteRoot));
        EXPECT_EQ (cvn::updateAvailable(), c.available) << c.what;
        EXPECT_EQ (cvn::updateUrl(), siteRoot + c.urlPath) << c.what;
    }
}
