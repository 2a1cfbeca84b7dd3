/*
 * Loads a plug-in's shared object, creates one instance through its factory and wraps the
 * instance's C function pointers in methods that throw HostError or return a status. The
 * constructor looks up the function pointers first and then reads the parameter list through them,
 * so the other methods can rely on both. Most of the rest is property access: getFixed reads a
 * record of known size, getVariable reads data whose size must be asked for, and set writes.
 * Stream formats and the block size are set before initialize, and rendering comes after it.
 */
#include "Plugin.h"

#include "HostError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <map>

namespace host
{
namespace
{
// Shared objects stay loaded for the whole run: a JUCE-based object must not
// be unloaded while anything of it may still run (its message thread state,
// static objects).
void* loadLibrary (const std::string& path)
{
    // Keyed by the path as spelled. A failed load is not recorded, so a later call tries again.
    static std::map<std::string, void*> loaded;
    if (const auto it = loaded.find (path); it != loaded.end())
        return it->second;
    // RTLD_NOW makes a missing symbol fail here and not in the middle of a render. RTLD_LOCAL
    // keeps one plug-in's symbols from being used to resolve another's.
    void* handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror may return null, and a std::string cannot be built from that, so the path stands
        // in.
        const char* why = ::dlerror();
        throw HostError (std::string ("cannot load the plug-in: ") + (why != nullptr ? why : path.c_str()));
    }
    loaded[path] = handle;
    return handle;
}

// A field filled to its last byte has no terminator; strnlen stops at the capacity in that case.
std::string fromFixed (const char* text, size_t capacity)
{
    return std::string (text, ::strnlen (text, capacity));
}
}

std::string statusText (VelkStatus status)
{
    switch (status)
    {
        case velkNoErr: return "no error";
        case velkErrInvalidProperty: return "invalid property";
        case velkErrInvalidParameter: return "invalid parameter";
        case velkErrInvalidScope: return "invalid scope";
        case velkErrInvalidElement: return "invalid element";
        case velkErrFormatNotSupported: return "format not supported";
        case velkErrUninitialized: return "not initialized";
        case velkErrTooManyFrames: return "too many frames";
        case velkErrInvalidPropertyValue: return "invalid property value";
        case velkErrPropertyNotWritable: return "property not writable";
        case velkErrInitialized: return "already initialized";
        case velkErrNoEditor: return "no editor open";
        case velkErrFailed: return "failed";
        // Codes outside the list keep their number, so the message still tells them apart.
        default: return "status " + std::to_string (status);
    }
}

void Plugin::fail (const std::string& what, VelkStatus status) const
{
    throw HostError (info.name + ": " + what + " failed (" + statusText (status) + ")");
}

