/*
 * Keeps one callback for the whole process, created on first use, and runs it at each announcement
 * if set.
 */
#include "model/JVDocumentChangeHook.h"

namespace {
std::function<void()> &handler()
{
    static std::function<void()> h;
    return h;
}
} // namespace

void JVDocumentChangeHook::setHandler(std::function<void()> h)
{
    handler() = std::move(h);
}

void JVDocumentChangeHook::informControllersOfDocumentChange()
{
    if (const auto &h = handler())
        h();
}
