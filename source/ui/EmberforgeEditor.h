#pragma once

// The plug-in's window: header with logo and selectors, the side panel (wet EQ bands or the
// input gate) beside the display and meter, and the selected engine's knob page next to the
// output section. Follows the processor on a timer.
//
// Everything is laid out in the 920 x 520 design's coordinates on one content component, which
// is scaled as a whole to the editor's size: the host's and the corner's resizing, the settings
// layer's SIZE row and the saved size all set that one scale. The host's own display scale stays
// the framework's (the editor's transform).

#include "CornerLayer.h"
#include "CorvenneLookAndFeel.h"
#include "EnginePages.h"
#include "GainMeter.h"
#include "GateScope.h"
#include "HeaderButtons.h"
#include "KnobCell.h"
#include "PowerButton.h"
#include "SettingsOverlay.h"
#include "UserPresetActions.h"
#include "WetEQDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class EmberforgeProcessor;

class EmberforgeEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::TooltipClient, private juce::FocusChangeListener
{
public:
    explicit EmberforgeEditor (EmberforgeProcessor&);
    ~EmberforgeEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;
    // The frame's own tips: the meter's, which lets the mouse through to the frame.
    juce::String getTooltip() override;

    // The editor's size as a scale of the design size (0.75 to 2), kept in the processor's state
    // and remembered for new instances.
    float getEditorScale() const { return scale; }
    void setEditorScale (float newScale);
    juce::Component& getContent() { return content; }

    // The preset menu's item IDs: factory presets are their bank index + 1, then these ranges.
    static constexpr int userItemBase = 10000, unreadableItemBase = 20000;
    enum PresetAction
    {
        saveAsItem = 30001, saveItem, renameItem, deleteItem, importItem, exportItem, showFolderItem
    };
    // What choosing an item of the preset menu does (the dialogs answer asynchronously).
    void choosePresetMenuItem (int itemId);
    UserPresetActions& userPresets() { return presetActions; }

    static constexpr int width = 920, height = 520;
    static constexpr int timerPeriodMs = 66;
    static constexpr int pageTop = 356;

    // The badge's text: "AUTO" while off, with the gain applied ("AUTO +1.2 dB") while on.
    static juce::String autoGainText (bool on, float gainDb);

private:
    friend struct EditorProbe; // the tests' view of the layout

    struct Section
    {
        juce::String title;
        std::vector<std::unique_ptr<KnobCell>> cells;
        juce::Rectangle<int> bounds;
        int page = -1; // engine index, -1 on every page
    };

    struct BandRow
    {
        juce::TextButton onButton, typeButton;
        std::unique_ptr<KnobCell> freqCell, gainCell, qCell;
        std::unique_ptr<juce::ButtonParameterAttachment> onAttachment;
        juce::Rectangle<int> bounds;
        juce::RangedAudioParameter* type = nullptr; // looked up once: the timer reads it every tick
    };

    // The design-sized layer every control sits on; it draws the focus ring over its children.
    struct Content : juce::Component
    {
        void paintOverChildren (juce::Graphics&) override;
        juce::Rectangle<int> focusRing;
    };

    // Tooltips at the editor's scale, so they read at the size of the controls they explain.
    struct TooltipLookAndFeel : CorvenneLookAndFeel
    {
        float scale = 1.0f;
        juce::Rectangle<int> getTooltipBounds (const juce::String& tip, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
        void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    };

    EmberforgeProcessor& audioProcessor; // not "processor": the framework's editor has a member of that name

