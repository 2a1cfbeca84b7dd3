// The LV2 editor in a host window of the test's own: keys it does not use
// reach the host, and a knob turned in it reaches the host through the UI's
// write function, inside a grab and a release through the host's touch
// function.

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
const std::string kBundle = std::string (VELK_RUXO_LV2) + "/";
constexpr const char* kUri = "urn:velk:ruxo";

std::map<std::string, LV2_URID>& ids()
{
    static std::map<std::string, LV2_URID> map;
    return map;
}

LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    // The id is the map's size before insertion plus 1, so the first URI gets 1 and 0 stays free,
    // which LV2 reserves for failure. A known URI keeps its number: with two entries, asking for
    // the first again offers 3, but emplace leaves the stored 1 in place.
    return ids().emplace (uri, (LV2_URID) ids().size() + 1).first->second;
}

struct Write
{
    uint32_t port;
    float value;
};

// What the host hears from the UI, in order: a value, a grab or a release.
struct Event
{
    enum Kind { value, grab, release } kind;
    uint32_t port;
};

class EditorHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test moves the pointer and types: only on a display of its own.
        if (std::getenv ("DISPLAY") == nullptr || std::getenv ("VELK_OWN_DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display of its own (ctest runs it under Xvfb)";
        // As every toolkit a host uses does: X errors are reported, not fatal.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 700, 0, 0, 0);
        XSelectInput (display, window, KeyPressMask | KeyReleaseMask);
        XMapWindow (display, window);
        XSync (display, False);
        // X refuses the focus to a window that is not viewable, so this comes after the mapping.
        XSetInputFocus (display, window, RevertToParent, CurrentTime);

        world = lilv_world_new();
        // lilv expects a bundle URI to end in a slash, which kBundle supplies; the same slash
        // joins the library name in the dlopen call.
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, kBundle.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* uri = lilv_new_uri (world, kUri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        ASSERT_NE (plugin, nullptr);

        const LV2_Feature* features[] = { &mapFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        ASSERT_NE (instance, nullptr);
        const uint32_t n = lilv_plugin_get_num_ports (plugin);
        std::vector<float> mins (n), maxs (n), defs (n);
        lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defs.data());
        // The plug-in is given addresses inside values and audio, so both take their final size
        // before the loop; resizing them later could leave it with dangling pointers.
        values.resize (n);
        // 256 samples is also the block length pump() runs, so a longer block there needs longer
        // buffers here.
        audio.assign (n, std::vector<float> (256, 0.1f));
        LilvNode* control = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
        for (uint32_t i = 0; i < n; ++i)
        {
            // lilv reports NaN for a port without a default; such a port starts at 0.
            values[i] = std::isnan (defs[i]) ? 0.0f : defs[i];
            const bool isControl = lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, i), control);
            lilv_instance_connect_port (instance, i, isControl ? (void*) &values[i] : (void*) audio[i].data());
        }
        lilv_node_free (control);
        lilv_instance_activate (instance);

        library = dlopen ((kBundle + "ruxo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr);
        const auto descriptorOf = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (descriptorOf, nullptr);
        ui = descriptorOf (0);
        // The feature's data is the window id itself cast to a pointer, not the address of a
        // variable.
        const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (window) };
        const LV2_Feature access { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature touchFeature { LV2_UI__touch, &touch };
        const LV2_Feature* uiFeatures[] = { &parent, &access, &idleFeature, &mapFeature, &touchFeature, nullptr };
        LV2UI_Widget widget = nullptr;
        // Passing this as the controller is what lets the static write() find its fixture again.
        handle = ui->instantiate (ui, kUri, kBundle.c_str(), &EditorHost::write, this, &widget, uiFeatures);
        ASSERT_NE (handle, nullptr);
        ASSERT_NE (widget, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
        pump (30);
    }

    // GoogleTest calls this even when SetUp skipped or failed halfway, hence the null checks. The
    // UI goes first, as it was given both the instance and the window.
    void TearDown() override
    {
        if (handle != nullptr)
            ui->cleanup (handle);
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        if (world != nullptr)
            lilv_world_free (world);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* data)
    {
        // Protocol 0 is LV2's plain float control value; anything else is ignored. One accepted
        // call fills both lists: writes keeps the number, events keeps its place among grabs and
        // releases.
        if (protocol == 0 && size == sizeof (float))
        {
            auto& host = *static_cast<EditorHost*> (controller);
            host.writes.push_back ({ port, *static_cast<const float*> (data) });
            host.events.push_back ({ Event::value, port });
        }
    }

    static void touched (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<EditorHost*> (handle)->events.push_back ({ grabbed ? Event::grab : Event::release, port });
    }

    // Drags upwards across the panel until a knob moves.
    void dragUntilAKnobMoves()
    {
        // The loops look at writes only between drags, so a drag that moves a knob still gets its
        // button release. Starting points run from 60 to 380 down and 40 to 760 across; a drag
        // from y 60 passes 50, 40, 30 and 20 and ends at 10, still inside the window.
        for (int y = 60; y < 400 && writes.empty(); y += 40)
        {
            for (int x = 40; x < 800 && writes.empty(); x += 40)
            {
                pointerTo (x, y);
                XTestFakeButtonEvent (display, 1, True, 0);
                for (int k = 1; k <= 5; ++k)
                    pointerTo (x, y - 10 * k);
                XTestFakeButtonEvent (display, 1, False, 0);
                XSync (display, False);
                // Gives the UI time to handle the button release before writes is tested again.
                pump (3);
            }
        }
    }

    // Audio and the UI's idle, as a host's threads would run them.
    void pump (int times)
    {
        for (int k = 0; k < times; ++k)
        {
            lilv_instance_run (instance, 256);
            idle->idle (handle);
            usleep (10000);
        }
    }

    void pointerTo (int x, int y)
    {
        // Screen -1 means the one the pointer is on, and x and y count from the root window's
        // corner. The host window is created at 0, 0 without a border, so they serve as its own
        // coordinates too.
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XSync (display, False);
        pump (1);
    }

    LV2_URID_Map map { nullptr, &mapUri };
    // The plug-in and the UI receive this same feature, so a URI has one number for both.
    LV2_Feature mapFeature { LV2_URID__map, &map };
    Display* display = nullptr;
    Window window = 0;
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> values;
    std::vector<std::vector<float>> audio;
    void* library = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    std::vector<Write> writes;
    std::vector<Event> events;
    LV2UI_Touch touch { this, &EditorHost::touched };
};

TEST_F (EditorHost, KeysTheEditorDoesNotUseReachTheHost)
{
    // With the focus on the host window, X offers a key first to the window under the pointer if
    // that lies inside it. Resting the pointer here therefore puts an editor window at this spot
    // ahead of the host.
    pointerTo (200, 200);
    const KeyCode control = XKeysymToKeycode (display, XK_Control_L), q = XKeysymToKeycode (display, XK_q);
    XTestFakeKeyEvent (display, control, True, 0);
    XTestFakeKeyEvent (display, q, True, 0);
    XTestFakeKeyEvent (display, q, False, 0);
    XTestFakeKeyEvent (display, control, False, 0);
    XSync (display, False);
    pump (10);

    bool ctrlQ = false;
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        // The modifier state tells Ctrl+Q from a bare q, and the keycode test leaves out the press
        // of Control itself.
        if (event.type == KeyPress && event.xkey.keycode == q && (event.xkey.state & ControlMask) != 0)
            ctrlQ = true;
    }
    EXPECT_TRUE (ctrlQ);
}

TEST_F (EditorHost, AKnobTurnedInTheEditorReachesTheHost)
{
    dragUntilAKnobMoves();
    ASSERT_FALSE (writes.empty());
    const auto& last = writes.back();
    ASSERT_LT (last.port, values.size());
    EXPECT_NE (last.value, values[last.port]);  // the host's port has not moved by itself

    // The host takes the value into its port; the plug-in keeps it.
    values[last.port] = last.value;
    // Emptied so that only writes made after the port changed count: an editor that echoed the
    // host's new value would show up here.
    writes.clear();
    pump (5);
    EXPECT_TRUE (writes.empty());
}
// Every value the editor writes for a port comes between a grab and a
// release of that port, and every grab is released.
TEST_F (EditorHost, AKnobsValuesComeBetweenItsGrabAndRelease)
{
    dragUntilAKnobMoves();
    ASSERT_FALSE (writes.empty());
    // Lets a release still on its way arrive before the events are judged.
    pump (5);

    // Counts open grabs per port, starting at 0. A proper drag goes grab 0 to 1, values seen at 1,
    // release 1 to 0; a second grab without a release would find 1 and fail.
    std::map<uint32_t, int> held;
    int grabs = 0;
    for (const auto& e : events)
    {
        SCOPED_TRACE ("port " + std::to_string (e.port));
        switch (e.kind)
        {
            case Event::grab: EXPECT_EQ (held[e.port]++, 0) << "grabbed twice"; ++grabs; break;
            case Event::release: EXPECT_EQ (held[e.port]--, 1) << "released while not grabbed"; break;
            case Event::value: EXPECT_EQ (held[e.port], 1) << "a value outside a grab"; break;
        }
    }
    EXPECT_GT (grabs, 0);
    for (const auto& [port, count] : held)
        EXPECT_EQ (count, 0) << "port " << port << " left grabbed";
}
} // namespace
