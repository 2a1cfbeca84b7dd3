// Every VST3 bundle of the build through the VST3 interfaces alone: the
// program lists a host shows, and a plug-in taken down on a thread of the
// host's while a latency report of its own message thread is due.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Steinberg;
namespace fs = std::filesystem;

// Bundle names without the extension, which serve both as test parameters and to build the library
// path. A directory is listed in no fixed order, so they are sorted to keep the order of the tests
// the same from run to run.
std::vector<std::string> bundles()
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator (VELK_VST3_DIR))
        if (entry.path().extension() == ".vst3")
            found.push_back (entry.path().stem().string());
    std::sort (found.begin(), found.end());
    return found;
}

// Reads at most 128 units, so a name that lacks its terminator cannot run past the array. Anything
// outside ASCII becomes a question mark, which keeps a foreign name from looking empty.
std::string text (const Vst::String128 s)
{
    std::string out;
    for (int i = 0; i < 128 && s[i] != 0; ++i)
        out += s[i] < 128 ? static_cast<char> (s[i]) : '?';
    return out;
}

// A bundle's factory. Modules stay loaded for the run, as in most hosts:
// JUCE's threads may outlive the last instance for a moment.
IPluginFactory* factoryOf (const std::string& product)
{
    // A failed load is stored too, as null, so later tests for that bundle fail at once without
    // trying again.
    static std::map<std::string, IPluginFactory*> factories;
    if (auto it = factories.find (product); it != factories.end())
        return it->second;

    const auto path = fs::path (VELK_VST3_DIR) / (product + ".vst3") / "Contents" / "x86_64-linux" / (product + ".so");
    IPluginFactory* factory = nullptr;
    // RTLD_LOCAL keeps the bundles' symbols apart, as they all export the same entry names.
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a test.
    if (void* module = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry> (dlsym (module, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
        // ModuleEntry has to succeed before the factory is asked for; it is given the handle from
        // dlopen.
        if (entry != nullptr && getFactory != nullptr && entry (module))
            factory = getFactory();
    }
    factories[product] = factory;
    return factory;
}

// A successful query adds a reference that the caller must release. A null object or an interface
// that is not offered gives null.
template <typename Interface>
Interface* query (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result)
                                                                                   : nullptr;
}

// One instance as a host builds it: component and edit controller created by
// the factory, initialised and connected to each other.
class Instance
{
public:
    // Returns at the first step that fails, leaving ok() false. Whatever had been created by then
    // stays in the members, and the destructor gives it back.
    explicit Instance (const std::string& product)
    {
        auto* factory = factoryOf (product);
        if (factory == nullptr)
            return;
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            // A factory may list other classes too, such as the edit controller, so the search
            // goes by category and stops at the first audio effect.
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                void* object = nullptr;
                if (factory->createInstance (info.cid, Vst::IComponent_iid, &object) == kResultOk)
                    component = static_cast<Vst::IComponent*> (object);
                break;
            }
        }
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        TUID controllerId {};
        void* object = nullptr;
        // The component names the class of its controller, which the same factory then creates as
        // a separate object.
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController_iid, &object) != kResultOk)
            return;
        controller = static_cast<Vst::IEditController*> (object);
        if (controller->initialize (nullptr) != kResultOk)
            return;

        componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        if (componentPoint == nullptr || controllerPoint == nullptr || processor == nullptr)
            return;
        // Each side is told of the other, since a connection point only learns its own peer.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        // Set last, so it also vouches for every pointer above being non-null.
        connected = true;
    }

    // After an earlier takeDown this finds only null pointers and does nothing.
    ~Instance() { takeDown (true); }

    bool ok() const { return connected; }

    // Set up for 48 kHz and blocks of 512, stereo, active and processing.
    bool start()
    {
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        // One arrangement for each bus, however many the plug-in has, so a side chain is set to
        // stereo as well.
        std::vector<Vst::SpeakerArrangement> ins (component->getBusCount (Vst::kAudio, Vst::kInput), stereo);
        std::vector<Vst::SpeakerArrangement> outs (component->getBusCount (Vst::kAudio, Vst::kOutput), stereo);
        processor->setBusArrangements (ins.data(), (int32) ins.size(), outs.data(), (int32) outs.size());
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, kBlock, 48000.0 };
        // The setup has to be given while the component is still inactive, so it comes before
        // setActive.
        if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
            return false;
        // Noted as soon as activation succeeds, so that takeDown knows there is something to undo.
        active = true;
        processor->setProcessing (true);
        return true;
    }

    // Sends one block of silence. No parameter changes travel with it; the tests set them on the
    // controller.
    void process()
    {
        std::vector<Vst::AudioBusBuffers> ins (component->getBusCount (Vst::kAudio, Vst::kInput));
        std::vector<Vst::AudioBusBuffers> outs (component->getBusCount (Vst::kAudio, Vst::kOutput));
        for (auto* buses : { &ins, &outs })
            for (auto& bus : *buses)
            {
                bus.numChannels = 2;
                // All buses, in and out, share the same two buffers, so the plug-in works in
                // place.
                bus.channelBuffers32 = channels;
            }
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = kBlock;
        data.numInputs = (int32) ins.size();
        data.numOutputs = (int32) outs.size();
        data.inputs = ins.data();
        data.outputs = outs.data();
        // The last block's output was written to these buffers, so they are cleared again before
        // each call.
        std::fill (std::begin (left), std::end (left), 0.0f);
        std::fill (std::begin (right), std::end (right), 0.0f);
        processor->process (data);
    }

    // The Live switch's parameter ID, if the plug-in has one.
    bool findLive (Vst::ParamID& id)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            // Searching backwards from position 0 can match only at the start, so the title must
            // begin with Live, with that capital.
            if (controller->getParameterInfo (i, info) == kResultOk && text (info.title).rfind ("Live", 0) == 0)
            {
                id = info.id;
                return true;
            }
        }
        return false;
    }

    // Deactivated first or not: a host may terminate an active plug-in.
    void takeDown (bool deactivate)
    {
        // Undoes the set-up in reverse: processing stops before the component is deactivated.
        // Without deactivate, the component is still active when it reaches terminate.
        if (active && deactivate)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        active = false;
        if (connected)
        {
            // The two sides part while both are still alive, before any of their references are
            // given up.
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
            connected = false;
        }
        // These three hold references of their own from query, apart from those of the component
        // and controller. Nulling each pointer makes a second takeDown harmless.
        for (auto** object : { (FUnknown**) &componentPoint, (FUnknown**) &controllerPoint, (FUnknown**) &processor })
            if (*object != nullptr)
            {
                (*object)->release();
                *object = nullptr;
            }
        if (controller != nullptr)
        {
            // The controller goes before the component, and each is terminated before its last
            // reference here is released.
            controller->terminate();
            controller->release();
            controller = nullptr;
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
            component = nullptr;
        }
    }

    // Both the largest block announced in start and the size of each block sent by process, so the
    // two cannot drift apart.
    static constexpr int32 kBlock = 512;

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;

