// The frame's latency report against the host's threads: what deactivation
// leaves for a host to read, a listener leaving while a report is in flight,
// and the program list each wrapper gets.

#include "TestHost.h"
#include "frame/PluginFrame.h"
#include "params/ParamHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr int kStudioLatency = 49;

class SwitchFrame final : public velk::PluginFrame
{
public:
    explicit SwitchFrame (const juce::String& programName = "Default")
        : velk::PluginFrame ("Test",
                             BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                             layout(), velk::BusRule::monoOrStereo, "STATE", programName)
    {
    }

    void prepareToPlay (double, int) override { prepareLiveSwitch (kStudioLatency); }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { takeLiveSwitch(); }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void setLive (bool on)
    {
        auto* live = apvts.getParameter ("live");
        live->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    void runBlock()
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processBlock (buffer, midi);
    }

private:
    static Layout layout()
    {
        Layout l;
        velk::addBool (l, "live", "Live Mode", false, velk::liveText);
        return l;
    }
};

// Records latency reports; the first one it gets can be made to take a while.
class SlowListener final : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        entered = true;
        std::this_thread::sleep_for (delay);
        ++reports;
        inside = false;
    }

    std::chrono::milliseconds delay { 0 };
    std::atomic<bool> entered { false }, inside { true };
    std::atomic<int> reports { 0 };
};

// JUCE before the first frame: a timer made before there is a message
// manager never starts JUCE's timer thread for the rest of the process.
class FrameHost : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
};
} // namespace

// A host deactivates, then reads the latency on its own thread: the switch
// the last blocks took is reported by then, and the figure stays.
TEST_F (FrameHost, DeactivationReportsTheSwitchTheBlocksTook)
{
    SwitchFrame frame;
    frame.prepareToPlay (48000.0, 64);
    ASSERT_EQ (frame.getLatencySamples(), kStudioLatency);

    struct Step
    {
        bool live;
        int latency;
    };
    for (const auto step : { Step { true, 0 }, Step { false, kStudioLatency }, Step { true, 0 } })
    {
        frame.setLive (step.live);
        frame.runBlock();
        EXPECT_EQ (frame.latencyOfPath(), step.latency);
        frame.releaseResources();
        EXPECT_EQ (frame.getLatencySamples(), step.latency) << "Live " << step.live;
        velktest::dispatchMessages (3 * velk::PluginFrame::latencyPollMilliseconds);
        EXPECT_EQ (frame.getLatencySamples(), step.latency) << "Live " << step.live;
    }
}

// A listener that leaves while a report is calling it waits for the call to
// end, and is never called afterwards.
TEST_F (FrameHost, ListenerLeavingWaitsForTheReportInFlight)
{
    SwitchFrame frame;
    frame.prepareToPlay (48000.0, 64);
    SlowListener listener;
    listener.delay = std::chrono::milliseconds (50);
    frame.addListener (&listener);

    frame.setLive (true);
    frame.runBlock();
    std::thread reporter ([&] { frame.releaseResources(); });
    while (! listener.entered)
        std::this_thread::yield();
    frame.removeListener (&listener);
    EXPECT_FALSE (listener.inside) << "removeListener returned while the report was still calling the listener";
    reporter.join();
    EXPECT_EQ (listener.reports, 1);

    frame.setLive (false);
    frame.runBlock();
    frame.releaseResources();
    EXPECT_EQ (frame.getLatencySamples(), kStudioLatency);
    EXPECT_EQ (listener.reports, 1);
}

// VST3 hosts show a program list's names: a program without a name is not
// listed there; every other wrapper keeps the one program as it is named.
TEST_F (FrameHost, OneProgramUnlessVst3WouldListItWithoutAName)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        const char* name;
        int programs;
    };
    const Case cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, "", 0 },
        { juce::AudioProcessor::wrapperType_VST3, "Default", 1 },
        { juce::AudioProcessor::wrapperType_LV2, "", 1 },
        { juce::AudioProcessor::wrapperType_Undefined, "", 1 },
        { juce::AudioProcessor::wrapperType_Undefined, "Default", 1 },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        SwitchFrame frame (c.name);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        const auto where = juce::String (frame.getWrapperTypeDescription (c.wrapper)) + " \"" + c.name + "\"";
        EXPECT_EQ (frame.getNumPrograms(), c.programs) << where;
        EXPECT_EQ (frame.getProgramName (0), juce::String (c.name)) << where;
        EXPECT_EQ (frame.getCurrentProgram(), 0) << where;
    }
}

// The parameter tree's own timer restarts itself from its callback on the
// message thread: it is stopped there, at once when the frame is built on
// the message thread, else by the frame's first timer tick.
TEST_F (FrameHost, StoppedOnTheMessageThreadWhereverTheFrameIsBuilt)
{
    const auto treeTimerRunning = [] (SwitchFrame& frame) { return ((juce::Timer&) frame.apvts).isTimerRunning(); };

    SwitchFrame here;
    EXPECT_FALSE (treeTimerRunning (here)) << "built on the message thread";

    std::unique_ptr<SwitchFrame> elsewhere;
    std::thread builder ([&] { elsewhere = std::make_unique<SwitchFrame>(); });
    builder.join();
    velktest::dispatchMessages (3 * velk::PluginFrame::latencyPollMilliseconds);
    EXPECT_FALSE (treeTimerRunning (*elsewhere)) << "built on another thread";
}