Plugin::Plugin (const BundleInfo& bundle) : info (bundle)
{
    void* lib = loadLibrary (info.libraryPath());
    ::dlerror();
    auto factory = reinterpret_cast<VelkFactoryFunction> (::dlsym (lib, info.factory.c_str()));
    if (factory == nullptr)
        throw HostError (info.libraryPath() + " exports no factory " + info.factory);

    // Pass the registered codes when the file has them all, so a mismatched
    // registration is refused by the component itself.
    VelkComponentDescription description { info.type, info.subtype, info.manufacturer, 0 };
    // A code of 0 counts as absent. If one of the three is absent, the factory gets a null
    // description instead of a partly filled one.
    const bool haveCodes = info.type != 0 && info.subtype != 0 && info.manufacturer != 0;
    unit = factory (haveCodes ? &description : nullptr);
    if (unit == nullptr)
        throw HostError (info.name + ": the factory " + info.factory + " returned no instance");
    // These three are called below, the first of them at once, so they are checked before any use.
    if (unit->open == nullptr || unit->close == nullptr || unit->lookup == nullptr)
        throw HostError (info.name + ": the instance record is incomplete");
    if (const VelkStatus status = unit->open (unit); status != velkNoErr)
    {
        // The destructor does not run when the constructor throws, so each failure from here on
        // closes the instance itself.
        unit->close (unit);
        unit = nullptr;
        throw HostError (info.name + ": opening the instance failed (" + statusText (status) + ")");
    }

    // Looks up one required method. A missing one closes the instance and ends the construction,
    // so no method pointer is null in a finished Plugin.
    const auto find = [this] (int32_t selector, const char* what)
    {
        VelkMethod m = unit->lookup (selector);
        if (m == nullptr)
        {
            unit->close (unit);
            unit = nullptr;
            throw HostError (info.name + ": the component lacks " + what);
        }
        return m;
    };
    // The cast is unchecked: the selector and the function type on each line must belong together,
    // or the call goes through a wrong signature.
    initializeProc = reinterpret_cast<VelkInitializeProc> (find (velkSelInitialize, "Initialize"));
    uninitializeProc = reinterpret_cast<VelkUninitializeProc> (find (velkSelUninitialize, "Uninitialize"));
    getPropertyInfoProc = reinterpret_cast<VelkGetPropertyInfoProc> (find (velkSelGetPropertyInfo, "GetPropertyInfo"));
    getPropertyProc = reinterpret_cast<VelkGetPropertyProc> (find (velkSelGetProperty, "GetProperty"));
    setPropertyProc = reinterpret_cast<VelkSetPropertyProc> (find (velkSelSetProperty, "SetProperty"));
    getParameterProc = reinterpret_cast<VelkGetParameterProc> (find (velkSelGetParameter, "GetParameter"));
    setParameterProc = reinterpret_cast<VelkSetParameterProc> (find (velkSelSetParameter, "SetParameter"));
    renderProc = reinterpret_cast<VelkRenderProc> (find (velkSelRender, "Render"));
    dispatchProc = reinterpret_cast<VelkDispatchMessagesProc> (find (velkSelDispatchMessages, "DispatchMessages"));

    // Reading parameters needs getPropertyProc, so it comes after the lookups. The reads can
    // throw, hence the catch that closes the instance.
    try
    {
        // Only the length of the list is used: 12 bytes mean 3 parameters, which are then read by
        // position 0, 1 and 2.
        const auto list = getVariable (velkPropParameterList, velkScopeGlobal, 0);
        const size_t count = list.size() / sizeof (uint32_t);
        for (size_t i = 0; i < count; ++i)
        {
            const auto p = getFixed<VelkParameterInfo> (velkPropParameterInfo, velkScopeGlobal, (uint32_t) i,
                                                        "reading a parameter");
            ParameterInfo param;
            // The position is what getParameter, setParameter and valueText expect as their index;
            // the text ID is only for finding it.
            param.index = (int) i;
            param.id = fromFixed (p.identifier, sizeof (p.identifier));
            param.name = fromFixed (p.name, sizeof (p.name));
            param.minValue = p.minValue;
            param.maxValue = p.maxValue;
            param.defaultValue = p.defaultValue;
            params.push_back (param);
        }
    }
    catch (...)
    {
        unit->close (unit);
        unit = nullptr;
        throw;
    }
}

Plugin::~Plugin()
{
    if (unit != nullptr)
        unit->close (unit);
}

// Reads a property whose value is one T. T must have the layout the C interface gives that
// property. The value starts zeroed, so bytes the component leaves alone read as zero.
template <typename T>
T Plugin::getFixed (VelkPropertyID id, VelkScope scope, uint32_t element, const char* what) const
{
    T value {};
    uint32_t size = sizeof (T);
    const VelkStatus status = getPropertyProc (unit, id, scope, element, &value, &size);
    if (status != velkNoErr)
        fail (what, status);
    return value;
}

