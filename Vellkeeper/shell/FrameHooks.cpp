/*
 * Holds the process-wide hook table, built on first use.
 */
#include "shell/FrameHooks.h"

SFrameHooks& FrameHooks()
{
    static SFrameHooks hooks;
    return hooks;
}
