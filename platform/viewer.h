// Shows a text file to the user in an outside viewer.
#pragma once

#include <string>

// Starts $VYK_VIEWER (when set and not empty) or else xdg-open on the one file
// `path`. The viewer is a program name or path, run without a shell, and the
// path reaches it whole as its only argument, whatever characters it holds.
// The viewer runs detached from this process; whether it could be started is
// not reported.
void startViewer(const std::string& path);