std::vector<unsigned char> Plugin::getVariable (VelkPropertyID id, VelkScope scope, uint32_t element) const
{
    // Ask for the size, then fetch; grow and retry should it change meanwhile.
    uint32_t size = 0;
    // A null data pointer asks for the size alone.
    VelkStatus status = getPropertyProc (unit, id, scope, element, nullptr, &size);
    if (status != velkNoErr)
        fail ("reading property " + std::to_string (id), status);
    // If 100 bytes were announced and the fetch is refused with 120 as the needed size, the next
    // round tries with 120. After four rounds the last status is reported.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        std::vector<unsigned char> data (size);
        uint32_t got = size;
        status = getPropertyProc (unit, id, scope, element, data.empty() ? nullptr : data.data(), &got);
        // An empty property is a valid answer and gives an empty vector; its fetch passes null, as
        // there is no buffer.
        if (data.empty() && status == velkNoErr)
            return data;
        if (status == velkNoErr)
        {
            // The value may have shrunk since its size was asked, so the unused tail is cut. The
            // smaller of the two sizes also keeps a larger reported one from adding bytes that
            // were not fetched.
            data.resize (std::min (got, size));
            return data;
        }
        // Only a refusal that names a larger size is worth another round; the same size would be
        // refused again.
        if (status != velkErrInvalidPropertyValue || got <= size)
            break;
        size = got;
    }
    fail ("reading property " + std::to_string (id), status);
}

// Returns the raw status, because callers differ: some treat a refusal as an answer, others throw.
VelkStatus Plugin::set (VelkPropertyID id, VelkScope scope, uint32_t element, const void* data, uint32_t size)
{
    return setPropertyProc (unit, id, scope, element, data, size);
}

// The pointer refers into params, which does not change after construction, so it holds as long as
// the Plugin does. With duplicate IDs the first one wins.
const ParameterInfo* Plugin::findParameter (const std::string& id) const
{
    for (const auto& p : params)
        if (p.id == id)
            return &p;
    return nullptr;
}

float Plugin::getParameter (int index) const
{
    float value = 0;
    if (const VelkStatus status = getParameterProc (unit, (uint32_t) index, &value); status != velkNoErr)
        fail ("reading parameter " + std::to_string (index), status);
    return value;
}

void Plugin::setParameter (int index, float plainValue)
{
    if (const VelkStatus status = setParameterProc (unit, (uint32_t) index, plainValue); status != velkNoErr)
        fail ("setting parameter " + std::to_string (index), status);
}

// The record goes both ways: it carries the value in and the text out. A failure gives an empty
// string and no exception, unlike getParameter.
std::string Plugin::valueText (int index, float plainValue) const
{
    VelkParameterValueText t {};
    t.value = plainValue;
    uint32_t size = sizeof (t);
    if (getPropertyProc (unit, velkPropParameterValueText, velkScopeGlobal, (uint32_t) index, &t, &size) != velkNoErr)
        return {};
    return fromFixed (t.text, sizeof (t.text));
}

bool Plugin::setStreamFormat (VelkScope scope, uint32_t element, double sampleRate, uint32_t channels)
{
    const VelkStreamFormat format { sampleRate, channels };
    const VelkStatus status = set (velkPropStreamFormat, scope, element, &format, sizeof (format));
    // These two statuses mean that the plug-in does not take this format, which a caller may
    // handle; other errors throw.
    if (status == velkErrFormatNotSupported || status == velkErrInvalidPropertyValue)
        return false;
    if (status != velkNoErr)
        fail ("setting the stream format", status);
    return true;
}

VelkStreamFormat Plugin::streamFormat (VelkScope scope, uint32_t element) const
{
    return getFixed<VelkStreamFormat> (velkPropStreamFormat, scope, element, "reading the stream format");
}

uint32_t Plugin::busCount (VelkScope scope) const
{
    return getFixed<uint32_t> (velkPropElementCount, scope, 0, "reading the bus count");
}

// The property is a packed run of pairs. The division drops an incomplete pair at the end.
std::vector<VelkChannelPair> Plugin::busLayouts() const
{
    const auto data = getVariable (velkPropBusLayouts, velkScopeGlobal, 0);
    std::vector<VelkChannelPair> pairs (data.size() / sizeof (VelkChannelPair));
    // The bytes are copied because a byte buffer is not an array of pairs. An empty result skips
    // the copy, as data() may then be null.
    if (! pairs.empty())
        std::memcpy (pairs.data(), data.data(), pairs.size() * sizeof (VelkChannelPair));
    return pairs;
}

