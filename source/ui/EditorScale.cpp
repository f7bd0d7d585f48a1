/*
 * Keeps the editor's scale within its limits and carries the default for new instances in a small
 * XML file; the value passes through clamped on reading as well as on writing, so an edited file
 * cannot bring in a size out of range.
 */
#include "EditorScale.h"

#include <cmath>

namespace editorscale
{
float clamped (float scale)
{
    if (! std::isfinite (scale))
        return 1.0f;
    return juce::jlimit (smallest, largest, scale);
}

juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Corvenne Studio")
        .getChildFile ("emberforge-editor.xml");
}

float rememberedDefault()
{
    const auto xml = juce::XmlDocument::parse (settingsFile());
    // A missing, broken or differently tagged file counts as no choice made.
    if (xml == nullptr || ! xml->hasTagName ("EmberforgeEditor") || ! xml->hasAttribute ("scale"))
        return 1.0f;
    return clamped (float (xml->getDoubleAttribute ("scale", 1.0)));
}

void rememberAsDefault (float scale)
{
    juce::XmlElement xml ("EmberforgeEditor");
    xml.setAttribute ("scale", double (clamped (scale)));
    const auto file = settingsFile();
    if (file.getParentDirectory().createDirectory())
        xml.writeTo (file);
}
} // namespace editorscale
