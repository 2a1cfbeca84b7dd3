// Every LV2 plug-in of the build in a plain lilv host: only urid:map offered,
// control ports set directly, blocks of any length, the latency port, state
// through lilv, and a sidechain left unconnected.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "Bundle.h"
#include "CountingMalloc.h"
#include "Plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// Hands out one number per URI, counting from 1 because LV2 reserves 0 for "no URID". The mutex
// lets plug-in threads ask at the same time. The feature struct points back at this object, so the
// object has to stay where it was built; the mutex member already rules out copying and moving it.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // emplace leaves an existing entry alone, so a URI asked for twice keeps its first number.
        // The size is read before the insertion: the first URI gets 0 + 1 = 1, the second 2.
        auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
};

// The lilv world shared by the tests, filled from the named bundles alone, so that plug-ins
// installed on the machine do not join the run. Plug-in pointers handed out belong to it, and its
// URID map is the one used for instances and for saved state, so numbers agree between the two.
struct World
{
    World()
    {
        world = lilv_world_new();
        std::vector<std::string> bundles;
        for (const auto* dir : { VELK_LV2_DIR })
            for (const auto& entry : std::filesystem::directory_iterator (dir))
                bundles.push_back (entry.path().string() + "/");
        bundles.push_back (std::string (VELK_TEST_GAIN_LV2) + "/");
        // LV2's core vocabulary, where the plug-in classes are declared.
        bundles.push_back ("/usr/lib/lv2/core.lv2/");
        // The paths end in a slash because LV2 bundle URIs must; without it lilv would not resolve
        // the bundle's own files against the directory.
        for (const auto& b : bundles)
        {
            LilvNode* uri = lilv_new_file_uri (world, nullptr, b.c_str());
            lilv_world_load_bundle (world, uri);
            lilv_node_free (uri);
        }
        // lilv reads the class hierarchy from the core bundle loaded above.
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
    }

    ~World() { lilv_world_free (world); }

    // Built on first use, since the parameter lists at the INSTANTIATE lines ask for the plug-in
    // URIs before the first test body runs. Being static it outlives the Host objects, which are
    // locals of the tests.
    static World& get()
    {
        static World w;
        return w;
    }

    std::vector<std::string> uris() const
    {
        std::vector<std::string> result;
        const LilvPlugins* all = lilv_world_get_all_plugins (world);
        LILV_FOREACH (plugins, i, all)
        {
            const std::string uri = lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (all, i)));
            // Keeps the suite's own plug-ins, mono variants such as "urn:velk:frull-de-esser:mono"
            // included; rfind with position 0 is a prefix test.
            if (uri.rfind ("urn:velk:", 0) == 0)
                result.push_back (uri);
        }
        return result;
    }

    // Returns null for an unknown URI. The lookup node is freed here, but the plug-in returned is
    // owned by the world and must not be freed.
    const LilvPlugin* plugin (const std::string& uri) const
    {
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        const LilvPlugin* p = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return p;
    }

    // Makes a new node that the caller has to free; Nodes below does that for tests that need
    // several.
    LilvNode* uri (const char* u) const { return lilv_new_uri (world, u); }

    LilvWorld* world = nullptr;
    UridMap urids;
};

// One instance with every port connected to buffers of its own, the
// connection-optional audio inputs left unconnected.
class Host
{
public:
    // Instantiates, connects the ports, then activates. If the URI is unknown or instantiation
    // fails it returns early with instance null and the port lists empty, which ok() reports, so a
    // test should ask ok() before it runs the host.
    explicit Host (const std::string& uri, bool connectOptional = false, bool withMap = true)
        : world (World::get()), plugin (world.plugin (uri))
    {
        if (plugin == nullptr)
            return;
        const LV2_Feature mapFeature { LV2_URID__map, &world.urids.feature };
        const LV2_Feature* features[] = { &mapFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, kRate, withMap ? features : nullptr);
        if (instance == nullptr)
            return;

        LilvNode* audioClass = world.uri (LILV_URI_AUDIO_PORT);
        LilvNode* controlClass = world.uri (LILV_URI_CONTROL_PORT);
        LilvNode* inputClass = world.uri (LILV_URI_INPUT_PORT);
        LilvNode* optional = world.uri (LV2_CORE__connectionOptional);

        const uint32_t n = lilv_plugin_get_num_ports (plugin);
        // Sized once for all ports and not resized later: the plug-in holds pointers to single
        // elements, and growing the vector would leave them dangling.
        values.assign (n, 0.0f);
        std::vector<float> mins (n), maxs (n), defs (n);
        lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defs.data());
        for (uint32_t i = 0; i < n; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, controlClass))
            {
                // lilv gives NaN for a port that declares no default; such a port starts at 0.
                values[i] = std::isnan (defs[i]) ? 0.0f : defs[i];
                // Output control ports are connected to values as well, which is how the latency
                // that the plug-in writes during a run can be read back.
                lilv_instance_connect_port (instance, i, &values[i]);
                if (input)
                    controls.push_back ({ i, symbol, mins[i], maxs[i], values[i] });
                else if (symbol == "latency")
                    latencyPort = i;
            }
            else if (lilv_port_is_a (plugin, port, audioClass))
            {
                const bool isOptional = lilv_port_has_property (plugin, port, optional);
                // A null connection is allowed just for ports marked connectionOptional. Main
                // inputs and outputs get a buffer whatever connectOptional says.
                if (input && isOptional && ! connectOptional)
                {
                    lilv_instance_connect_port (instance, i, nullptr);
                    continue;
                }
                // Adding a buffer may move the outer vector, but moving the inner vectors keeps
                // their storage, so addresses already given to the plug-in stay valid. The port
                // lists hold indices into buffers instead of pointers.
                buffers.emplace_back (kMaxFrames, 0.0f);
                lilv_instance_connect_port (instance, i, buffers.back().data());
                (input ? (isOptional ? sidechain : inputs) : outputs).push_back (buffers.size() - 1);
            }
        }
        for (auto* node : { audioClass, controlClass, inputClass, optional })
            lilv_node_free (node);
        // Activation comes after the connections, so the first run already finds its ports in
        // place.
        lilv_instance_activate (instance);
    }

    ~Host()
    {
        // Does nothing if the constructor gave up early; otherwise deactivation has to come before
        // the instance is freed.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ok() const { return instance != nullptr; }

    // Runs `frames` of the given signal on every input; returns the first output.
    std::vector<float> run (uint32_t frames, uint32_t seed, float sidechainLevel = 0.0f)
    {
        process (frames, seed, sidechainLevel);
        // Needs at least one output and no more than kMaxFrames frames. The copy allocates, so the
        // allocation test calls process instead.
        return { buffers[outputs[0]].begin(), buffers[outputs[0]].begin() + frames };
    }

    void process (uint32_t frames, uint32_t seed, float sidechainLevel = 0.0f)
    {
        // The generator is seeded anew on each call, so two instances given the same seed hear
        // identical noise and their outputs can be compared exactly. Inputs are filled one after
        // another from one sequence, which makes left and right differ.
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (auto i : inputs)
            for (uint32_t k = 0; k < frames; ++k)
                buffers[i][k] = noise (random);
        // The sidechain gets a constant level instead of noise, so its share of the output can be
        // told by plain subtraction.
        for (auto i : sidechain)
            std::fill (buffers[i].begin(), buffers[i].begin() + frames, sidechainLevel);
        lilv_instance_run (instance, frames);
    }

    struct Control
    {
        uint32_t index;
        std::string symbol;
        float min, max, def;
    };

    // Null if the plug-in has no such control input. The pointer stays good for the host's
    // lifetime, as controls is filled in the constructor alone.
    Control* control (const std::string& symbol)
    {
        for (auto& c : controls)
            if (c.symbol == symbol)
                return &c;
        return nullptr;
    }

    // Writes the port's memory directly. No range check is made, and the plug-in sees the value
    // when it next runs.
    void set (const Control& c, float v) { values[c.index] = v; }
    // Gives -1 when no output port is named "latency", so a check for at least 0 also proves that
    // the port exists.
    float latency() const { return latencyPort >= 0 ? values[(size_t) latencyPort] : -1.0f; }

    static constexpr uint32_t kMaxFrames = 10000;

    // Must stay declared above plugin: members are initialised in declaration order, and plugin's
    // initialiser looks the URI up in world.
    World& world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> values;
    std::vector<Control> controls;
    std::vector<std::vector<float>> buffers;
    std::vector<size_t> inputs, outputs, sidechain;
    int latencyPort = -1;
};

