/*
 * Finds plug-in bundles on disk and reads their description from Info.plist. resolvePlugin hands a
 * path straight to readBundle, or else scans a directory with findBundles and matches the name
 * without regard to case. readBundle searches the plist text by pattern instead of parsing the
 * XML, and throws HostError when a required entry is lacking. findBundles catches that for each
 * bundle, so one unreadable bundle does not hide the others.
 */
#include "Bundle.h"

#include "HostError.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace host
{
namespace
{
bool isDirectory (const std::string& path)
{
    struct stat st {};
    return ::stat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
}

std::string unescapeXml (std::string s)
{
    // The ampersand entity comes last so that text is decoded only once: &amp;lt; ends as &lt; and
    // not as a bare <.
    static const std::pair<const char*, const char*> kEntities[] = {
        { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&apos;", "'" }, { "&amp;", "&" } };
    for (const auto& [entity, plain] : kEntities)
        for (size_t pos = 0; (pos = s.find (entity, pos)) != std::string::npos; pos += std::char_traits<char>::length (plain))
            s.replace (pos, std::char_traits<char>::length (entity), plain);
    return s;
}

// The value after <key>name</key>, or empty. Each key appears once per dict
// and the top-level and component keys have distinct names, so one search of
// the whole file finds each.
std::string plistValue (const std::string& text, const std::string& key)
{
    // The key goes into the pattern as it is, so it must hold no regex special characters.
    const std::regex pattern ("<key>" + key + "</key>\\s*<(string|integer)>([^<]*)</(string|integer)>");
    std::smatch m;
    return std::regex_search (text, m, pattern) ? unescapeXml (m[2].str()) : std::string();
}

uint32_t fourCC (const std::string& s)
{
    // Any other length gives 0. The first character lands in the top byte, so "aufx" becomes
    // 0x61756678; the uint8_t casts stop characters above 127 from sign-extending into the higher
    // bytes.
    if (s.size() != 4)
        return 0;
    return ((uint32_t) (uint8_t) s[0] << 24) | ((uint32_t) (uint8_t) s[1] << 16)
         | ((uint32_t) (uint8_t) s[2] << 8) | (uint32_t) (uint8_t) s[3];
}

std::string joinNames (const std::vector<BundleInfo>& bundles)
{
    std::string out;
    for (const auto& b : bundles)
        out += (out.empty() ? "" : ", ") + b.name;
    return out;
}
}

std::string toLower (std::string s)
{
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

std::string slug (const std::string& name)
{
    std::string out;
    for (const unsigned char c : name)
    {
        // Each run of other characters becomes one dash, with none at the start, and the loop
        // below drops a trailing one: "My Comp (2)" gives my-comp-2.
        if (std::isalnum (c))
            out += (char) std::tolower (c);
        else if (! out.empty() && out.back() != '-')
            out += '-';
    }
    while (! out.empty() && out.back() == '-')
        out.pop_back();
    return out.empty() ? "plugin" : out;
}

BundleInfo readBundle (const std::string& bundlePath)
{
    std::string path = bundlePath;
    // Stops at one character so that "/" itself survives.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();

    const std::string plist = path + "/Contents/Info.plist";
    std::ifstream in (plist, std::ios::binary);
    if (! isDirectory (path) || ! in)
        throw HostError (path + " is not a component bundle (no Contents/Info.plist)");
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    BundleInfo info;
    info.path = path;
    info.name = plistValue (text, "CFBundleName");
    info.executable = plistValue (text, "CFBundleExecutable");
    info.factory = plistValue (text, "factoryFunction");
    info.componentName = plistValue (text, "name");
    info.type = fourCC (plistValue (text, "type"));
    info.subtype = fourCC (plistValue (text, "subtype"));
    info.manufacturer = fourCC (plistValue (text, "manufacturer"));
    // A missing or non-numeric version reads as 0.
    info.version = std::atoll (plistValue (text, "version").c_str());

    // Only these three are required; a missing type, subtype or manufacturer stays 0.
    if (info.name.empty() || info.executable.empty() || info.factory.empty())
        throw HostError (plist + " lacks CFBundleName, CFBundleExecutable or factoryFunction");
    if (info.executable.find ('/') != std::string::npos)
        throw HostError (plist + " names an executable outside Contents/Linux");
    return info;
}

std::vector<BundleInfo> findBundles (const std::string& dir, std::vector<std::string>* problems)
{
    std::vector<BundleInfo> bundles;
    DIR* d = ::opendir (dir.c_str());
    // A directory that can't be opened counts as empty and adds nothing to problems.
    if (d == nullptr)
        return bundles;
    while (const dirent* entry = ::readdir (d))
    {
        const std::string name = entry->d_name;
        const std::string suffix = ".component";
        if (name.size() <= suffix.size() || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        try
        {
            bundles.push_back (readBundle (dir + "/" + name));
        }
        catch (const HostError& e)
        {
            if (problems != nullptr)
                problems->push_back (e.what());
        }
    }
    ::closedir (d);
    // readdir promises no order, so sorting keeps listings and name lookup steady.
    std::sort (bundles.begin(), bundles.end(),
               [] (const BundleInfo& a, const BundleInfo& b) { return toLower (a.name) < toLower (b.name); });
    return bundles;
}

BundleInfo resolvePlugin (const std::string& spec, const std::string& dir)
{
    const bool looksLikePath = spec.find ('/') != std::string::npos
                            || (spec.size() > 10 && spec.compare (spec.size() - 10, 10, ".component") == 0);
    // A bare name that is also a bundle directory relative to the working directory wins over a
    // bundle of that name in dir.
    if (looksLikePath || isDirectory (spec + "/Contents"))
        return readBundle (spec);

    const auto bundles = findBundles (dir);
    for (const auto& b : bundles)
        if (toLower (b.name) == toLower (spec))
            return b;

    if (bundles.empty())
        throw HostError ("unknown plug-in '" + spec + "': no plug-ins in " + dir);
    throw HostError ("unknown plug-in '" + spec + "'; known: " + joinNames (bundles));
}
}
