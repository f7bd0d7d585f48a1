/*
 * Builds, lays out and paints a settings card that stays hidden until shown and closes on Escape,
 * on its X or on a click beside it. init fills it with boxes bound to plugin parameters, and
 * addChoiceRow appends boxes that report to a callback instead. Both kinds share one list, whose
 * order gives the row numbers and the positions on the card. resized works out the card and logo
 * rectangles that paint and mouseDown read, so it has to run again after a row is added.
 */
#include "SettingsOverlay.h"

#include "FontCompat.h"
#include "Logo.h"
#include "Palette.h"

#include <algorithm>

juce::String SettingsOverlay::makerSite() { return JucePlugin_ManufacturerWebsite; }

SettingsOverlay::SettingsOverlay() : siteLink (juce::URL (makerSite()).getDomain(), juce::URL (makerSite()))
{
    setComponentID ("settingsOverlay");
    setWantsKeyboardFocus (true); // so that Escape reaches it once it is open
    closeButton.setComponentID ("settingsCloseButton");
    siteLink.setComponentID ("settingsSiteLink");
}

SettingsOverlay::~SettingsOverlay() = default;

void SettingsOverlay::init (juce::AudioProcessorValueTreeState& state, const std::vector<Row>& rows, const juce::String& versionText)
{
    logo = createLogoDrawable();
    version = versionText;

    for (const auto& row : rows)
    {
        // On the heap because the attachment, or the change callback of a choice row, keeps a
        // reference to the box: when the list grows, only the pointers move.
        auto control = std::make_unique<RowControl>();
        control->label = row.label;
        auto& box = control->box;
        box.setComponentID ("settings-" + row.paramID);
        box.addItemList (row.choices, 1);
        box.setTooltip (row.tooltip);
        box.setColour (juce::ComboBox::textColourId, Palette::text);
        box.setColour (juce::ComboBox::backgroundColourId, Palette::surface);
        box.setColour (juce::ComboBox::outlineColourId, Palette::outline);
        addAndMakeVisible (box);
        // Made after the items are in, since the attachment selects the parameter's current item
        // at once and works out which one from the number of items.
        control->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, row.paramID, box);
        rowControls.push_back (std::move (control));
    }

    closeButton.setButtonText ("X");
    closeButton.setColour (juce::TextButton::textColourOffId, Palette::textMuted);
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);

    siteLink.setColour (juce::HyperlinkButton::textColourId, Palette::accent);
    addAndMakeVisible (siteLink);

    setInterceptsMouseClicks (true, true);
    setVisible (false);
    resized();
}

void SettingsOverlay::addChoiceRow (const juce::String& label, const juce::StringArray& choices, const juce::String& tooltip,
                                    std::function<void (int)> onChoose)
{
    auto control = std::make_unique<RowControl>();
    control->label = label;
    auto& box = control->box;
    box.setComponentID ("settings-" + label.toLowerCase());
    box.addItemList (choices, 1);
    box.setTooltip (tooltip);
    box.setColour (juce::ComboBox::textColourId, Palette::text);
    box.setColour (juce::ComboBox::backgroundColourId, Palette::surface);
    box.setColour (juce::ComboBox::outlineColourId, Palette::outline);
    // showChoice can leave the box with nothing selected, index -1, and that is not passed on as a
    // choice.
    box.onChange = [&box, onChoose] {
        if (box.getSelectedItemIndex() >= 0 && onChoose)
            onChoose (box.getSelectedItemIndex());
    };
    addAndMakeVisible (box);
    rowControls.push_back (std::move (control));
    resized();
}

// Rows count from 0 with the parameter rows first: after init with two rows, the first added
// choice row is row 2. The box changes without a notification, so showing a choice does not call
// onChoose.
void SettingsOverlay::showChoice (int row, int index)
{
    auto& box = rowControls[size_t (row)]->box;
    if (index < 0)
        box.setText ({}, juce::dontSendNotification);
    else if (box.getSelectedItemIndex() != index)
        box.setSelectedItemIndex (index, juce::dontSendNotification);
}

bool SettingsOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    setVisible (false);
    return true;
}

void SettingsOverlay::resized()
{
    // With three rows the card is 34 * 3 + 210 = 312 high. The rows start 154 below its top and
    // the last box ends 64 above its bottom, which leaves room for the version line.
    const int cardHeight = rowPitch * int (rowControls.size()) + 210;
    cardBounds = { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
    const int x = cardBounds.getX(), y = cardBounds.getY();
    closeButton.setBounds (x + 328, y + 8, 24, 24);
    logoBounds = { x + 40, y + 16, 280, 92 };
    siteLink.setBounds (x, y + 112, cardWidth, 20);
    for (size_t i = 0; i < rowControls.size(); ++i)
        rowControls[i]->box.setBounds (x + 130, y + 154 + rowPitch * int (i), 210, 26);
}

void SettingsOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xCC000000));

    const auto card = cardBounds.toFloat();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (Palette::grid);
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, std::max (0.0f, card.getWidth() - 1.0f),
                            std::max (0.0f, card.getHeight() - 1.0f), 10.0f, 1.2f);

    if (logo != nullptr)
        logo->drawWithin (g, logoBounds.toFloat(), juce::RectanglePlacement::centred, 1.0f);

    const int left = cardBounds.getX() + 16, right = cardBounds.getRight() - 16;
    if (right > left)
    {
        g.setColour (Palette::outline);
        g.fillRect (left, siteLink.getBottom() + 6, right - left, 1);
    }

    g.setFont (cvn::fonts::withHeight (12.0f));
    g.setColour (Palette::textMuted);
    for (const auto& row : rowControls)
        g.drawText (row->label, cardBounds.getX() + 20, row->box.getY(), 106, row->box.getHeight(), juce::Justification::centredLeft, true);

    g.setFont (cvn::fonts::withHeight (11.0f));
    g.setColour (Palette::textDim);
    g.drawText ("version " + version, cardBounds.getRight() - 140, cardBounds.getBottom() - 40, 120, 26,
                juce::Justification::centredRight, true);
}

void SettingsOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the boxes, the link and the X go to those children, so only the card's bare parts
    // and the dark surround arrive here.
    if (! cardBounds.contains (e.getPosition()))
        setVisible (false);
}

void SettingsOverlay::visibilityChanged()
{
    if (isVisible())
    {
        resized();
        // Raised without taking the keyboard focus: Escape works once the focus is given to the
        // overlay or to something in it.
        toFront (false);
    }
}
