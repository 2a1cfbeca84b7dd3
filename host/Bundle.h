#pragma once

// Component bundles: reading the registration file and finding bundles.

#include <cstdint>
#include <string>
#include <vector>

namespace host
{
struct BundleInfo
{
    std::string path;        // the .component folder
    std::string name;        // product name (CFBundleName)
    std::string executable;  // file in Contents/Linux/
    std::string factory;     // exported factory function
    std::string componentName;
    uint32_t type = 0, subtype = 0, manufacturer = 0;  // 0 where the file has no valid code
    long long version = 0;

    std::string libraryPath() const { return path + "/Contents/Linux/" + executable; }
};

// Reads <bundle>/Contents/Info.plist; throws HostError when the folder is no
// readable component bundle.
BundleInfo readBundle (const std::string& bundlePath);

// Every readable *.component in dir, sorted by name (none when dir is missing).
// Bundles that cannot be read are left out, with their errors in `problems`.
std::vector<BundleInfo> findBundles (const std::string& dir, std::vector<std::string>* problems = nullptr);

// PLUGIN on the command line: a bundle path, or a product name matched without
// case among the bundles in dir. Throws an error listing the known names.
BundleInfo resolvePlugin (const std::string& spec, const std::string& dir);

// Lower-case, non-alphanumerics as single hyphens ("Drumlo EQ" -> "drumlo-eq").
std::string slug (const std::string& name);
std::string toLower (std::string s);
}
