// Print Screen in the window: the picture as the window shows it, at its
// size, saved as a PNG in the user's pictures folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/picture/frame.h"
#include "platform/picture/picture_fit.h"

// Where screenshots go: the pictures folder the desktop names (the XDG
// user directory), else the home directory; empty if neither exists.
std::string ScreenShotFolder();

// The name of frame's screenshot taken at the given local time, e.g.
// "brisken-intro-2026-12-24-134501-frame-000427.png".
std::string ScreenShotName(std::int64_t unixSeconds, long frame);

// Draws the frame as the window
// shows it at width x height and writes it into folder under name, or
// under name with "-2", "-3", ... before ".png" if that is taken: a file
// is never replaced, and appears only once it is complete. The path
// written, or false and the reason.
bool SaveScreenShot(const Frame& frame, int width, int height, Scaling scaling, Look look,
                    const std::string& folder, const std::string& name, std::string& path,
                    std::string& error);