// The end of the range farther from the default, with a tie going to max. The drumlo-eq hpf
// (default 16, range 16 to 350) gives 350, a mix with default 100 in 0 to 100 gives 0, and a gain
// of 0 in -17 to 17 gives 17.
float farValue (const Host::Control& c)
{
    return std::abs (c.max - c.def) >= std::abs (c.def - c.min) ? c.max : c.min;
}

bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

class EveryPlugin : public ::testing::TestWithParam<std::string> {};

// A test's name from the plug-in's URI.
std::string testNameOf (const ::testing::TestParamInfo<std::string>& info)
{
    // GoogleTest accepts letters, digits and underscores in a name, so other characters become
    // underscores: "urn:velk:frull-de-esser:mono" turns into "frull_de_esser_mono". Two URIs
    // differing just in such characters would clash.
    std::string name;
    for (char ch : info.param.substr (std::strlen ("urn:velk:")))
        name += std::isalnum ((unsigned char) ch) ? ch : '_';
    return name;
}

// Only urid:map offered, or nothing at all (as lv2apply does); a block
// longer than the entry prepares for and a block of one; a control port moved
// on one of two instances changes its output, which the other's does not.
TEST_P (EveryPlugin, RunsAndFollowsItsControlPorts)
{
    for (const bool withMap : { true, false })
    {
        Host probe (GetParam(), false, withMap);
        ASSERT_TRUE (probe.ok()) << (withMap ? "cannot instantiate with urid:map alone" : "cannot instantiate without features");
        ASSERT_FALSE (probe.outputs.empty());
        EXPECT_TRUE (allFinite (probe.run (Host::kMaxFrames, 1)));
        EXPECT_TRUE (allFinite (probe.run (1, 2)));
        EXPECT_GE (probe.latency(), 0.0f);
        // Latency is a count of samples, so a fraction is an error; the check before it turns down
        // the -1 that stands for no latency port.
        EXPECT_EQ (probe.latency(), std::floor (probe.latency()));
    }

    std::string moved;
    // Serves as the list of controls alone. Were it not to instantiate, the list would be empty
    // and the test would fail at its last line.
    const Host probe (GetParam());
    for (const auto& c : probe.controls)
    {
        // A new pair for each control keeps the effect of one port from leaking into the trial of
        // the next.
        Host a (GetParam()), b (GetParam());
        // Both instances run the same 2048 frames first, so they enter the comparison in the same
        // state and the moved port is the one thing that sets them apart.
        a.run (2048, 3);
        b.run (2048, 3);
        b.set (*b.control (c.symbol), farValue (c));
        // Compares the first output exactly. The search ends at the first control that makes a
        // difference: the test asks that some port works, not that each one does.
        if (a.run (4096, 4) != b.run (4096, 4))
        {
            moved = c.symbol;
            break;
        }
    }
    EXPECT_FALSE (moved.empty()) << "no control port changes the output";
}

// run() allocates nothing: steady blocks, a block longer than the prepared
// size, a block of one, control ports moving (the Live switch too).
TEST_P (EveryPlugin, RunAllocatesNothing)
{
    Host host (GetParam());
    ASSERT_TRUE (host.ok());
    // Two uncounted blocks come first, so that what an instance sets up in its earliest runs is
    // not charged to the steady state.
    host.process (512, 1);
    host.process (512, 1);
    int allocations = velktest::allocationsDuring ([&]
    {
        host.process (512, 2);
        host.process (Host::kMaxFrames, 3);
        host.process (1, 4);
    });
    // Each control goes to its far end and back to its default, with a counted block after either
    // move, since a change in one direction may take a path that the other does not.
    for (const auto& c : host.controls)
    {
        host.set (c, farValue (c));
        allocations += velktest::allocationsDuring ([&] { host.process (256, 5); });
        host.set (c, c.def);
        allocations += velktest::allocationsDuring ([&] { host.process (256, 6); });
    }
    EXPECT_EQ (allocations, 0);
}

