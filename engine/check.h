// Line classification: is a line a UU, XX or MIME base64 body line?
#pragma once

#include <cstdio>

// The per-line message pump. A front end with windows sets the hook so that
// long scans and decodes keep the windows alive; without one nothing happens.
using MessageQueueHook = int (*)();
extern MessageQueueHook messageQueueHook;

int check4length(const char* buf);
int checkIfUUELine(const char* buf, int length);
int checkIfXXELine(const char* buf, int length);
int checkIfMimeLine(const char* buf, int length);
int checkIfType(int type, const char* buf, int length);
int checkForType(const char* buf, int length);
int checkIfEncLine(const char* buf, FILE* in);
