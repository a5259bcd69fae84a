// The prompts service of the windowed program: a message box on the user
// interface thread. A worker that shows a message waits for the answer.
#pragma once

#include "res/Prompts.h"

class CMessageBoxPrompts : public IPrompts {
public:
    int Show(const SPrompt& prompt) override;

private:
    static int ShowOnGuiThread(const SPrompt& prompt);
};
