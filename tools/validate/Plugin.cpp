/*
 * Turns a path into the bundles to test, and a bundle into a live plug-in. A folder's extension
 * decides its format through kKinds, and that format later picks the loader. The Plugin methods
 * defined here rest on the virtual bus queries and the params list, so they work alike for each
 * format.
 */
#include "Plugin.h"

#include "ComponentPlugin.h"
#include "HostedPlugin.h"

namespace juce
{
// juce_events' Linux message loop; not declared in its headers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace vv
{
juce::String formatName (Format format)
{
    switch (format)
    {
        case Format::vst3: return "VST3";
        case Format::lv2: return "LV2";
        case Format::component: return "Component";
    }
    return {};
}

namespace
{
struct Kind
{
    const char* folder;
    const char* extension;
    Format format;
};

// The order here is the order of findBundles' result: VST3 bundles first, then LV2, then
// Component.
constexpr Kind kKinds[] = {
    { "VST3", ".vst3", Format::vst3 },
    { "LV2", ".lv2", Format::lv2 },
    { "Component", ".component", Format::component },
};

bool addIfBundle (const juce::File& dir, std::vector<Bundle>& out)
{
    for (const auto& kind : kKinds)
    {
        if (dir.isDirectory() && dir.hasFileExtension (kind.extension))
        {
            out.push_back ({ dir.getFileNameWithoutExtension(), kind.format, dir });
            return true;
        }
    }
    return false;
}
} // namespace

std::vector<Bundle> findBundles (const juce::File& root)
{
    std::vector<Bundle> result;
    // A root that is itself a bundle ends the search, so its inner folders are not scanned.
    if (addIfBundle (root, result))
        return result;

    for (const auto& kind : kKinds)
    {
        auto dirs = root.getChildFile (kind.folder).findChildFiles (juce::File::findDirectories, false,
                                                                     juce::String ("*") + kind.extension);
        // The directory listing has no guaranteed order; sorting keeps the sequence the same from
        // run to run.
        dirs.sort();
        for (const auto& dir : dirs)
            addIfBundle (dir, result);
    }
    return result;
}

juce::String Layout::toString() const
{
    // Two in, two out and a mono sidechain give "2>2 +sc1"; with side at 0 it is just "2>2".
    auto s = juce::String (in) + ">" + juce::String (out);
    if (side > 0)
        s << " +sc" << side;
    return s;
}

Layout Plugin::defaultLayout() const
{
    // Layout's channel counts start at 2, so a missing main bus has to be set to 0 explicitly.
    // Input bus 1 is taken as the sidechain.
    Layout l;
    l.in = numBuses (true) > 0 ? defaultChannels (true, 0) : 0;
    l.out = numBuses (false) > 0 ? defaultChannels (false, 0) : 0;
    l.side = numBuses (true) > 1 ? defaultChannels (true, 1) : 0;
    return l;
}

// The match is exact and case-sensitive; with duplicate names the lowest index wins, and -1 means
// none.
int Plugin::findParam (const juce::String& paramName) const
{
    for (int i = 0; i < numParams(); ++i)
        if (params[(size_t) i].name == paramName)
            return i;
    return -1;
}

std::unique_ptr<Plugin> loadPlugin (const Bundle& bundle, juce::String& error)
{
    if (bundle.format == Format::component)
        return loadComponentPlugin (bundle, error);
    return loadHostedPlugin (bundle, error);
}

void dispatchOwnMessages()
{
    // Passing true makes the call return instead of waiting on an empty queue. The cap ends the
    // loop even if handlers keep posting new messages.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace vv
