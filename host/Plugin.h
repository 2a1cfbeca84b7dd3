#pragma once

// One plug-in instance, driven only through the component layer's C interface.

#include "Bundle.h"

#include <velk_component.h>

#include <string>
#include <vector>

namespace host
{
struct ParameterInfo
{
    int index = 0;
    std::string id;
    std::string name;
    float minValue = 0, maxValue = 1, defaultValue = 0;
};

class Plugin
{
public:
    // Loads the bundle's shared object (once per process), calls its factory
    // and opens an instance. Throws HostError when any step fails.
    explicit Plugin (const BundleInfo& bundle);
    ~Plugin();
    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    const BundleInfo& bundle() const { return info; }
    const std::string& name() const { return info.name; }

    const std::vector<ParameterInfo>& parameters() const { return params; }
    // The parameter with this ID, or nullptr.
    const ParameterInfo* findParameter (const std::string& id) const;
    float getParameter (int index) const;
    void setParameter (int index, float plainValue);
    std::string valueText (int index, float plainValue) const;

    // Bus formats; only while uninitialized. Returns false when the plug-in
    // refuses the format (channel count or rate).
    bool setStreamFormat (VelkScope scope, uint32_t element, double sampleRate, uint32_t channels);
    VelkStreamFormat streamFormat (VelkScope scope, uint32_t element) const;
    uint32_t busCount (VelkScope scope) const;
    std::vector<VelkChannelPair> busLayouts() const;
    void setMaximumFrames (uint32_t frames);

    // Applies the formats and prepares; returns the layer's status
    // (velkErrFormatNotSupported when the layout is refused).
    VelkStatus initialize();
    void uninitialize();
    bool isInitialized() const { return initialized; }

    // One render call; in and out hold the main buses' channel pointers,
    // sidechain is empty for none.
    void render (uint32_t frames, const std::vector<float*>& in, const std::vector<float*>& sidechain,
                 const std::vector<float*>& out);
    // Delivers the layer's pending messages (latency updates, timers).
    void dispatchMessages();

    double latencySeconds() const;
    int latencySamples (double sampleRate) const;

    std::vector<unsigned char> getState() const;
    // Returns false when the layer refuses the bytes.
    bool setState (const std::vector<unsigned char>& blob);

    // Headless editor.
    bool openEditor (double scale);
    void closeEditor();
    VelkEditorSize editorSize() const;
    void tickEditor (uint32_t milliseconds);
    void snapshotEditor (const std::string& pngPath);

private:
    BundleInfo info;
    VelkPlugInInterface* unit = nullptr;
    bool initialized = false;
    std::vector<ParameterInfo> params;

    VelkInitializeProc initializeProc = nullptr;
    VelkUninitializeProc uninitializeProc = nullptr;
    VelkGetPropertyInfoProc getPropertyInfoProc = nullptr;
    VelkGetPropertyProc getPropertyProc = nullptr;
    VelkSetPropertyProc setPropertyProc = nullptr;
    VelkGetParameterProc getParameterProc = nullptr;
    VelkSetParameterProc setParameterProc = nullptr;
    VelkRenderProc renderProc = nullptr;
    VelkDispatchMessagesProc dispatchProc = nullptr;

    template <typename T>
    T getFixed (VelkPropertyID id, VelkScope scope, uint32_t element, const char* what) const;
    std::vector<unsigned char> getVariable (VelkPropertyID id, VelkScope scope, uint32_t element) const;
    VelkStatus set (VelkPropertyID id, VelkScope scope, uint32_t element, const void* data, uint32_t size);
    [[noreturn]] void fail (const std::string& what, VelkStatus status) const;
};

std::string statusText (VelkStatus status);
}
