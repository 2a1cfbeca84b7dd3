// velk-lv2-describe <plug-in.so> <bundle folder>: opens an LV2 plug-in of the
// suite and has it write its bundle's description (manifest.ttl, dsp.ttl,
// ui.ttl) into the folder.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: velk-lv2-describe PLUGIN.so BUNDLE-FOLDER\n");
        return 2;
    }
    void* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf (stderr, "velk-lv2-describe: %s\n", dlerror());
        return 1;
    }
    using Describe = int (*) (const char*, const char*);
    auto describe = reinterpret_cast<Describe> (dlsym (library, "velk_lv2_describe"));
    if (describe == nullptr)
    {
        std::fprintf (stderr, "velk-lv2-describe: %s has no description\n", argv[1]);
        return 1;
    }
    const char* slash = std::strrchr (argv[1], '/');
    const int result = describe (argv[2], slash != nullptr ? slash + 1 : argv[1]);
    dlclose (library);
    return result;
}
