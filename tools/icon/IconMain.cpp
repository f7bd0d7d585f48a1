// emberforge-icon: writes the application icon, made from the logo the editor draws, as the
// scalable SVG and as PNGs at the sizes desktops look for. Used by the build; not installed.
//   emberforge-icon FOLDER NAME SIZE...   writes FOLDER/NAME.svg and FOLDER/<SIZE>x<SIZE>/NAME.png

#include "ui/Logo.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

namespace
{
constexpr double iconUnits = 256.0;   // the icon's view box is square, iconUnits wide
constexpr double tileInset = 8.0;     // the tile leaves a margin, as icon themes do
constexpr double logoShare = 0.82;    // of the tile's width taken by the logo

// The logo on a rounded tile of the editor's panel colour, so its accent reads on light and dark
// desktops alike. The logo's own group is copied unchanged and placed by one transform.
std::unique_ptr<juce::XmlElement> iconSvg()
{
    const auto logo = juce::XmlDocument::parse (juce::String::fromUTF8 (logoSvgText()));
    if (logo == nullptr)
        return nullptr;
    const auto box = juce::StringArray::fromTokens (logo->getStringAttribute ("viewBox"), " ", "");
    auto* group = logo->getChildByName ("g");
    if (box.size() != 4 || group == nullptr)
        return nullptr;
    const double x = box[0].getDoubleValue(), y = box[1].getDoubleValue();
    const double w = box[2].getDoubleValue(), h = box[3].getDoubleValue();

    const double tile = iconUnits - 2.0 * tileInset;
    const double scale = tile * logoShare / w;
    const auto number = [] (double v) { return juce::String (v, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); };

    auto svg = std::make_unique<juce::XmlElement> ("svg");
    svg->setAttribute ("xmlns", "http://www.w3.org/2000/svg");
    svg->setAttribute ("viewBox", "0 0 " + number (iconUnits) + " " + number (iconUnits));
    svg->setAttribute ("width", number (iconUnits));
    svg->setAttribute ("height", number (iconUnits));

    auto* background = svg->createNewChildElement ("rect");
    background->setAttribute ("x", number (tileInset));
    background->setAttribute ("y", number (tileInset));
    background->setAttribute ("width", number (tile));
    background->setAttribute ("height", number (tile));
    background->setAttribute ("rx", number (tile * 0.18));
    background->setAttribute ("fill", "#" + Palette::panel.toDisplayString (false));
    background->setAttribute ("stroke", "#" + Palette::outline.toDisplayString (false));
    background->setAttribute ("stroke-width", "4");

    auto* placed = new juce::XmlElement (*group);
    placed->setAttribute ("transform", "translate(" + number (iconUnits / 2) + " " + number (iconUnits / 2) + ") scale(" + number (scale)
                                           + ") translate(" + number (-(x + w / 2)) + " " + number (-(y + h / 2)) + ")");
    svg->addChildElement (placed);
    return svg;
}

bool writePng (const juce::Drawable& drawing, int size, const juce::File& file)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (image);
        drawing.drawWithin (g, juce::Rectangle<float> (0.0f, 0.0f, float (size), float (size)), juce::RectanglePlacement::centred, 1.0f);
    }
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        return false;
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::cerr << "usage: emberforge-icon FOLDER NAME SIZE...\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String name (argv[2]);

    const auto svg = iconSvg();
    if (svg == nullptr)
    {
        std::cerr << "emberforge-icon: the logo's SVG does not parse\n";
        return 1;
    }
    folder.createDirectory();
    const auto svgFile = folder.getChildFile (name + ".svg");
    if (! svgFile.replaceWithText (svg->toString() + "\n", false, false, "\n"))
    {
        std::cerr << "emberforge-icon: cannot write " << svgFile.getFullPathName() << "\n";
        return 1;
    }

    const auto drawing = juce::Drawable::createFromSVG (*svg);
    if (drawing == nullptr)
        return 1;
    for (int i = 3; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();
        const auto file = folder.getChildFile (juce::String (size) + "x" + juce::String (size)).getChildFile (name + ".png");
        if (size < 1 || ! writePng (*drawing, size, file))
        {
            std::cerr << "emberforge-icon: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
