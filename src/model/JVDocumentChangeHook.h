#pragma once

#include <functional>

// The one funnel through which chapter lists and documents announce a change. The application
// installs its informControllersOfDocumentChange here; with none installed it is a no-op.
class JVDocumentChangeHook
{
public:
    static void setHandler(std::function<void()> handler);
    static void informControllersOfDocumentChange();
};
