#pragma once

// Opening and closing a scaled editor again and again while audio runs.

#include "AudioThread.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velktest
{
// Opens the processor's editor `cycles` times: `change` moves a parameter
// for cycle i, the panel's timer ticks three times, the editor is drawn at
// 0.6 and closed. `afterSecond` gets the heap in use after the second cycle
// (infinity when a cycle failed, so a heap check after it fails too).
template <typename Editor, typename Change>
void cycleScaledEditor (juce::AudioProcessor& p, int cycles, Change&& change, double& afterSecond)
{
    afterSecond = std::numeric_limits<double>::infinity();
    for (int i = 0; i < cycles; ++i)
    {
        auto* editor = dynamic_cast<Editor*> (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        change (i);
        for (int tick = 0; tick < 3; ++tick)
            editor->panel.timerCallback();
        dispatchMessages();
        const auto img = editor->createComponentSnapshot (editor->getLocalBounds(), true, 0.6f);
        EXPECT_EQ (img.getWidth(), std::lround (editor->getWidth() * 0.6f));
        delete editor;
        ASSERT_EQ (p.getActiveEditor(), nullptr);
        if (i == 1)
            afterSecond = heapInUse();
    }
}
} // namespace velktest