    CorvenneLookAndFeel mainLookAndFeel, presetLookAndFeel, engineLookAndFeel;
    TooltipLookAndFeel tooltipLookAndFeel;
    Content content;
    float scale = 1.0f;
    float rememberedScale = 0.0f;       // the default last written for new instances
    juce::uint32 scaleChangedAtMs = 0;  // written a little after the last change, not per drag step
    std::unique_ptr<juce::Drawable> logo;
    juce::ComboBox engineBox;
    PresetComboBox presetBox;
    juce::TextButton prevPresetButton { "<" }, nextPresetButton { ">" };
    juce::TextButton prevEngineButton { "<" }, nextEngineButton { ">" };
    HeaderGlyphButton undoButton { "undo", HeaderGlyphButton::Glyph::undo };
    HeaderGlyphButton redoButton { "redo", HeaderGlyphButton::Glyph::redo };
    AbSwitchButton abButton;
    AbCopyButton abCopyButton;
    PowerButton bypassButton;
    juce::TextButton oversamplingBadge;
    juce::String oversamplingText;
    int lastPresetIndex = -2;
    int lastPresetEngine = -1;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> engineAttachment;
    WetEQDisplay eqDisplay;
    GainMeter gainMeter;
    UserPresetActions presetActions;
    std::vector<UserPreset> menuPresets; // the user presets the menu lists, by item ID - userItemBase
    std::vector<Section> sections;
    std::array<std::vector<int>, numEngines> pageSections;
    std::array<BandRow, 3> bandRows;
    int selectedBand = 1;
    GateScope gateScope;
    juce::TextButton eqViewButton { "EQ" }, gateViewButton { "GATE" };
    juce::TextButton gateOnButton;
    std::unique_ptr<juce::ButtonParameterAttachment> gateOnAttachment;
    juce::TextButton autoGainBadge { "AUTO" };
    std::unique_ptr<juce::ButtonParameterAttachment> autoGainAttachment;
    std::array<std::unique_ptr<KnobCell>, 7> gateCells;
    std::array<juce::Rectangle<int>, 3> gateGroupBounds;
    bool showGate = false;
    int lastEngine = -1;
    juce::Colour currentAccent;
    CornerLayer cornerLayer;
    SettingsOverlay settingsOverlay;
    juce::Rectangle<int> logoArea { 10, 4, 100, 44 };
    bool logoHover = false;
    std::unique_ptr<juce::AlertWindow> dialog;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::Rectangle<int> hintedWindowBounds; // the standalone window's, when its size hints were last set

    juce::AudioProcessorValueTreeState& tree();
    int addSection (const juce::String& title, const std::vector<ControlSpec>& controls, int page);
    void buildBandRows();
    void buildGatePanel();
    void layoutPage (const std::vector<int>& page, int top);
    void applyView();
    void rebuildPresetMenu();
    void stepEngine (int delta);
    void showPage (int engine);
    void showPresetOf (int engine);
    void followBandTypes();
    void buildAutoGainBadge();
    void followAutoGain();
    void setLogoHover (bool hover);
    void buildHeaderControls();
    void followSession();
    void addUserSection (juce::PopupMenu& root);

    // Dialogs, all asynchronous and inside the editor's window.
    void promptForName (const juce::String& title, const juce::String& initialName, const juce::String* initialCategory,
                        std::function<void (const juce::String&, const juce::String&)> onOk);
    void confirm (const juce::String& title, const juce::String& message, const juce::String& yes, std::function<void()> onYes);
    void tell (const juce::String& title, const juce::String& message);
    void showDialog (std::unique_ptr<juce::AlertWindow> window, std::function<void (int, juce::AlertWindow&)> onClose);
    // Runs an action that may find the name taken: asks, then runs it again allowed to replace.
    void runReplacing (const juce::String& title, std::function<UserPresetLibrary::Result (bool overwrite)> action);
    void saveAsDialog();
    void renameDialog();
    void deleteDialog();
    void importDialog();
    void exportDialog();
    void layoutContent();
    void followScaleOfState();
    void rememberScaleWhenSettled (bool now);
    void globalFocusChanged (juce::Component* focused) override;
    void toggleSettings();
    void followOversampling();
    void followBypass();
    void tellWindowManager();
    void setFocusOrder();
    void followFocus();
    juce::Point<int> toDesign (juce::Point<float> editorPosition) const;

    void paintHeader (juce::Graphics&);
    void paintSidePanel (juce::Graphics&);
    void paintSections (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmberforgeEditor)
};