// The latency port follows the Live switch.
TEST_P (EveryPlugin, LatencyPortFollowsTheLiveSwitch)
{
    Host host (GetParam());
    ASSERT_TRUE (host.ok());
    const auto* live = host.control ("live");
    if (live == nullptr)
        GTEST_SKIP() << "no Live switch";
    host.run (256, 1);
    // Read before the switch moves; switching back has to bring exactly this value again.
    const float studio = host.latency();

    // Keeps running blocks until the condition holds, for at most 200 rounds with 5 ms of sleep,
    // so about a second at the least before giving up. The sleep gives other threads time to act
    // between blocks. The last call to done() decides the result.
    const auto waitFor = [&] (auto&& done)
    {
        for (int k = 0; k < 200 && ! done(); ++k)
        {
            host.run (256, 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return done();
    };
    host.set (*live, 1.0f);
    EXPECT_TRUE (waitFor ([&] { return host.latency() == 0.0f; })) << "Live reports " << host.latency();
    host.set (*live, 0.0f);
    EXPECT_TRUE (waitFor ([&] { return host.latency() == studio; })) << "Studio reports " << host.latency();
}

// The latency port gives the path the blocks of this very run took: in the
// first run of an instance whose Live port starts either way, in the first
// run after each switch, and unchanged once the message thread has delivered
// the processor's own report.
TEST_P (EveryPlugin, LatencyPortRightFromTheFirstRun)
{
    // Twenty blocks with 5 ms of sleep after each leave at least 100 ms for the message thread, so
    // the latency read here is the one after its report.
    const auto settled = [] (Host& host)
    {
        for (int k = 0; k < 20; ++k)
        {
            host.run (256, 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return host.latency();
    };
    // Indexed by the Live value: expected[0] is the latency with the switch off, expected[1] with
    // it on. The two are measured on separate instances.
    float expected[2] {};
    for (const int on : { 0, 1 })
    {
        Host host (GetParam());
        ASSERT_TRUE (host.ok());
        const auto* live = host.control ("live");
        if (live == nullptr)
            GTEST_SKIP() << "no Live switch";
        host.set (*live, (float) on);
        expected[on] = settled (host);
    }
    EXPECT_GE (expected[0], 0.0f);
    EXPECT_GE (expected[1], 0.0f);

    for (const int first : { 0, 1 })
    {
        Host host (GetParam());
        // Dereferenced without a check because the loop above has already skipped plug-ins that
        // have no such port.
        const auto& live = *host.control ("live");
        host.set (live, (float) first);
        host.run (256, 1);
        EXPECT_EQ (host.latency(), expected[first]) << "first run of an instance with live " << first;
        // Starting from 0 the switch goes 1, 0, 1, and starting from 1 it goes 0, 1, 0. Each step
        // is a real change, and the last value is 1 - first, which the settled check below relies
        // on.
        for (const int on : { 1 - first, first, 1 - first })
        {
            host.set (live, (float) on);
            // One frame and no sleep: the port has to be right from the run itself, with no time
            // granted for the message thread.
            host.run (1, 1);
            EXPECT_EQ (host.latency(), expected[on]) << "first run after live went to " << on;
        }
        EXPECT_EQ (settled (host), expected[1 - first]) << "once the report is delivered";
    }
}

// A host may free an instance on a thread of its own while a Live switch's
// report is due on the entry's message thread: freed at moments spread over
// the report's timer period, each instance goes without a fault.
TEST_P (EveryPlugin, FreedOnAnotherThreadWhileALatencyReportIsDue)
{
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round)
    {
        // Held by pointer so that the other thread can destroy it at a chosen moment.
        auto host = std::make_unique<Host> (GetParam());
        ASSERT_TRUE (host->ok());
        const auto* live = host->control ("live");
        if (live == nullptr)
            GTEST_SKIP() << "no Live switch";
        host->run (256, 1);
        // Set to the opposite of the default, so that the next run meets an actual switch and has
        // a latency change to report.
        host->set (*live, live->def > 0.5f ? 0.0f : 1.0f);
        host->run (256, 1);
        std::thread other ([&host, round]
        {
            // The rounds free the instance 0, 3, 6 and so on up to 21 ms after the switch. Nothing
            // is asserted afterwards: the test passes if the process survives.
            std::this_thread::sleep_for (std::chrono::milliseconds (round * 3));
            host.reset();
        });
        // Joining within the round keeps the captured host variable alive for as long as the
        // thread uses it.
        other.join();
    }
}

// The callback through which lilv reads port values while it saves a state; user is the Host. The
// pointer returned is into the host's own values. An unknown symbol gives null with size and type
// 0. The type number comes from the shared map, so it means the same to the plug-in.
const void* portValue (const char* symbol, void* user, uint32_t* size, uint32_t* type)
{
    auto& host = *static_cast<Host*> (user);
    for (auto& c : host.controls)
    {
        if (c.symbol == symbol)
        {
            *size = sizeof (float);
            *type = host.world.urids.map (LV2_ATOM__Float);
            return &host.values[c.index];
        }
    }
    *size = 0;
    *type = 0;
    return nullptr;
}

// The counterpart for restoring: writes a value into the host's port memory. A symbol that is not
// a control input, or a size other than that of a float, is ignored.
void setPortValue (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
{
    auto& host = *static_cast<Host*> (user);
    if (auto* c = host.control (symbol); c != nullptr && size == sizeof (float))
        std::memcpy (&host.values[c->index], value, sizeof (float));
}

// A state saved by lilv restores into a new instance, which then sounds as
// one set through its ports: with the saved port values, and from the blob
// alone (the new instance's ports left at their defaults, which must not
// override it).
TEST_P (EveryPlugin, StateRestoresThroughLilv)
{
    Host saved (GetParam());
    ASSERT_TRUE (saved.ok());
    // Moves each port three tenths of the way to its far end, off both the default and the limits:
    // an hpf with default 16 and maximum 350 gets 16 + 0.3 * 334 = 116.2. A restore that did
    // nothing would then sound like the defaults.
    for (auto& c : saved.controls)
        saved.set (c, c.def + 0.3f * (farValue (c) - c.def));
    // Port values reach the plug-in when it runs, so a block is needed before the save, or the
    // state would still hold the defaults.
    saved.run (64, 1);

    auto& urids = World::get().urids;
    LilvState* state = lilv_state_new_from_instance (saved.plugin, saved.instance, &urids.feature, nullptr, nullptr,
                                                     nullptr, nullptr, &portValue, &saved, 0, nullptr);
    ASSERT_NE (state, nullptr);

    for (const bool withPorts : { true, false })
    {
        SCOPED_TRACE (withPorts ? "with port values" : "blob alone");
        Host restored (GetParam()), direct (GetParam());
        // With a null callback lilv restores the plug-in's own state and leaves the ports of the
        // new host as they are, which is the "blob alone" case.
        lilv_state_restore (state, restored.instance, withPorts ? &setPortValue : nullptr, &restored, 0, nullptr);
        // The reference instance never sees the saved state; it gets the same values through its
        // ports.
        for (auto& c : direct.controls)
            direct.set (c, saved.values[c.index]);

        // The first 4096 frames are thrown away to let both instances settle on their new
        // settings. The next 4096 must match sample for sample.
        restored.run (4096, 5);
        direct.run (4096, 5);
        EXPECT_EQ (restored.run (4096, 6), direct.run (4096, 6));
    }
    lilv_state_free (state);
}

// The blob as the plug-in's state interface hands it to a host.
std::string blobOf (Host& host)
{
    const auto* iface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (host.instance, LV2_STATE__interface));
    std::string blob;
    iface->save (lilv_instance_get_handle (host.instance),
                 [] (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
                 {
                     // The callback's handle is the string passed to save. assign replaces what
                     // was there, so if several properties were stored the last one would remain.
                     // Copying matters, since the value need not outlive the call.
                     static_cast<std::string*> (h)->assign (static_cast<const char*> (value), size);
                     return (LV2_State_Status) LV2_STATE_SUCCESS;
                 },
                 &blob, 0, nullptr);
    return blob;
}

// A host that writes the saved port values back rounded (lilv keeps eight
// decimals) restores the blob's exact values: saving again gives the same blob.
TEST_P (EveryPlugin, RoundedPortValuesKeepTheRestoredBlob)
{
    Host saved (GetParam());
    ASSERT_TRUE (saved.ok());
    // The fraction is chosen to need more than eight decimals: in a range of 0 to 1 the port holds
    // 0.000716650625, which rounds to 0.00071665, a different float. A plug-in that took the
    // rounded port for a new setting would save a different blob.
    for (auto& c : saved.controls)
        saved.set (c, c.min + 0.000716650625f * (c.max - c.min));
    saved.run (64, 1);
    const auto blob = blobOf (saved);

    auto& urids = World::get().urids;
    LilvState* state = lilv_state_new_from_instance (saved.plugin, saved.instance, &urids.feature, nullptr, nullptr,
                                                     nullptr, nullptr, &portValue, &saved, 0, nullptr);
    ASSERT_NE (state, nullptr);
    Host restored (GetParam());
    lilv_state_restore (state, restored.instance,
                        [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
                        {
                            // Imitates the rounding on the way back to the ports; the plug-in's
                            // own state passes through untouched.
                            auto v = *static_cast<const float*> (value);
                            v = std::round (v * 1.0e8f) / 1.0e8f;
                            setPortValue (symbol, user, &v, size, type);
                        },
                        &restored, 0, nullptr);
    lilv_state_free (state);
    // This block shows the rounded ports to the restored instance. Without it the comparison would
    // not test whether they override the restored values.
    restored.run (64, 2);
    EXPECT_EQ (blobOf (restored), blob);
}

INSTANTIATE_TEST_SUITE_P (Bundles, EveryPlugin, ::testing::ValuesIn (World::get().uris()), testNameOf);

//==============================================================================
// The description as a host reads it.
struct Nodes
{
    explicit Nodes (World& w) : world (w) {}
    ~Nodes()
    {
        for (auto* n : owned)
            lilv_node_free (n);
    }
    const LilvNode* operator() (const char* uri) { return owned.emplace_back (world.uri (uri)); }

    World& world;
    std::vector<LilvNode*> owned;
};

std::string textOf (const LilvNode* node)
{
    // A missing node reads as an empty text, so a property that is absent fails a comparison
    // instead of crashing the test. The copy stays valid after the node is freed.
    return node != nullptr ? std::string (lilv_node_as_string (node)) : std::string();
}

TEST (Description, PortsOfAPlugInWithASidechain)
{
    auto& world = World::get();
    Nodes uri (world);
    const auto* p = world.plugin ("urn:velk:velk-test-gain");
    ASSERT_NE (p, nullptr);

    struct Expected
    {
        const char* symbol;
        const char* name;
        bool optional;
    };
    // The position in this table is the port index, so the order counts as well as the names.
    const Expected expected[] = { { "gain", "Gain", false },        { "live", "Live Mode", false },
                                  { "latency", "Latency", false },  { "in_l", "Input L", false },
                                  { "in_r", "Input R", false },     { "out_l", "Output L", false },
                                  { "out_r", "Output R", false },   { "sc_l", "Sidechain L", true },
                                  { "sc_r", "Sidechain R", true } };
    // Fatal, because the loop below asks for a port at each index of the table.
    ASSERT_EQ (lilv_plugin_get_num_ports (p), std::size (expected));
    for (uint32_t i = 0; i < std::size (expected); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (p, i);
        EXPECT_EQ (textOf (lilv_port_get_symbol (p, port)), expected[i].symbol);
        // lilv hands over the name as a new node that must be freed, whereas the symbol above
        // stays owned by the port.
        LilvNode* name = lilv_port_get_name (p, port);
        EXPECT_EQ (textOf (name), expected[i].name);
        lilv_node_free (name);
        EXPECT_EQ (lilv_port_has_property (p, port, uri (LV2_CORE__connectionOptional)), expected[i].optional)
            << expected[i].symbol;
    }
    // Index 2 is the latency row of the table. lilv finds the same port by its designation or
    // property, independently of its symbol.
    const auto* latency = lilv_plugin_get_port_by_index (p, 2);
    EXPECT_TRUE (lilv_port_has_property (p, latency, uri (LV2_CORE__reportsLatency)));
    EXPECT_EQ (lilv_plugin_get_latency_port_index (p), 2u);

    // Nothing required of a host.
    LilvNodes* required = lilv_plugin_get_required_features (p);
    EXPECT_EQ (lilv_nodes_size (required), 0u);
    lilv_nodes_free (required);
}

// Control ports in the parameters' own terms.
TEST (Description, ControlPortsInPlainValuesWithUnitsAndLabels)
{
    auto& world = World::get();
    Nodes uri (world);
    struct Expected
    {
        const char* plugin;
        const char* symbol;
        float def, min, max;
        const char* unit;         // "" for none
        const char* properties;   // t toggled, e enumeration, i integer
        const char* firstLabel;   // "" for no scale points
    };
    // A sample of each kind of port: choices are "ei", on/off switches "te", a percentage in whole
    // steps just "i".
    const Expected table[] = {
        { "urn:velk:drumlo-eq", "hpf", 16.0f, 16.0f, 350.0f, "hz", "", "" },
        { "urn:velk:drumlo-eq", "lfGain", 0.0f, -17.0f, 17.0f, "db", "", "" },
        { "urn:velk:drumlo-eq", "lmfGain", 0.0f, -1.0f, 1.0f, "", "", "0 %" },  // shown in percent of a plain -1..1
        { "urn:velk:drumlo-eq", "mode", 0.0f, 0.0f, 1.0f, "", "ei", "E (Brown)" },
        { "urn:velk:drumlo-eq", "eqIn", 1.0f, 0.0f, 1.0f, "", "te", "Off" },
        { "urn:velk:ruxo", "ratio", 0.0f, 0.0f, 4.0f, "", "ei", "4" },
        { "urn:velk:ruxo", "mix", 100.0f, 0.0f, 100.0f, "pc", "i", "" },
        { "urn:velk:ruxo", "live", 0.0f, 0.0f, 1.0f, "", "te", "Studio" },
    };
    for (const auto& e : table)
    {
        SCOPED_TRACE (std::string (e.plugin) + " " + e.symbol);
        const auto* p = world.plugin (e.plugin);
        ASSERT_NE (p, nullptr);
        LilvNode* symbol = lilv_new_string (world.world, e.symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (p, symbol);
        lilv_node_free (symbol);
        ASSERT_NE (port, nullptr);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (p, port, &def, &min, &max);
        EXPECT_FLOAT_EQ (lilv_node_as_float (def), e.def);
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), e.min);
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), e.max);
        for (auto* n : { def, min, max })
            lilv_node_free (n);

        // The unit is absent for many ports, so the result may be null or empty and is tested for
        // both before the first node is read.
        LilvNodes* units = lilv_port_get_value (p, port, uri ("http://lv2plug.in/ns/extensions/units#unit"));
        const std::string unit = units != nullptr && lilv_nodes_size (units) > 0 ? textOf (lilv_nodes_get_first (units)) : "";
        lilv_nodes_free (units);
        EXPECT_EQ (unit, *e.unit != 0 ? std::string ("http://lv2plug.in/ns/extensions/units#") + e.unit : std::string());

        const std::string props = e.properties;
        // Tested in both directions: a letter in the table demands the property, and a missing
        // letter demands that the port does not carry it.
        EXPECT_EQ (lilv_port_has_property (p, port, uri (LV2_CORE__toggled)), props.find ('t') != std::string::npos);
        EXPECT_EQ (lilv_port_has_property (p, port, uri (LV2_CORE__enumeration)), props.find ('e') != std::string::npos);
        EXPECT_EQ (lilv_port_has_property (p, port, uri (LV2_CORE__integer)), props.find ('i') != std::string::npos);

        LilvScalePoints* points = lilv_port_get_scale_points (p, port);
        std::string first;
        LILV_FOREACH (scale_points, it, points)
        {
            const auto* point = lilv_scale_points_get (points, it);
            // Looks for the point whose value is 0 instead of taking the first one, because the
            // order in which lilv lists points carries no meaning. For the ruxo ratio that is "4".
            // A port with no points leaves the text empty.
            if (lilv_node_as_float (lilv_scale_point_get_value (point)) == 0.0f)
                first = textOf (lilv_scale_point_get_label (point));
        }
        lilv_scale_points_free (points);
        EXPECT_EQ (first, e.firstLabel);
    }
}

// Classes by kind; a mono plug-in beside the stereo one only where the buses
// are mono by default.
TEST (Description, ClassesAndMonoPlugIns)
{
    auto& world = World::get();
    const auto classOf = [&] (const char* u)
    {
        const auto* p = world.plugin (u);
        // An unknown plug-in gives an empty text, which matches none of the classes.
        return p != nullptr ? textOf (lilv_plugin_class_get_uri (lilv_plugin_get_class (p))) : std::string();
    };
    EXPECT_EQ (classOf ("urn:velk:drumlo-eq"), LV2_CORE__ParaEQPlugin);
    EXPECT_EQ (classOf ("urn:velk:ruxo"), LV2_CORE__CompressorPlugin);

    Nodes uri (world);
    // Counts the ports that are audio and also of the given direction; the null ends lilv's
    // argument list. The plug-in has to exist, which the mono loop asserts first.
    const auto audioPorts = [&] (const char* u, const char* direction)
    {
        return lilv_plugin_get_num_ports_of_class (world.plugin (u), uri (LILV_URI_AUDIO_PORT), uri (direction), nullptr);
    };
    for (const char* mono : { "urn:velk:frull-de-esser:mono", "urn:velk:yorv-leveler:mono" })
    {
        ASSERT_NE (world.plugin (mono), nullptr) << mono;
        EXPECT_EQ (audioPorts (mono, LILV_URI_INPUT_PORT), 1u) << mono;
        EXPECT_EQ (audioPorts (mono, LILV_URI_OUTPUT_PORT), 1u) << mono;
    }
    EXPECT_EQ (audioPorts ("urn:velk:frull-de-esser", LILV_URI_INPUT_PORT), 2u);
    EXPECT_EQ (world.plugin ("urn:velk:ruxo:mono"), nullptr);
    EXPECT_EQ (world.plugin ("urn:velk:velk-test-gain:mono"), nullptr);
}

// The sidechain: silence while unconnected, added to the output once connected.
TEST (Sidechain, UnconnectedIsSilentAndConnectedIsHeard)
{
    Host alone ("urn:velk:velk-test-gain"), keyed ("urn:velk:velk-test-gain", true);
    ASSERT_TRUE (alone.ok());
    ASSERT_TRUE (keyed.ok());
    ASSERT_EQ (keyed.sidechain.size(), 2u);

    const auto dry = alone.run (Host::kMaxFrames, 7);
    // At the default gain of 1 the output equals the input. The input buffer still holds the noise
    // because outputs have buffers of their own. Steps of 997 through 10000 frames check 11
    // samples, from 0 to 9970.
    for (size_t k = 0; k < dry.size(); k += 997)
        EXPECT_FLOAT_EQ (dry[k], alone.buffers[alone.inputs[0]][k]);

    // The same seed gives the same noise as for dry, so the constant 0.25 on the sidechain is the
    // whole difference between the two outputs.
    const auto wet = keyed.run (Host::kMaxFrames, 7, 0.25f);
    for (size_t k = 0; k < wet.size(); k += 997)
        EXPECT_FLOAT_EQ (wet[k], dry[k] + 0.25f);
}

//==============================================================================
// Every control port as a host reads it, against the processor's own
// parameters and texts (read through the plug-in's component bundle).

// A float port: its unit ("hz" for LV2's units:hz, "=dBu" for a unit of the
// suite's own with that symbol, "" for none), whether it is logarithmic, its
// default as written, and its labelled values: "" for none, "VALUE=Label"
// for one, "texts" for the value texts themselves at points of the range.
struct PortRow
{
    // An owned string, unlike the other texts, because dravoRows puts its symbols together at run
    // time.
    std::string symbol;
    const char* unit;
    bool logarithmic;
    const char* def;
    const char* points;
};

// Twelve bands of five ports each, then the two of the whole.
std::vector<PortRow> dravoRows()
{
    // Default frequency of each band as written in the description, in band order.
    const char* freqs[] = { "40.0", "80.0", "160.0", "300.0", "600.0", "1000.0", "1800.0", "3000.0",
                            "5000.0", "8000.0", "12000.0", "16000.0" };
    std::vector<PortRow> rows;
    for (int b = 0; b < 12; ++b)
    {
        // Bands count from 1 in the symbols, so the rows run from "b1_freq" to "b12_thr". With
        // scale and output that makes 12 * 5 + 2 = 62 rows.
        const auto band = "b" + std::to_string (b + 1) + "_";
        rows.push_back ({ band + "freq", "hz", true, freqs[b], "" });
        rows.push_back ({ band + "gain", "db", false, "0.0", "" });
        rows.push_back ({ band + "q", "", true, "1.0", "" });
        rows.push_back ({ band + "dyn", "db", false, "0.0", "" });
        rows.push_back ({ band + "thr", "db", false, "-30.0", "" });
    }
    rows.push_back ({ "scale", "pc", false, "100.0", "" });
    rows.push_back ({ "output", "db", false, "0.0", "" });
    return rows;
}

// What the description is expected to say of each float port, keyed by the URI without ":mono".
// Choices and switches have no row. The table is static, so the test can hold pointers to its
// rows. A new float port needs a row here, and a row without a port fails too.
const std::map<std::string, std::vector<PortRow>>& portTables()
{
    static const std::map<std::string, std::vector<PortRow>> tables {
    { "urn:velk:dravo-eq", dravoRows() },
    { "urn:velk:drumlo-bus-comp",
      {
          { "threshold", "db", false, "0.0", "" },
          { "makeup", "db", false, "0.0", "" },
          { "schpf", "hz", false, "0.0", "0.0=Off" },
          { "mix", "pc", false, "100.0", "" },
      } },
    { "urn:velk:drumlo-eq",
      {
          { "hpf", "hz", true, "16.0", "" },
          { "lpf", "hz", true, "22000.0", "" },
          { "lfGain", "db", false, "0.0", "" },
          { "lfFreq", "hz", true, "100.0", "" },
          { "lmfGain", "", false, "0.0", "texts" },
          { "lmfFreq", "hz", true, "600.0", "" },
          { "lmfQ", "", true, "0.7", "" },
          { "hmfGain", "", false, "0.0", "texts" },
          { "hmfFreq", "hz", true, "2500.0", "" },
          { "hmfQ", "", true, "0.7", "" },
          { "hfGain", "db", false, "0.0", "" },
          { "hfFreq", "hz", true, "8000.0", "" },
          { "output", "db", false, "0.0", "" },
      } },
    { "urn:velk:frull-de-esser",
      {
          { "lo", "", false, "5.0", "" },
          { "hi", "", false, "3.0", "" },
      } },
    { "urn:velk:jossel",
      {
          { "threshold", "db", false, "-6.0", "" },
          { "depth", "", false, "10.0", "texts" },
      } },
    { "urn:velk:nubra-mix",
      {
          { "drive", "db", false, "0.0", "" },
          { "bassSound", "", false, "0.0", "texts" },
          { "bassComp", "", false, "0.0", "" },
          { "tune", "hz", true, "22000.0", "" },
          { "process", "", false, "0.0", "" },
          { "lcFreq", "hz", true, "5000.0", "" },
          { "intensity", "", false, "0.0", "" },
          { "expander", "", false, "0.0", "" },
          { "mono", "hz", false, "0.0", "0.0=Off" },
          { "output", "db", false, "0.0", "" },
      } },
    { "urn:velk:obrel-eq",
      {
          { "sub", "db", false, "0.0", "" },
          { "f40", "db", false, "0.0", "" },
          { "f160", "db", false, "0.0", "" },
          { "f650", "db", false, "0.0", "" },
          { "f2k5", "db", false, "0.0", "" },
          { "airgain", "db", false, "0.0", "" },
          { "output", "db", false, "0.0", "" },
      } },
    { "urn:velk:ruxo",
      {
          { "input", "db", false, "10.0", "" },
          { "output", "db", false, "0.0", "" },
          { "attack", "", false, "3.0", "texts" },
          { "release", "", false, "7.0", "texts" },
          { "mix", "pc", false, "100.0", "" },
      } },
    { "urn:velk:sturl",
      {
          { "input", "", false, "5.0", "texts" },
          { "attack", "", false, "5.0", "texts" },
          { "release", "", false, "5.0", "texts" },
          { "output", "", false, "5.0", "texts" },
          { "mix", "pc", false, "100.0", "" },
      } },
    { "urn:velk:tirn-bus",
      {
          { "input", "db", false, "0.0", "" },
          { "amount", "pc", false, "100.0", "" },
          { "output", "db", false, "0.0", "" },
          { "low", "db", false, "0.0", "" },
          { "mid", "db", false, "0.0", "" },
          { "high", "db", false, "0.0", "" },
      } },
    { "urn:velk:ulvar-buss",
      {
          { "threshold", "=dBu", false, "0.0", "" },
          { "ratio", "=: 1", true, "2.0", "" },
          { "attack", "ms", false, "30.0", "" },
          { "release", "s", true, "0.3", "" },
          { "gain", "db", false, "0.0", "" },
          { "blend", "pc", false, "100.0", "" },
          { "limit", "=dBFS", false, "-1.0", "" },
          { "texture", "", false, "5.0", "" },
          { "width", "pc", false, "100.0", "" },
          { "depth", "pc", false, "100.0", "" },
          { "output", "db", false, "0.0", "" },
      } },
    { "urn:velk:velk-skorvin",
      {
          { "sensitivity", "", false, "0.6", "texts" },
          { "speed", "", false, "0.5", "texts" },
          { "depth", "", false, "18.0", "texts" },
          { "width", "", false, "0.35", "texts" },
          { "release", "s", true, "20.0", "60.0=HOLD" },
          { "lowFreq", "hz", true, "80.0", "" },
          { "highFreq", "hz", true, "16000.0", "" },
          { "output", "db", false, "0.0", "" },
      } },
    { "urn:velk:velk-channel",
      {
          { "eq_hpf", "hz", true, "16.0", "" },
          { "eq_lpf", "hz", true, "22000.0", "" },
          { "eq_lfGain", "db", false, "0.0", "" },
          { "eq_lfFreq", "hz", true, "100.0", "" },
          { "eq_lmfGain", "", false, "0.0", "texts" },
          { "eq_lmfFreq", "hz", true, "600.0", "" },
          { "eq_lmfQ", "", true, "0.7", "" },
          { "eq_hmfGain", "", false, "0.0", "texts" },
          { "eq_hmfFreq", "hz", true, "2500.0", "" },
          { "eq_hmfQ", "", true, "0.7", "" },
          { "eq_hfGain", "db", false, "0.0", "" },
          { "eq_hfFreq", "hz", true, "8000.0", "" },
          { "eq_output", "db", false, "0.0", "" },
          { "ds_lo", "", false, "5.0", "" },
          { "ds_hi", "", false, "3.0", "" },
          { "ruxo_input", "db", false, "10.0", "" },
          { "ruxo_output", "db", false, "0.0", "" },
          { "ruxo_attack", "", false, "3.0", "texts" },
          { "ruxo_release", "", false, "7.0", "texts" },
          { "ruxo_mix", "pc", false, "100.0", "" },
          { "la_peak", "", false, "30.0", "" },
          { "la_gain", "", false, "50.0", "texts" },
          { "la_emph", "", false, "0.0", "" },
          { "sat_drive", "", false, "3.0", "" },
          { "sat_lowCut", "hz", true, "10.0", "10.0=OFF" },
          { "sat_tone", "", false, "0.0", "texts" },
          { "sat_highCut", "hz", true, "22000.0", "22000.0=OFF" },
          { "sat_output", "db", false, "0.0", "" },
          { "sat_mix", "pc", false, "100.0", "" },
      } },
    { "urn:velk:yorv-leveler",
      {
          { "peak", "", false, "30.0", "" },
          { "gain", "", false, "50.0", "texts" },
          { "emphasis", "", false, "0.0", "" },
      } },
    { "urn:velk:velk-test-gain",
      {
          { "gain", "=x", false, "1.0", "" },
      } },
    };
    return tables;
}

// The component bundle of the same plug-in.
host::BundleInfo componentOf (const std::string& uri)
{
    // Cuts the prefix and then anything from the next colon on, so "urn:velk:frull-de-esser:mono"
    // and its stereo sibling both lead to the bundle "frull-de-esser".
    auto slugOf = uri.substr (std::strlen ("urn:velk:"));
    slugOf = slugOf.substr (0, slugOf.find (':'));
    auto bundles = host::findBundles (VELK_COMPONENT_DIR);
    // The test gain lives outside the component directory and is added by hand.
    bundles.push_back (host::readBundle (VELK_TEST_GAIN_COMPONENT));
    for (const auto& b : bundles)
        if (host::slug (b.name) == slugOf)
            return b;
    // Records the failure and returns an empty description; the caller stops on its empty path.
    ADD_FAILURE() << "no component bundle for " << uri;
    return {};
}

// A text's number and what follows it ("+3.0 dB": 3, 1 decimal, "dB").
struct Shown
{
    bool number = false;
    double value = 0.0;
    int decimals = 0;
    std::string suffix;
};

Shown readShown (const std::string& text)
{
    Shown shown;
    // Reading starts at the first sign or digit, so a word in front is passed over. A text without
    // a digit, such as "HOLD", leaves number false.
    const auto first = text.find_first_of ("+-0123456789");
    if (first == std::string::npos || text.find_first_of ("0123456789") == std::string::npos)
        return shown;
    char* end = nullptr;
    shown.value = std::strtod (text.c_str() + first, &end);
    // strtod leaves end at the start if it could read nothing, for instance when a sign stands
    // apart from the digits.
    shown.number = end != text.c_str() + first;
    const std::string number (text.c_str() + first, (const char*) end);
    const auto point = number.find ('.');
    shown.decimals = point == std::string::npos ? 0 : (int) (number.size() - point - 1);
    shown.suffix = end;
    // Drops the blanks between number and unit, so "+3.0 dB" leaves "dB". If nothing but blanks
    // follow, the suffix becomes empty.
    shown.suffix.erase (0, shown.suffix.find_first_not_of (' '));
    return shown;
}

// What a text in `suffix` is worth in the port's LV2 unit (0 for a suffix
// of another dimension).
double factorOf (const std::string& unit, const std::string& suffix)
{
    // Outer key is the port's unit, inner key the unit shown. A text of "2.5 kHz" on a port in hz
    // is worth 2.5 * 1000 = 2500.
    static const std::map<std::string, std::map<std::string, double>> factors {
        { "hz", { { "Hz", 1.0 }, { "kHz", 1000.0 } } }, { "s", { { "s", 1.0 }, { "ms", 0.001 } } },
        { "ms", { { "ms", 1.0 }, { "s", 1000.0 } } },    { "db", { { "dB", 1.0 } } },
        { "pc", { { "%", 1.0 } } },
    };
    const auto u = factors.find (unit);
    if (u == factors.end())
        return 0.0;
    const auto f = u->second.find (suffix);
    return f != u->second.end() ? f->second : 0.0;
}

// Significant digits of a decimal as written ("99.99999" has 7).
int significantDigits (const std::string& literal)
{
    // Sign and point are left out, then zeros at both ends: "0.35" gives 035 and so 2, "22000.0"
    // gives 2, and "0.0" has nothing left and gives 0.
    std::string digits;
    for (char c : literal)
        if (std::isdigit ((unsigned char) c))
            digits += c;
    digits.erase (0, digits.find_first_not_of ('0'));
    digits.erase (digits.find_last_not_of ('0') + 1);
    return (int) digits.size();
}

class EveryPort : public ::testing::TestWithParam<std::string> {};

// Each control port's range, default, unit, logarithmic property and labelled
// values: as the plug-in's table below says, and as the processor's own
// texts read them.
TEST_P (EveryPort, ReadsAsTheProcessorsOwnTexts)
{
    const auto uri = GetParam();
    auto& world = World::get();
    Nodes node (world);
    const auto* p = world.plugin (uri);
    ASSERT_NE (p, nullptr);
    const auto bundle = componentOf (uri);
    ASSERT_FALSE (bundle.path.empty());
    host::Plugin processor (bundle);
    const auto& params = processor.parameters();

    // The search for the colon starts after the prefix, so a mono variant is checked against the
    // table of its stereo sibling.
    const auto base = uri.substr (0, uri.find (':', std::strlen ("urn:velk:")));
    const auto table = portTables().find (base);
    ASSERT_NE (table, portTables().end()) << "no table for " << base;
    std::map<std::string, const PortRow*> rows;
    for (const auto& r : table->second)
        rows[r.symbol] = &r;

    const auto* unitKey = node ("http://lv2plug.in/ns/extensions/units#unit");
    const auto* symbolKey = node ("http://lv2plug.in/ns/extensions/units#symbol");
    const auto* renderKey = node ("http://lv2plug.in/ns/extensions/units#render");
    const auto* defaultKey = node (LV2_CORE__default);
    const std::string unitsPrefix = "http://lv2plug.in/ns/extensions/units#";

    std::set<std::string> seen;
    for (const auto& param : params)
    {
        // Relies on a parameter's index being its port number too; the symbol check below catches
        // any shift between the two.
        const auto* port = lilv_plugin_get_port_by_index (p, (uint32_t) param.index);
        ASSERT_NE (port, nullptr);
        const std::string symbol = textOf (lilv_port_get_symbol (p, port));
        SCOPED_TRACE (uri + " " + symbol);
        EXPECT_EQ (symbol, param.id);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (p, port, &def, &min, &max);
        const float lo = lilv_node_as_float (min), hi = lilv_node_as_float (max);
        EXPECT_EQ (lo, param.minValue);
        EXPECT_EQ (hi, param.maxValue);
        // The default may be written with fewer digits than the float holds, so it gets a
        // tolerance of a hundred-thousandth of the range: 0.0003 for a range of 30. The ends must
        // match exactly.
        EXPECT_NEAR (lilv_node_as_float (def), param.defaultValue, 1.0e-5f * (hi - lo));
        for (auto* n : { def, min, max })
            lilv_node_free (n);
        LilvNodes* defaults = lilv_port_get_value (p, port, defaultKey);
        // The default as the text in the description, needed for counting digits and for the
        // comparison with the table, where "0.7" and "0.70" differ.
        const std::string literal = textOf (lilv_nodes_get_first (defaults));
        lilv_nodes_free (defaults);
        EXPECT_LE (significantDigits (literal), 6) << "default " << literal;

        // Every labelled value is the processor's text for it.
        LilvScalePoints* points = lilv_port_get_scale_points (p, port);
        std::vector<std::pair<float, std::string>> labelled;
        LILV_FOREACH (scale_points, it, points)
        {
            const auto* point = lilv_scale_points_get (points, it);
            const float v = lilv_node_as_float (lilv_scale_point_get_value (point));
            labelled.push_back ({ v, textOf (lilv_scale_point_get_label (point)) });
            EXPECT_EQ (labelled.back().second, processor.valueText (param.index, v)) << "at " << v;
            EXPECT_GE (v, lo);
            EXPECT_LE (v, hi);
        }
        lilv_scale_points_free (points);

        const bool log = lilv_port_has_property (p, port, node (LV2_PORT_PROPS__logarithmic));
        if (log)
            EXPECT_TRUE (lo > 0.0f && hi > 0.0f) << "a logarithmic range needs ends above 0";

        // The unit: an LV2 unit in which every number the processor shows
        // reads as the port's value, or one of ours whose format prints the
        // value as the processor does.
        LilvNodes* units = lilv_port_get_value (p, port, unitKey);
        std::string unit;
        if (units != nullptr && lilv_nodes_size (units) > 0)
        {
            const auto* node = lilv_nodes_get_first (units);
            // A URI names one of LV2's units. Otherwise the unit is a node of its own, with a
            // symbol and a printf format to be read from it.
            if (lilv_node_is_uri (node))
            {
                unit = textOf (node);
                EXPECT_EQ (unit.rfind (unitsPrefix, 0), 0u);
                unit = unit.substr (unitsPrefix.size());
            }
            else
            {
                LilvNode* unitSymbol = lilv_world_get (world.world, node, symbolKey, nullptr);
                LilvNode* render = lilv_world_get (world.world, node, renderKey, nullptr);
                // The equals sign marks a unit of this kind, as in the table's "=dBu", and steers
                // it past the check of LV2 units below.
                unit = "=" + textOf (unitSymbol);
                ASSERT_NE (render, nullptr);
                // The same number and unit as the processor's text; the very
                // text at the default.
                const float defaultValue = std::stof (literal);
                for (const float v : { lo, defaultValue, hi })
                {
                    // Zero is passed over, so a port whose default is 0.0, like the ulvar-buss
                    // threshold, is compared at its nonzero ends without the exact-text check.
                    if (v == 0.0f)
                        continue;
                    char printed[128];
                    std::snprintf (printed, sizeof (printed), lilv_node_as_string (render), (double) v);
                    const auto text = processor.valueText (param.index, v);
                    if (v == defaultValue)
                        EXPECT_EQ (printed, text);
                    const auto a = readShown (printed), b = readShown (text);
                    EXPECT_EQ (a.suffix, b.suffix);
                    // Half a step of the coarser text, with a little to spare for rounding: "3.0"
                    // against "3.04" has one decimal in common and may differ by 0.051.
                    EXPECT_NEAR (a.value, b.value, 0.51 * std::pow (10.0, -std::min (a.decimals, b.decimals)));
                }
                lilv_node_free (unitSymbol);
                lilv_node_free (render);
            }
        }
        lilv_nodes_free (units);
        if (! unit.empty() && unit[0] != '=')
        {
            // Nine evenly spaced values including both ends, so that texts which change unit along
            // the range, as Hz to kHz, are read on either side.
            for (int k = 0; k <= 8; ++k)
            {
                const float v = lo + (hi - lo) * (float) k / 8.0f;
                const auto text = processor.valueText (param.index, v);
                const auto shown = readShown (text);
                // Words such as "Off" carry no number to compare.
                if (! shown.number)
                    continue;
                const double factor = factorOf (unit, shown.suffix);
                // A factor of 0 means the text shows a unit that cannot be converted to the
                // port's, such as dB on a port in hz.
                EXPECT_NE (factor, 0.0) << text << " in " << unit;
                // Allows for the rounding of the text, scaled to the port's unit: at 2500 Hz a
                // text of "2.50 kHz" may be off by 0.51 * 0.01 * 1000 = 5.1, plus 0.25 for the
                // relative part.
                EXPECT_NEAR (shown.value * factor, v, 0.51 * std::pow (10.0, -shown.decimals) * factor + 1.0e-4 * std::abs (v))
                    << text << " in " << unit;
            }
        }

        const bool enumeration = lilv_port_has_property (p, port, node (LV2_CORE__enumeration));
        // Choices and switches end here: they must have neither unit nor logarithmic scale, and
        // they are not looked up in the table.
        if (enumeration)
        {
            EXPECT_FALSE (log);
            EXPECT_TRUE (unit.empty());
            continue;
        }
        seen.insert (symbol);
        const auto row = rows.find (symbol);
        if (row == rows.end())
        {
            ADD_FAILURE() << "not in the table";
            // Goes on with the next port, since there is no row to read from.
            continue;
        }
        EXPECT_EQ (unit, row->second->unit);
        EXPECT_EQ (log, row->second->logarithmic);
        EXPECT_EQ (literal, row->second->def);
        const std::string expected = row->second->points;
        if (expected == "texts")
        {
            // The table does not repeat the labels, which were compared with the processor's texts
            // above. It asks for three points or more, one of them exactly at the default.
            EXPECT_GE (labelled.size(), 3u);
            bool atDefault = false;
            for (const auto& [v, label] : labelled)
                atDefault = atDefault || v == std::stof (literal);
            EXPECT_TRUE (atDefault) << "no labelled default";
        }
        else
        {
            // Rebuilds the table's notation from the points found, for instance "60.0=HOLD".
            // Several points would be joined by blanks, and no points give the empty text that
            // most rows expect.
            std::string written;
            for (const auto& [v, label] : labelled)
            {
                char value[32];
                std::snprintf (value, sizeof (value), "%.1f", (double) v);
                written += (written.empty() ? "" : " ") + std::string (value) + "=" + label;
            }
            EXPECT_EQ (written, expected);
        }
    }
    // The opposite direction: a row whose port has gone, or has become a choice, fails here.
    for (const auto& r : table->second)
        EXPECT_TRUE (seen.count (r.symbol) > 0) << r.symbol << " is no float port of " << uri;
}

INSTANTIATE_TEST_SUITE_P (Bundles, EveryPort, ::testing::ValuesIn (World::get().uris()), testNameOf);

// The sidechain inputs are side chains: a host maps a stereo file onto the
// main inputs alone.
TEST (Description, SidechainPortsAreSideChains)
{
    auto& world = World::get();
    Nodes uri (world);
    for (const char* u : { "urn:velk:tirn-bus", "urn:velk:drumlo-bus-comp", "urn:velk:velk-test-gain" })
    {
        const auto* p = world.plugin (u);
        ASSERT_NE (p, nullptr) << u;
        for (const char* symbol : { "in_l", "in_r", "sc_l", "sc_r" })
        {
            LilvNode* s = lilv_new_string (world.world, symbol);
            const auto* port = lilv_plugin_get_port_by_symbol (p, s);
            lilv_node_free (s);
            ASSERT_NE (port, nullptr) << u << " " << symbol;
            // The symbol's first letter tells the kind: "sc_l" and "sc_r" must carry both
            // properties, "in_l" and "in_r" neither.
            const bool side = symbol[0] == 's';
            EXPECT_EQ (lilv_port_has_property (p, port, uri (LV2_CORE_PREFIX "isSideChain")), side) << u << " " << symbol;
            EXPECT_EQ (lilv_port_has_property (p, port, uri (LV2_CORE__connectionOptional)), side) << u << " " << symbol;
        }
    }
}
} // namespace
