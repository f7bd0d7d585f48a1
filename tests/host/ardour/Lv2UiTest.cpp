// The LV2 build's editor in a UI host of the test's own, embedded in the host's window on a
// private X server: it asks for its design size, and when the host resizes it (the UI's resize
// interface, as a host does when its window is dragged) it draws itself at the new size, read
// back from the screen; the size goes with the instance's state.

#include "MinimalLv2Host.h"
#include "host/OwnDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

namespace
{
// The sizes the UI asks its host for, through the host's resize feature.
struct RequestedSizes
{
    std::vector<std::pair<int, int>> sizes;
    static int request (LV2UI_Feature_Handle handle, int width, int height)
    {
        static_cast<RequestedSizes*> (handle)->sizes.emplace_back (width, height);
        return 0;
    }
};

juce::File screensFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("editor-screens");
}
} // namespace

TEST (Lv2Ui, OpensAtItsDesignSizeAndDrawsItselfAtTheSizeTheHostGivesIt)
{
    auto& display = processDisplay();
    ASSERT_TRUE (display.running()) << "Xvfb did not start (scripts/setup.sh installs it)";
    MinimalLv2Host host;
    ASSERT_TRUE (host.ready());

    // The UI the bundle declares, and its binary.
    LilvUIs* uis = lilv_plugin_get_uis (host.lilvPlugin());
    ASSERT_NE (uis, nullptr);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
    char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    const std::string binary (binaryPath), bundle (bundlePath);
    lilv_free (binaryPath);
    lilv_free (bundlePath);
    lilv_uis_free (uis);
    void* library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto descriptorAt = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (descriptorAt, nullptr);
    const LV2UI_Descriptor* descriptor = nullptr;
    for (uint32_t i = 0; descriptor == nullptr; ++i)
    {
        const auto* d = descriptorAt (i);
        ASSERT_NE (d, nullptr) << "no descriptor for " << uiUri;
        if (uiUri == d->URI)
            descriptor = d;
    }

    // The host's window, which the UI embeds itself in.
    juce::Component window;
    window.setOpaque (true);
    window.setBounds (20, 10, 1500, 900);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.getWindowHandle(), nullptr);

    // Opens the UI of a host's plug-in in the window; the host's resize feature records its asks.
    const auto open = [&] (MinimalLv2Host& owner, RequestedSizes& requests) {
        LV2UI_Resize hostResize { &requests, RequestedSizes::request };
        const LV2_Feature parentFeature { LV2_UI__parent, window.getWindowHandle() };
        const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, owner.handle() };
        const LV2_Feature mapFeature { LV2_URID__map, owner.uridMap() };
        const LV2_Feature resizeFeature { LV2_UI__resize, &hostResize };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] { &parentFeature, &instanceFeature, &mapFeature, &resizeFeature, &idleFeature, nullptr };
        LV2UI_Widget widget = nullptr;
        return descriptor->instantiate (descriptor, EMBERFORGE_LV2_URI, bundle.c_str(),
                                        [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, features);
    };
    RequestedSizes requested;
    LV2UI_Handle handle = open (host, requested);
    ASSERT_NE (handle, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    const auto* uiResize = static_cast<const LV2UI_Resize*> (descriptor->extension_data (LV2_UI__resize));
    ASSERT_NE (idle, nullptr);
    ASSERT_NE (uiResize, nullptr);

    // The host drives the UI's events from its own loop, as LV2 hosts do, between its own.
    const auto runUntil = [&] (auto condition) {
        return pollUntil (condition, [&] {
            idle->idle (handle);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        });
    };
    screensFolder().createDirectory();
    juce::Rectangle<int> placed;
    EXPECT_TRUE (runUntil ([&] {
        placed = findScaledEditorOnScreen (display.screen(), 1.0f);
        return ! placed.isEmpty();
    })) << "no 920 x 520 editor reached the screen";
    ASSERT_FALSE (requested.sizes.empty()) << "the UI never asked for its size";
    EXPECT_EQ (requested.sizes.back(), std::make_pair (920, 520));

    // The host's window is dragged to 150 %: the UI is told its new size and draws itself at it.
    uiResize->ui_resize (handle, 1380, 780);
    EXPECT_TRUE (runUntil ([&] {
        placed = findScaledEditorOnScreen (display.screen(), 1.5f);
        return ! placed.isEmpty();
    })) << "no 1380 x 780 editor reached the screen";
    if (! placed.isEmpty())
        writePng (display.screen().getClippedImage (placed), screensFolder().getChildFile ("lv2-editor-150.png"));
    else
        writePng (display.screen(), screensFolder().getChildFile ("lv2-editor-150-not-found.png"));

    // The size goes with the instance's state: restored into a second instance, whose UI opens at
    // it with no remembered default to fall back on.
    std::unique_ptr<LilvState, void (*) (LilvState*)> saved (host.saveState(), lilv_state_free);
    ASSERT_NE (saved, nullptr);
    descriptor->cleanup (handle);
    const auto remembered = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile ("Corvenne Studio/emberforge-editor.xml");
    remembered.deleteFile();
    MinimalLv2Host second;
    ASSERT_TRUE (second.ready());
    second.restore (saved.get());
    RequestedSizes secondRequests;
    handle = open (second, secondRequests);
    ASSERT_NE (handle, nullptr);
    EXPECT_TRUE (runUntil ([&] { return ! secondRequests.sizes.empty(); }));
    if (! secondRequests.sizes.empty())
    {
        EXPECT_EQ (secondRequests.sizes.back(), std::make_pair (1380, 780)) << "the restored instance's UI asks for its saved size";
    }
    descriptor->cleanup (handle);
    remembered.deleteFile();
    window.removeFromDesktop();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    dlclose (library);
}