private:
    bool connected = false, active = false;
    float left[kBlock] {}, right[kBlock] {};
    // Points into this very object, so an instance must not be copied or moved; the tests keep it
    // in place or behind a unique_ptr.
    float* channels[2] { left, right };
};

// The parameter is a bundle's name, so each test below runs once for every bundle found.
class EveryVst3 : public ::testing::TestWithParam<std::string> {};

// Every program a host can list has a name.
TEST_P (EveryVst3, ListedProgramsHaveNames)
{
    Instance plugin (GetParam());
    ASSERT_TRUE (plugin.ok());
    auto* units = query<Vst::IUnitInfo> (plugin.controller, Vst::IUnitInfo_iid);
    // Unit information is optional: without it there are no lists to show, and the test passes.
    if (units == nullptr)
        return;
    for (int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Vst::ProgramListInfo info {};
        ASSERT_EQ (units->getProgramListInfo (list, info), kResultOk);
        for (int32 k = 0; k < info.programCount; ++k)
        {
            Vst::String128 name {};
            // Programs are asked for by the list's ID, which need not equal its index.
            ASSERT_EQ (units->getProgramName (info.id, k, name), kResultOk) << "list " << list << " program " << k;
            EXPECT_FALSE (text (name).empty()) << "list " << list << " program " << k << " has no name";
        }
    }
    units->release();
}

// A Live switch taken by the last block leaves a report due on the plug-in's
// message thread; the host takes the plug-in down on another thread at
// moments spread over the report's timer period, deactivated first or not.
TEST_P (EveryVst3, TakenDownOnAnotherThreadWhileALatencyReportIsDue)
{
    // The eight rounds wait 0, 3, 6 and so on up to 21 ms. Even rounds deactivate first and odd
    // ones do not, so both ways are tried early and late in the period.
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round)
    {
        auto plugin = std::make_unique<Instance> (GetParam());
        ASSERT_TRUE (plugin->ok());
        Vst::ParamID live = 0;
        // Leaves the whole test in the first round; the instance is taken down by its destructor.
        if (! plugin->findLive (live))
            GTEST_SKIP() << "no Live switch";
        ASSERT_TRUE (plugin->start());
        plugin->process();
        // Flips the switch whichever way it stood. The block before this ran with the old setting
        // and the one after runs with the new, so the plug-in sees a change while processing.
        plugin->controller->setParamNormalized (live, plugin->controller->getParamNormalized (live) < 0.5 ? 1.0 : 0.0);
        plugin->process();

        std::thread host ([&plugin, round]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (round * 3));
            plugin->takeDown (round % 2 == 0);
            // The destructor runs on this thread too, so no part of the plug-in's end happens on
            // the thread that created it.
            plugin.reset();
        });
        // The lambda holds plugin by reference, so the thread must end before the round does. No
        // check follows: a crash or a hang is how this test fails.
        host.join();
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, so a bundle called VELK
// SKORVIN is listed as VELK_SKORVIN.
INSTANTIATE_TEST_SUITE_P (Bundles, EveryVst3, ::testing::ValuesIn (bundles()),
                          [] (const auto& info)
                          {
                              std::string name;
                              for (char c : info.param)
                                  name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
                              return name;
                          });
} // namespace
