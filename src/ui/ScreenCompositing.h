#pragma once

namespace tolvane {

// Whether the windowing system blends translucent windows with what lies
// beneath them. Without a compositor an X server shows their transparent
// pixels black.
class ScreenCompositing {
public:
    static bool isActive();
};

} // namespace tolvane
