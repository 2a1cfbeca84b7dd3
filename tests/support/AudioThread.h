#pragma once

// Audio that keeps running on its own thread while a test works on the
// message thread, as a host's render thread does.

#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace velktest
{
// Blocks of `blockSize` through the processor until stop() or destruction;
// `fill` writes each block's input, and `pause` passes between blocks.
class AudioThread
{
public:
    using Fill = std::function<void (juce::AudioBuffer<float>&)>;

    AudioThread (juce::AudioProcessor& p, int channels, int blockSize, Fill fill,
                 std::chrono::microseconds pause = std::chrono::microseconds (0))
        : thread ([this, &p, channels, blockSize, fill = std::move (fill), pause]
          {
              juce::AudioBuffer<float> buffer (channels, blockSize);
              juce::MidiBuffer midi;
              while (running.load())
              {
                  fill (buffer);
                  p.processBlock (buffer, midi);
                  if (pause.count() > 0)
                      std::this_thread::sleep_for (pause);
              }
          })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> running { true };
    std::thread thread;
};

// Bytes of heap in use, small blocks and mapped ones.
inline double heapInUse()
{
    const auto m = mallinfo2();
    return (double) (m.uordblks + m.hblkhd);
}
} // namespace velktest