void Plugin::setMaximumFrames (uint32_t frames)
{
    if (const VelkStatus status = set (velkPropMaximumFramesPerSlice, velkScopeGlobal, 0, &frames, sizeof (frames));
        status != velkNoErr)
        fail ("setting the maximum block size", status);
}

// Hands the status back instead of throwing, so preparePlugin can tell a refused layout from other
// failures. After a failure the instance counts as uninitialized.
VelkStatus Plugin::initialize()
{
    const VelkStatus status = initializeProc (unit);
    initialized = status == velkNoErr;
    return status;
}

// Does nothing unless initialize succeeded, so a repeated call is harmless.
void Plugin::uninitialize()
{
    if (initialized)
        uninitializeProc (unit);
    initialized = false;
}

void Plugin::render (uint32_t frames, const std::vector<float*>& in, const std::vector<float*>& sidechain,
                     const std::vector<float*>& out)
{
    // The records only borrow the pointer arrays of the caller's vectors, which must stay
    // unchanged during the call. Each channel needs room for at least the given number of frames.
    const VelkBuffers input { (uint32_t) in.size(), in.data() };
    const VelkBuffers side { (uint32_t) sidechain.size(), sidechain.data() };
    const VelkBuffers output { (uint32_t) out.size(), out.data() };
    if (const VelkStatus status = renderProc (unit, frames, &input, sidechain.empty() ? nullptr : &side, &output);
        status != velkNoErr)
        fail ("render", status);
}

void Plugin::dispatchMessages()
{
    dispatchProc (unit);
}

double Plugin::latencySeconds() const
{
    return getFixed<double> (velkPropLatency, velkScopeGlobal, 0, "reading the latency");
}

int Plugin::latencySamples (double sampleRate) const
{
    const double samples = latencySeconds() * sampleRate;
    // NaN would pass both comparisons, so it is tested by itself. The upper limit keeps the
    // rounded result within an int.
    if (! std::isfinite (samples) || samples < 0 || samples > 1e8)
        throw HostError (info.name + " reports an impossible latency");
    // The layer gives seconds: 0.0015 s at 44100 Hz is 66.15 and becomes 66 samples.
    return (int) std::lround (samples);
}

std::vector<unsigned char> Plugin::getState() const
{
    return getVariable (velkPropClassInfo, velkScopeGlobal, 0);
}

// The blob goes to the same property that getState reads, so what one instance saved can be given
// to another.
bool Plugin::setState (const std::vector<unsigned char>& blob)
{
    return set (velkPropClassInfo, velkScopeGlobal, 0, blob.data(), (uint32_t) blob.size()) == velkNoErr;
}

bool Plugin::openEditor (double scale)
{
    return set (velkPropEditorOpen, velkScopeGlobal, 0, &scale, sizeof (scale)) == velkNoErr;
}

void Plugin::closeEditor()
{
    // One property opens and closes the editor: a scale opens it and 0 closes it. The status is
    // ignored, so closing does not throw.
    const double zero = 0.0;
    set (velkPropEditorOpen, velkScopeGlobal, 0, &zero, sizeof (zero));
}

VelkEditorSize Plugin::editorSize() const
{
    return getFixed<VelkEditorSize> (velkPropEditorSize, velkScopeGlobal, 0, "reading the editor size");
}

void Plugin::tickEditor (uint32_t milliseconds)
{
    if (const VelkStatus status = set (velkPropEditorTick, velkScopeGlobal, 0, &milliseconds, sizeof (milliseconds));
        status != velkNoErr)
        fail ("running the editor", status);
}

void Plugin::snapshotEditor (const std::string& pngPath)
{
    // The length is passed without the terminator.
    const VelkStatus status = set (velkPropEditorSnapshot, velkScopeGlobal, 0, pngPath.c_str(), (uint32_t) pngPath.size());
    // A general failure is reported as a problem with the path; other statuses name the snapshot
    // itself.
    if (status == velkErrFailed)
        throw HostError ("cannot write " + pngPath);
    if (status != velkNoErr)
        fail ("the editor snapshot", status);
}
}
