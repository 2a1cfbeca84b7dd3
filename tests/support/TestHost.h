#pragma once

// Small helpers for driving a processor in tests the way a host does.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "frame/PluginFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace velktest
{
inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI>& juceInitialiser()
{
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    return initialiser;
}

// JUCE's GUI and message manager until the test run ends; the calling thread
// becomes the message thread.
inline void initialiseJuce()
{
    if (juceInitialiser() == nullptr)
        juceInitialiser() = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

// Shuts JUCE down when the tests are done, before exit: its threads stop
// while the statics they use still exist.
class JuceShutdown final : public ::testing::Environment
{
public:
    void TearDown() override { juceInitialiser().reset(); }
};

inline const bool juceShutdownRegistered = (::testing::AddGlobalTestEnvironment (new JuceShutdown), true);

// Delivers pending messages (asynchronous updates, timer callbacks). With a
// duration, keeps delivering until it has passed.
inline void dispatchMessages (int milliseconds = 0)
{
    initialiseJuce();
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        velk::PluginFrame::deliverPendingLatencyReports();
        if (milliseconds > 0)
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

inline juce::RangedAudioParameter* findParam (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

// Sets a parameter in its own units, as a host would.
inline void setParam (juce::AudioProcessor& p, const juce::String& id, float plain)
{
    if (auto* param = findParam (p, id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

inline float getParam (juce::AudioProcessor& p, const juce::String& id)
{
    auto* param = findParam (p, id);
    return param != nullptr ? param->convertFrom0to1 (param->getValue()) : 0.0f;
}

// Runs the whole of `input` through the processor in blocks of `blockSize`.
inline void processInBlocks (juce::AudioProcessor& p, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}

// Sets the main buses to the same mono or stereo layout on both sides and prepares.
inline void prepare (juce::AudioProcessor& p, double rate, int block, int channels = 2)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}
} // namespace velktest
