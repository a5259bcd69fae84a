/*
 * Holds one program-wide filler in a function-local static, built empty on first use; calling it
 * before SetWebLoginFiller has run throws std::bad_function_call.
 */
#include "shell/WebLoginFiller.h"

namespace vk {

namespace {

WebLoginFiller& Filler()
{
    static WebLoginFiller filler;
    return filler;
}

} // namespace

void SetWebLoginFiller(WebLoginFiller filler)
{
    Filler() = std::move(filler);
}

const WebLoginFiller& GetWebLoginFiller()
{
    return Filler();
}

} // namespace vk
